// A fresh folder for one test or benchmark, removed with everything in it
// when the object goes away, and the whole-file helpers its callers share.
// Plain C++ and POSIX: the device link tests, the program's tests, the
// benchmarks and the fuzz targets all use it.
//
//   tallytest::TempFolder dir;                 // under $TMPDIR, else /tmp
//   dir.WriteFile("Record/2014-08-10.log", "x");
//   ReadBytes(dir / "Record/2014-08-10.log");
#pragma once

#include <string>

namespace tallytest {

class TempFolder {
  public:
    // Made by mkdtemp as parent/prefix.XXXXXX; parent defaults to
    // TemporaryRoot(). A caller whose paths must stay short (a Unix socket
    // path holds 108 bytes) names /tmp itself.
    explicit TempFolder(const std::string& prefix = "tallytest", const std::string& parent = "");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, without a trailing "/".
    const std::string& path() const { return path_; }
    // The folder with its trailing "/" (the form of the program folder).
    std::string folder() const { return path_ + "/"; }
    // The full path of a name inside the folder.
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    // Creates folders (with parents) and returns the full path.
    std::string MakeDir(const std::string& relative) const;
    // Writes a file, making its folders first; returns the full path.
    std::string WriteFile(const std::string& relative, const std::string& content) const;
    // Makes a symbolic link to target, making its folders first; throws when
    // the link cannot be made, so a test never runs on a missing fixture.
    std::string Symlink(const std::string& relative, const std::string& target) const;

  private:
    std::string path_;
};

// $TMPDIR when set and not empty, else /tmp.
std::string TemporaryRoot();

// Removes path and everything below it, read-only folders included; links
// are removed, never followed. Best effort: carries on past what it cannot
// remove.
void RemoveTree(const std::string& path);

// The whole file; empty when it cannot be read.
std::string ReadBytes(const std::string& path);
// Writes bytes to path, replacing it; false when that failed.
bool WriteBytes(const std::string& path, const std::string& bytes);
// Whether anything (a link included, even a dangling one) is at path.
bool PathExists(const std::string& path);

}  // namespace tallytest
