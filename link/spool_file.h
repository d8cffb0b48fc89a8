// The file-system work of the held-back record spool (record_spool.h): the
// per-user state folder, and whole files in it read, replaced durably,
// removed and moved aside. Everything here is the platform's: this header is
// implemented by spool_file_posix.cpp, and a Win32 build supplies its own
// file beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace tallylink {

// The spool's folder: $XDG_STATE_HOME/tallylink when XDG_STATE_HOME is an
// absolute path, else $HOME/.local/state/tallylink; "" when neither can be
// formed.
std::string SpoolFolderPath();

enum class SpoolRead {
    kRead,      // *bytes holds the whole file
    kMissing,   // no folder or no file: nothing was spooled
    kNotAFile,  // a link, FIFO, device, folder, oversized file or another
                // user's file at the name (*error says so for the last)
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

enum class SpoolLockResult {
    kTaken,    // *lock holds it
    kBusy,     // another process (or another spool of this one) holds it
    kMissing,  // no state folder, and makeFolder was false
    kFailed,   // the folder is not trusted, or the file is not one of ours
};

// A lock on one machine's spool, held by the process that has the
// machine's port while it reads, hands out and rewrites the spool: no other
// process takes the same records meanwhile. The lock is a file in the state
// folder beside the spool, locked by the system (released however the
// process ends) and removed by its holder on release.
class SpoolLock {
  public:
    SpoolLock() = default;
    ~SpoolLock() { Release(); }
    SpoolLock(SpoolLock&& other) noexcept { *this = std::move(other); }
    SpoolLock& operator=(SpoolLock&& other) noexcept {
        if (this != &other) {
            Release();
            handle_ = std::exchange(other.handle_, kNone);
            folder_ = std::exchange(other.folder_, kNone);
            name_ = std::move(other.name_);
        }
        return *this;
    }
    SpoolLock(const SpoolLock&) = delete;
    SpoolLock& operator=(const SpoolLock&) = delete;

    bool Held() const { return handle_ != kNone; }
    // Removes the lock file and lets go. Nothing when not held.
    void Release();

  private:
    friend SpoolLockResult LockSpool(const std::string&, const std::string&, bool, SpoolLock*,
                                     std::string*);
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone;  // the locked file
    std::intptr_t folder_ = kNone;  // the state folder it is in (POSIX)
    std::string name_;
};

// Takes the lock folder/name without waiting. The folder is made (0700, as
// by WriteSpoolFile) only when makeFolder is true; it is trusted as by
// ReadSpoolFile. Something at the name that is not a plain file of this
// user's is never used as a lock.
SpoolLockResult LockSpool(const std::string& folder, const std::string& name, bool makeFolder,
                          SpoolLock* lock, std::string* error);

}  // namespace tallylink
