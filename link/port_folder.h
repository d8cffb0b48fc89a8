// Whether a port directory may be listened to, decided on an open
// descriptor of it so that the folder checked is the folder read.
//
// Whoever can change the port directory, or any folder above it, decides
// which device our commands go to: one who may rename a parent can put a
// folder of their own in its place between our check and our listing. So
// the directory is opened without following a link, checked through that
// descriptor, every folder above it is checked up to / (each reached from
// the one below with "..", never by a path that could be swapped), and its
// entries are read relative to the same descriptor.
#pragma once

#include <string>

#include "link/unique_fd.h"

namespace tallylink {

// /tmp/tallylink-<uid>: the user's own folder that holds the fallback port
// directory when no runtime directory is set.
std::string FallbackPortFolder();

// Opens dir (a directory, not a link to one) and checks it and every folder
// above it. The directory itself must belong to the user or to root and
// neither its group nor others may write to it; a folder above it may also
// be one everybody may write to when it is root's and sticky (/tmp), as
// there nobody can rename or remove what another user made. When dir is
// the fallback port directory, FallbackPortFolder must also be the user's
// own and private (0700); it is created so when missing.
//
// Returns the open directory, or an invalid descriptor with *why saying
// what is wrong. A directory that does not exist is no fault: *why stays
// empty.
UniqueFd OpenTrustedPortDirectory(const std::string& dir, std::string* why);

}  // namespace tallylink
