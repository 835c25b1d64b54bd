#include "foundation/platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/platform/FileSystem.h"

namespace platform {

namespace {

// A rename between opening and locking happens only at a rotation; a few attempts are plenty.
const int kAttempts = 100;

// Whether the path names the file open on `fd`.
bool namesFile(const std::string& path, int fd) {
    struct stat opened;
    struct stat named;
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

}  // namespace

PathLock::PathLock(const std::string& path, unsigned mode) : _path(path) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd < 0) return;
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            ::close(fd);
            return;
        }
        if (namesFile(path, fd)) {
            _fd = fd;
            return;
        }
        // The file was renamed (or removed) while the lock was waited for: the lock belongs to
        // the file now at the path.
        ::close(fd);
    }
}

PathLock::~PathLock() {
    if (_fd >= 0) ::close(_fd);  // releases the lock
}

long long PathLock::size() const {
    struct stat info;
    if (_fd < 0 || ::fstat(_fd, &info) != 0) return -1;
    return static_cast<long long>(info.st_size);
}

bool PathLock::isAtPath() const { return _fd >= 0 && namesFile(_path, _fd); }

int PathLock::append(const std::string& data) const {
    if (_fd < 0) return EBADF;
    return writeAllTo(_fd, data.data(), data.size());
}

}  // namespace platform
