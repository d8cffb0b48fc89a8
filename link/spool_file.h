// The file-system work of the held-back record spool (record_spool.h): the
// per-user state folder, and whole files in it read, replaced durably,
// removed and moved aside. Everything here is the platform's: this header is
// implemented by spool_file_posix.cpp, and a Win32 build supplies its own
// file beside it.
#pragma once

#include <cstddef>
#include <string>

namespace tallylink {

// The spool's folder: $XDG_STATE_HOME/tallylink when XDG_STATE_HOME is an
// absolute path, else $HOME/.local/state/tallylink; "" when neither can be
// formed.
std::string SpoolFolderPath();

enum class SpoolRead {
    kRead,      // *bytes holds the whole file
    kMissing,   // no folder or no file: nothing was spooled
    kNotAFile,  // a link, FIFO, device, folder or oversized file at the name
    kFailed,    // the folder is not trusted or the file could not be read
};

// Reads folder/name whole, at most maxBytes. The folder is used only when it
// is a real folder (not a link) that belongs to the user and that neither
// group nor others may write to; *error says why not.
SpoolRead ReadSpoolFile(const std::string& folder, const std::string& name, std::size_t maxBytes,
                        std::string* bytes, std::string* error);

// Replaces folder/name by bytes so that after a crash or power loss either
// the old or the new content is there, whole: a temporary file beside it,
// fdatasync, rename over the name, fsync of the folder. The folder (and its
// missing parents) is created 0700. False with *error when it did not work.
bool WriteSpoolFile(const std::string& folder, const std::string& name, const std::string& bytes,
                    std::string* error);

// Removes folder/name and syncs the folder, so a removed spool cannot come
// back after a power loss and be handed out twice. A missing file is fine.
bool RemoveSpoolFile(const std::string& folder, const std::string& name, std::string* error);

// Whether something is at folder/name (a link included).
bool SpoolFileExists(const std::string& folder, const std::string& name);

// Renames folder/name to folder/aside (whatever it is; a link is moved, not
// followed).
bool MoveSpoolFileAside(const std::string& folder, const std::string& name,
                        const std::string& aside, std::string* error);

}  // namespace tallylink
