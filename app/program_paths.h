// Where the program's own files lie. A program that can write its own folder
// (the build tree, a portable copy) keeps every file beside itself, as it
// always has. An installed program cannot (its folder belongs to the system),
// so the operator's files go to the operator's XDG folders and the pictures
// it ships are read from share/tallydesk/ beside its bin folder.
#pragma once

#include <string>

enum class ProgramFile {
    Settings,  // the folder of <program name>.ini
    Records,   // the folder that holds the Record folder of the day logs
    Exports,   // the folder that holds the proposed "Export Files" folder
    Pictures,  // the folder of NRV_LOGO.bmp
};

// The folder, with its trailing '/', in which a program running from
// programFolder (with its trailing '/') keeps that kind of file. For an
// installed program a missing user folder is created with its parents, so
// the file can be written at once; beside the program nothing is created.
std::string ProgramFolderFor(ProgramFile file, const std::string& programFolder);

// Whether a program in programFolder keeps its files beside itself: it can
// write the folder, and no share/tallydesk/ beside the folder marks it as
// installed (root can write /usr/bin, yet must not put files there).
bool KeepsFilesBesideProgram(const std::string& programFolder);
