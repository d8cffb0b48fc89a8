// One running program per settings file: two copies of the program that
// keep their counters in one file would each save their own over the
// other's. The first takes a lock beside the settings file (an flock'd
// file holding its pid, released by the system however the program ends)
// and listens for the copies started after it; a later one finds the lock
// taken, calls the first one's window forward and ends without touching
// the settings.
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

    // False only when another running program holds the lock of this
    // settings file. A lock file that cannot be made (a read-only folder,
    // something that is no plain file in its place) does not stop the
    // program: it runs as before, unguarded.
    bool Take();
    // Asks the program holding the lock to bring its window forward.
    void CallHolderForward() const;
    // What runs when a later copy calls this one forward (on the window's
    // thread); given after Take succeeded.
    void OnCalled(std::function<void()> call);
    // The lock file beside the settings file.
    const std::string& LockFile() const { return lockFile_; }

  private:
    std::string settingsFile_;
    std::string lockFile_;
    std::string serverName_;
    int fd_ = -1;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> call_;
};

// The message of a copy started while another runs with the same settings.
std::string AlreadyRunningMessage(const std::string& settingsFile);
