// A program folder in a fresh temporary directory (removed at the end),
// with the program's base name, for the window's tests and benches: the
// ProgramLocation seam of framework/seams.h pointed at it.
//
//   TempProgramLocation location{"tallydesk"};
//   ScopedSeam<ProgramLocation> where{&location};
//   location.Read("tallydesk.ini");
#pragma once

#include <optional>
#include <string>

#include "framework/seams.h"
#include "tests/support/temp_folder.h"

class TempProgramLocation : public ProgramLocation {
  public:
    explicit TempProgramLocation(std::string baseName = "tallydesk");
    std::string Folder() override { return folder_.folder(); }
    std::string BaseName() override { return baseName_; }
    // Whole content of a file in the folder; nullopt when it cannot be read.
    std::optional<std::string> Read(const std::string& name) const;
    void Write(const std::string& name, const std::string& bytes) const;

  private:
    tallytest::TempFolder folder_{"tallydesk-test"};
    std::string baseName_;
};
