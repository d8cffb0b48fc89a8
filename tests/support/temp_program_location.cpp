/*
 * Reads and writes files in the temporary program folder, with names relative to folder_.
 */
#include "tests/support/temp_program_location.h"

#include <fstream>
#include <sstream>
#include <utility>

TempProgramLocation::TempProgramLocation(std::string baseName) : baseName_(std::move(baseName)) {}

std::optional<std::string> TempProgramLocation::Read(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    // Only a failed open gives nullopt; an empty file gives an empty string.
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void TempProgramLocation::Write(const std::string& name, const std::string& bytes) const {
    // Failures are not reported.
    std::ofstream out(folder_ / name, std::ios::binary | std::ios::trunc);
    out << bytes;
}
