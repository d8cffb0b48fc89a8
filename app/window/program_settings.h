// Where the program keeps its settings file: beside itself, or in the
// user's own folder when it cannot (app/program_paths.h).
#pragma once

#include <string>

#include "app/settings/settings_file.h"

SettingsLocation ProgramSettingsLocation();

// The settings file's full path.
std::string ProgramSettingsFile();
