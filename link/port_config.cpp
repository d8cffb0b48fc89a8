#include "link/port_config.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace tallylink {

UniqueFd OpenExclusive(const std::string& devicePath) {
    struct stat st;
    if (stat(devicePath.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return UniqueFd();
    UniqueFd fd(open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) return fd;
    if (fstat(fd.Get(), &st) != 0 || !S_ISCHR(st.st_mode)) return UniqueFd();
    // A character device that is no terminal (/dev/null, /dev/zero) is no
    // serial port either.
    if (!isatty(fd.Get())) return UniqueFd();
    // Exclusive use. TIOCEXCL makes the kernel refuse further opens of the
    // terminal (root excepted); the lock also stops programs that take it,
    // root or not. A device that is no terminal fails TIOCEXCL and is
    // reported by the configuration.
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return UniqueFd();
    ioctl(fd.Get(), TIOCEXCL);
    return fd;
}

ConfigFailure ConfigureLine(int fd) {
    auto fail = [](const char* step) { return ConfigFailure{step, errno}; };
    termios tio;
    // Raw bytes; with O_NONBLOCK, VMIN 1 makes an empty read fail with
    // EAGAIN, so a read of 0 bytes can only mean the device hung up.
    if (tcgetattr(fd, &tio) != 0) return fail("SetCommTimeouts()");
    cfmakeraw(&tio);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return fail("SetCommTimeouts()");

    if (tcgetattr(fd, &tio) != 0) return fail("GetCommState()");
    if (cfsetispeed(&tio, B115200) != 0 || cfsetospeed(&tio, B115200) != 0) {
        return fail("BuildCommDCB()");
    }
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    int lines = TIOCM_DTR | TIOCM_RTS;
    // A pseudo-terminal has no modem lines and answers ENOTTY (some drivers
    // EINVAL); there is nothing to raise, which is no failure.
    if (ioctl(fd, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL) {
        return fail("BuildCommDCB()");
    }
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return fail("SetCommState()");
    return {};
}

void ReleaseLine(UniqueFd& fd) {
    if (!fd.Valid()) return;
    ioctl(fd.Get(), TIOCNXCL);
    fd.Reset();
}

}  // namespace tallylink
