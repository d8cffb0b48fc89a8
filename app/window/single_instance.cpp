#include "app/window/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// How long a later copy waits for the first one to take its call.
constexpr int kCallTimeoutMs = 1000;

enum class Locked { kTaken, kHeld, kUnusable };

// Takes the lock file name (relative to the folder dir) without waiting.
// Never through a link, never blocking on a FIFO: only a plain file of this
// user's is a lock file; *why says what else is there.
Locked TakeLockFile(int dir, const std::string& name, int* fd, std::string* why) {
    const int file =
        openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (file < 0) {
        const int err = errno;
        *why = err == ELOOP    ? "it is a link"
               : err == EISDIR ? "it is not a plain file"
                               : std::string("it cannot be opened: ") + std::strerror(err);
        return Locked::kUnusable;
    }
    struct stat st;
    if (fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(file);
        *why = "it is not a plain file";
        return Locked::kUnusable;
    }
    // Another user's file is theirs to keep unlocked, or to lock forever.
    if (st.st_uid != geteuid()) {
        close(file);
        *why = "it belongs to another user";
        return Locked::kUnusable;
    }
    if (flock(file, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(file);
        if (err == EWOULDBLOCK) return Locked::kHeld;
        *why = std::string("it cannot be locked: ") + std::strerror(err);
        return Locked::kUnusable;
    }
    // The pid is for people looking; the lock is what counts.
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(file, 0) == 0) {
        const ssize_t written = pwrite(file, pid.data(), pid.size(), 0);
        (void)written;
    }
    *fd = file;
    return Locked::kTaken;
}

// The folder for the user's own locks, opened, made private when missing:
// $XDG_RUNTIME_DIR/tallydesk (XDG_RUNTIME_DIR is the user's alone by
// definition), else /tmp/tallydesk-<uid>. -1 with *why when it is not a
// folder of this user's that only the user may write.
int OpenPrivateFolder(std::string* folder, std::string* why) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    *folder = runtime != nullptr && runtime[0] == '/'
                  ? std::string(runtime) + "/tallydesk"
                  : "/tmp/tallydesk-" + std::to_string(geteuid());
    if (mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST) {
        *why = "cannot make " + *folder + ": " + std::strerror(errno);
        return -1;
    }
    const int dir = open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (dir < 0 || fstat(dir, &st) != 0 || st.st_uid != geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        if (dir >= 0) close(dir);
        *why = *folder + " is not a folder of this user's that only this user may write";
        return -1;
    }
    return dir;
}

// The private lock's name: the settings file's path, '/' and '%' written
// as %2F and %25; a path too long for a file name by a digest of it and
// its last part.
std::string PrivateLockName(const std::string& settingsFile) {
    std::string name;
    for (char c : settingsFile) {
        if (c == '/') {
            name += "%2F";
        } else if (c == '%') {
            name += "%25";
        } else {
            name += c;
        }
    }
    if (name.size() > 200) {
        const std::size_t slash = settingsFile.rfind('/');
        name = QCryptographicHash::hash(QByteArray::fromStdString(settingsFile),
                                        QCryptographicHash::Sha256)
                   .toHex()
                   .left(32)
                   .toStdString() +
               "-" + settingsFile.substr(slash + 1).substr(0, 100);
    }
    return name + ".lock";
}

// The settings file by its real folder, so that two ways of naming one file
// (a link to the folder, "a/../a") find the same lock.
std::string CanonicalFile(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    char real[PATH_MAX];
    if (realpath(folder.c_str(), real) == nullptr) return file;
    return std::string(real) + "/" + name;
}

}  // namespace

InstanceLock::InstanceLock(std::string settingsFile)
    : settingsFile_(CanonicalFile(settingsFile)), lockFile_(settingsFile_ + ".lock") {
    // The server's name is a short digest of the settings file and the
    // user: a socket name has little room, and a path is no name.
    const QByteArray key =
        QByteArray::fromStdString(settingsFile_ + "\n" + std::to_string(getuid()));
    serverName_ =
        "tallydesk-" +
        QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24).toStdString();
}

InstanceLock::~InstanceLock() {
    if (server_) server_->close();
    // Closing releases the locks; the files stay for the next start.
    if (fd_ >= 0) close(fd_);
    if (privateFd_ >= 0) close(privateFd_);
}

bool InstanceLock::Take() {
    note_.clear();
    std::string folder;
    std::string privateWhy;
    const int dir = OpenPrivateFolder(&folder, &privateWhy);
    if (dir >= 0) {
        const std::string name = PrivateLockName(settingsFile_);
        std::string why;
        const Locked locked = TakeLockFile(dir, name, &privateFd_, &why);
        close(dir);
        if (locked == Locked::kHeld) return false;
        if (locked == Locked::kTaken) {
            privateLockFile_ = folder + "/" + name;
        } else {
            privateWhy = folder + "/" + name + ": " + why;
        }
    }
    std::string why;
    switch (TakeLockFile(AT_FDCWD, lockFile_, &fd_, &why)) {
        case Locked::kHeld:
            if (privateFd_ >= 0) close(privateFd_);
            privateFd_ = -1;
            privateLockFile_.clear();
            return false;
        case Locked::kUnusable:
            note_ = "Lock file " + lockFile_ + " not used (" + why + "); " +
                    (privateFd_ >= 0
                         ? "a second start with this settings file is refused by the lock " +
                               privateLockFile_ + " instead"
                         : "nor could the user's own lock be used (" + privateWhy +
                               "): a second start with this settings file is not refused");
            break;
        case Locked::kTaken:
            break;
    }
    // A socket left by a copy that was killed is in the way of a new
    // server; with a lock held no live copy can own it.
    if (fd_ >= 0 || privateFd_ >= 0)
        QLocalServer::removeServer(QString::fromStdString(serverName_));
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
        while (QLocalSocket* caller = server_->nextPendingConnection()) {
            QObject::connect(caller, &QLocalSocket::disconnected, caller,
                             &QLocalSocket::deleteLater);
            if (call_) call_();
        }
    });
    server_->listen(QString::fromStdString(serverName_));
    return true;
}

void InstanceLock::CallHolderForward() const {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(serverName_));
    if (!socket.waitForConnected(kCallTimeoutMs)) return;
    socket.write("forward\n");
    socket.waitForBytesWritten(kCallTimeoutMs);
    socket.disconnectFromServer();
}

void InstanceLock::OnCalled(std::function<void()> call) { call_ = std::move(call); }

std::string AlreadyRunningMessage(const std::string& settingsFile) {
    return "tallydesk is already running with this settings file (" + settingsFile + ").";
}
