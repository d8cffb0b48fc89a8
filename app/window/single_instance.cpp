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

namespace {

// How long a later copy waits for the first one to take its call.
constexpr int kCallTimeoutMs = 1000;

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
    if (fd_ >= 0) close(fd_);  // releases the lock; the file stays for the next start
}

bool InstanceLock::Take() {
    // Never through a link, never blocking on a FIFO: only a plain file of
    // ours is a lock file.
    const int fd =
        open(lockFile_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return true;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return true;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        return !held;
    }
    fd_ = fd;
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd_, 0) == 0) {
        const ssize_t written = pwrite(fd_, pid.data(), pid.size(), 0);
        (void)written;  // the pid is for people; the lock is what counts
    }
    // A socket left by a copy that was killed is in the way of a new
    // server; with the lock held no live copy can own it.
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
