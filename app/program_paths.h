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
    History,   // the folder of the record history's database
};

// The folder, with its trailing '/', in which a program running from
// programFolder (with its trailing '/') keeps that kind of file. For an
// installed program a missing user folder is created with its parents, so
// the file can be written at once; beside the program nothing is created.
// settingsName (the settings file's name, for Settings) lets a writable
// settings file beside a program whose folder is read-only stay in use.
std::string ProgramFolderFor(ProgramFile file, const std::string& programFolder,
                             const std::string& settingsName = "");

// Whether a program in programFolder keeps its files beside itself: it can
// write the folder, no share/tallydesk/ beside the folder marks it as
// installed (root can write /usr/bin, yet must not put files there), and
// the folder is the user's own (ProgramFolderTrusted).
bool KeepsFilesBesideProgram(const std::string& programFolder);

// Whether no one but the user can put files into programFolder or replace
// them there: the user owns it, and neither group nor others may write it
// (unless the sticky bit keeps them to their own files). Settings, day logs
// and exports beside a program in any other folder could be swapped or
// read through links by whoever else may write it.
bool ProgramFolderTrusted(const std::string& programFolder);

// A folder the program could write but does not trust, so that its files
// went to the user's XDG folders instead: the window says so once.
bool ProgramFolderOpenToOthers(const std::string& programFolder);
