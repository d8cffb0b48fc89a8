// One running program per settings file: two copies of the program that
// keep their counters in one file would each save their own over the
// other's. The first takes a lock beside the settings file (an flock'd
// file holding its pid, released by the system however the program ends)
// and listens for the copies started after it; a later one finds the lock
// taken, calls the first one's window forward and ends without touching
// the settings.
//
// Whoever may write the settings file's folder could plant something at
// the lock's name (a dangling link, a FIFO, a file of another user) that
// no program can lock, and so let two run. So every start also takes a
// second lock in a folder only the user can write: $XDG_RUNTIME_DIR/
// tallydesk/ (else /tmp/tallydesk-<uid>/, made private), one file named
// after the settings file's path. That one alone guards one user's copies
// on one computer when the lock beside the file cannot be trusted; the
// one beside the file still guards copies of other users and computers
// that share the file.
//
//   InstanceLock lock(settingsFile);
//   if (!lock.Take()) { lock.CallHolderForward(); ...say so...; return; }
//   lock.OnCalled([&] { ...raise the window... });
#pragma once

#include <functional>
#include <memory>
#include <string>

class QLocalServer;

class InstanceLock {
  public:
    explicit InstanceLock(std::string settingsFile);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False only when another running program holds a lock of this
    // settings file. A lock that cannot be made (a read-only folder,
    // something that is no plain file of this user's in its place) does
    // not stop the program: it runs on the other lock, or unguarded when
    // neither can be had, and Note() says why.
    bool Take();
    // For the message pane, after Take: why the lock beside the settings
    // file was not used and which lock guards this program instead; ""
    // when the usual lock was taken.
    const std::string& Note() const { return note_; }
    // Asks the program holding the lock to bring its window forward.
    void CallHolderForward() const;
    // What runs when a later copy calls this one forward (on the window's
    // thread); given after Take succeeded.
    void OnCalled(std::function<void()> call);
    // The lock file beside the settings file.
    const std::string& LockFile() const { return lockFile_; }
    // The lock in the user's own runtime folder; "" when there is none.
    const std::string& PrivateLockFile() const { return privateLockFile_; }

  private:
    std::string settingsFile_;
    std::string lockFile_;
    std::string privateLockFile_;
    std::string serverName_;
    std::string note_;
    int fd_ = -1;
    int privateFd_ = -1;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> call_;
};

// The message of a copy started while another runs with the same settings.
std::string AlreadyRunningMessage(const std::string& settingsFile);
