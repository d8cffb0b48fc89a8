/*
 * Gives the settings file's place as a folder and a base name. The full path is the two joined
 * with nothing in between, plus ".ini".
 */
#include "app/window/program_settings.h"

#include "app/program_paths.h"
#include "framework/seams.h"

SettingsLocation ProgramSettingsLocation() {
    return SettingsLocation{
        ProgramFolderFor(ProgramFile::Settings, GetProgramFolder(), GetProgramBaseName() + ".ini"),
        GetProgramBaseName()};
}

std::string ProgramSettingsFile() {
    const SettingsLocation where = ProgramSettingsLocation();
    return where.folder + where.baseName + ".ini";
}
