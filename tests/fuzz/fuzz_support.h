// What every fuzz target shares: a private scratch folder on a memory file
// system where there is one, whole-file helpers, and the one way a target
// reports a broken invariant (abort with the reason, so libFuzzer keeps the
// input that broke it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// A folder of this process, made on first use and removed at exit. Under
// /dev/shm when it can be written (the settings writer syncs every file it
// saves, which costs nothing there), else under $TMPDIR or /tmp.
const std::string& ScratchFolder();

// Removes path and everything below it; links are removed, never followed.
void RemoveTree(const std::string& path);

// Writes bytes to path, replacing it; aborts when that fails, since the
// target could then check nothing.
void WriteFile(const std::string& path, const std::string& bytes);

// The whole file, or empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Prints what failed with the input's own words and aborts.
[[noreturn]] void Fail(const std::string& what);

// Fails with `what` unless `ok`.
inline void Check(bool ok, const std::string& what) {
    if (!ok) Fail(what);
}

// The bytes as printable text for a failure message: C escapes for
// anything outside printable ASCII.
std::string Printable(const std::string& bytes);

}  // namespace fuzz
