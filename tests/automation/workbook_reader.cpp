/*
 * Runs a Python reader as a child process through the shell and returns its combined output and
 * error text, split into lines. Quote wraps each argument for the shell. Capture drains the whole
 * pipe and turns the way the child ended into a status. ReadWorkbook puts an "ERROR exit" line
 * first whenever that status is not zero.
 */
#include "tests/automation/workbook_reader.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace automation::testing {

namespace {

// Wraps text in single quotes; each inner quote becomes close, escaped quote, reopen. For example,
// it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string Capture(const std::string& command, int* status) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return "popen failed";
    }
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // A child that ended by a signal reports -1, the same status as a failed popen.
    const int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

}  // namespace

std::vector<std::string> ReadWorkbook(const std::string& path) {
    int status = 0;
    const std::string out = Capture(
        "/usr/bin/python3 " + Quote(TALLY_READ_WORKBOOK_PY) + " " + Quote(path) + " 2>&1", &status);
    std::vector<std::string> lines;
    if (status != 0) lines.push_back("ERROR exit " + std::to_string(status));
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string RunPython(const std::string& script, const std::string& arg, int* status) {
    return Capture("/usr/bin/python3 -c " + Quote(script) + " " + Quote(arg) + " 2>&1", status);
}

}  // namespace automation::testing
