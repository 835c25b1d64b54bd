#include "foundation/platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// A rename between opening and locking happens only at a rotation; a few attempts are plenty.
const int kAttempts = 100;

}  // namespace

PathLock::PathLock(const std::string& path, unsigned mode) {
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
        struct stat lockedFile;
        struct stat named;
        if (::fstat(fd, &lockedFile) == 0 && ::stat(path.c_str(), &named) == 0 &&
            lockedFile.st_dev == named.st_dev && lockedFile.st_ino == named.st_ino) {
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

}  // namespace platform
