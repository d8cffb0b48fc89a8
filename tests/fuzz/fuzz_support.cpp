/*
 * Gives fuzz targets a scratch folder, whole-file helpers and the abort that reports a broken
 * invariant. ScratchFolder makes one folder per process on its first call, under /dev/shm when
 * that is writable and searchable, else under TemporaryRoot, and registers RemoveScratch to delete
 * it at normal exit. WriteFile and Check both end in Fail, which prints the reason and aborts.
 */
#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "tests/support/temp_folder.h"

namespace fuzz {

namespace {

tallytest::TempFolder* g_scratch = nullptr;

void RemoveScratch() {
    delete g_scratch;
    g_scratch = nullptr;
}

}  // namespace

// Later calls return the same path. A failed creation goes to Fail, which aborts, so g_scratch is
// never null when the path is read.
const std::string& ScratchFolder() {
    if (g_scratch == nullptr) {
        const std::string root =
            access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : tallytest::TemporaryRoot();
        try {
            g_scratch = new tallytest::TempFolder("tallydesk-fuzz", root);
        } catch (const std::exception&) {
            Fail("cannot make a scratch folder");
        }
        // Registered only after the folder exists. An abort from Fail skips atexit handlers, so a
        // failing run leaves its scratch folder behind.
        std::atexit(RemoveScratch);
    }
    return g_scratch->path();
}

void RemoveTree(const std::string& path) { tallytest::RemoveTree(path); }

void WriteFile(const std::string& path, const std::string& bytes) {
    Check(tallytest::WriteBytes(path, bytes), "cannot write " + path);
}

std::string ReadFile(const std::string& path) { return tallytest::ReadBytes(path); }

// For example, "A\"" followed by byte 0x0A becomes A\x22\x0A. Backslash and quote are escaped too,
// so the text reads unambiguously inside the quotes that failure messages put around it.
std::string Printable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out.push_back(static_cast<char>(c));
        } else {
            // Holds the longest form, four characters such as \xFF, plus the terminator.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

void Fail(const std::string& what) {
    std::fprintf(stderr, "\nINVARIANT BROKEN: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace fuzz
