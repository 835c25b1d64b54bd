/*
 * Thin wrappers over POSIX calls that answer an errno value instead of throwing, so each caller
 * chooses which failures to raise through throwFileSystemError. The path forms pass AT_FDCWD into
 * the *At forms. OpenDirectory, listDirectory and writeNewFileAt let a caller check a directory
 * once and then reach its entries through that descriptor. The only shared state is the test
 * switch that sends renameNoReplaceAt down its link-and-unlink road.
 */
#include "foundation/platform/FileSystem.h"

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

namespace platform {

namespace {

// Atomic so that a test may flip it while other threads rename; renameNoReplaceAt reads it once
// per call.
std::atomic<bool> renameFallbackForced(false);

}  // namespace

void forceRenameNoReplaceFallbackForTesting(bool force) { renameFallbackForced = force; }

int renameNoReplace(const std::string& from, const std::string& to) {
    return renameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to);
}

int renameNoReplaceAt(int fromDirectory, const std::string& from, int toDirectory, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (!renameFallbackForced) {
        if (::renameat2(fromDirectory, from.c_str(), toDirectory, to.c_str(), RENAME_NOREPLACE) == 0) {
            return 0;
        }
        // EINVAL (a file system without the flag) and ENOSYS (a kernel without renameat2) fall
        // through to the link road; any other error, EEXIST included, is final.
        if (errno != EINVAL && errno != ENOSYS) {
            return errno;
        }
    }
#endif
    // File systems without RENAME_NOREPLACE: a hard link fails with EEXIST when the target
    // exists, so it never replaces one; the old name is then removed. Without
    // AT_SYMLINK_FOLLOW a link is linked as the link itself.
    if (::linkat(fromDirectory, from.c_str(), toDirectory, to.c_str(), 0) != 0) {
        return errno;
    }
    // When the unlink fails after the link succeeded, both names stay on the file and the unlink's
    // errno is answered.
    if (::unlinkat(fromDirectory, from.c_str(), 0) != 0) {
        return errno;
    }
    return 0;
}

int removeFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int writeAllTo(int fd, const char* data, std::size_t size) {
    // A short write moves the pointer on: 10 bytes with a first write of 4 leave 6 for the next
    // round; a size of 0 answers 0 without writing.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

int appendToFile(const std::string& path, const std::string& data, unsigned mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                          static_cast<mode_t>(mode));
    if (fd < 0) {
        return errno;
    }
    int result = writeAllTo(fd, data.data(), data.size());
    // A close error is kept only when the writes succeeded, so the first failure is the one
    // answered.
    if (::close(fd) != 0 && result == 0) {
        result = errno;
    }
    return result;
}

int touchFile(const std::string& path, unsigned mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                          static_cast<mode_t>(mode));
    if (fd < 0) {
        return errno;
    }
    ::close(fd);
    return 0;
}

long long fileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return 0;
    }
    const std::streamoff size = in.tellg();
    return size < 0 ? 0 : static_cast<long long>(size);
}

int createDirectory(const std::string& path, unsigned mode) {
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) {
        return 0;
    }
    const int error = errno;
    // Another process may have made it at the same moment; a directory there is fine.
    if (error == EEXIST && isDirectory(path)) {
        return 0;
    }
    return error;
}

bool isDirectory(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace platform

namespace platform {

int writeNewFile(const std::string& path, const void* data, std::size_t size, unsigned mode) {
    return writeNewFileAt(AT_FDCWD, path, data, size, mode);
}

int writeNewFileAt(int directory, const std::string& name, const void* data, std::size_t size, unsigned mode) {
    // unlinkat removes a link itself, never what it points at.
    if (::unlinkat(directory, name.c_str(), 0) != 0 && errno != ENOENT) {
        const int error = errno;
        // Linux answers EISDIR for a directory; POSIX allows EPERM.
        struct stat info;
        // EPERM becomes EISDIR only when a non-following fstatat shows a directory under the name.
        return error == EPERM && ::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISDIR(info.st_mode)
                   ? EISDIR
                   : error;
    }
    // O_EXCL fails with EEXIST when something was created under the name after the unlink, instead
    // of writing into it.
    const int fd = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            static_cast<mode_t>(mode));
    if (fd < 0) {
        return errno;
    }
    int result = writeAllTo(fd, static_cast<const char*>(data), size);
    if (::close(fd) != 0 && result == 0) {
        result = errno;
    }
    return result;
}

int OpenDirectory::open(int parent, const std::string& name, Links links) {
    // Closing first lets one object be reopened without leaking a descriptor; on failure it stays
    // closed with fd() at -1.
    close();
    _fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (links == NO_FOLLOW ? O_NOFOLLOW : 0));
    return _fd >= 0 ? 0 : errno;
}

void OpenDirectory::close() {
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
}

// Entries are appended to whatever the vector already holds, and those read before an error stay
// in it.
int listDirectory(int directory, std::vector<DirectoryEntry>& entries) {
    // fdopendir takes the descriptor over: it gets a copy of its own, read from the start.
    const int copy = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) {
        return errno;
    }
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        const int error = errno;
        ::close(copy);
        return error;
    }
    // readdir answers null both at the end and on an error; resetting errno before each call tells
    // them apart, 0 meaning the end.
    errno = 0;
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            bool isDir = entry->d_type == DT_DIR;
            // Some file systems leave d_type unknown; the type is then read without following a
            // link, so a link to a directory does not count as a directory.
            if (entry->d_type == DT_UNKNOWN) {
                struct stat info;
                isDir = ::fstatat(directory, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
            }
            entries.push_back(DirectoryEntry{name, isDir});
        }
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    return error;
}

// errno is captured right after the open, before anything can change it, and flush answers it
// later.
FileSystemFlush::FileSystemFlush(const std::string& directory)
    : _fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), _openError(_fd < 0 ? errno : 0) {}

FileSystemFlush::~FileSystemFlush() {
    if (_fd >= 0) {
        ::close(_fd);
    }
}

int FileSystemFlush::flush() {
    if (_fd < 0) {
        return _openError;
    }
#ifdef __linux__
    return ::syncfs(_fd) == 0 ? 0 : errno;
#else
    return ENOSYS;
#endif
}

int syncPath(const std::string& path) {
    // A read-only open works for directories as well as files, so fsync can flush a directory's
    // entries too.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

void throwFileSystemError(const std::string& what, const std::string& path, int error) {
    throw boost::filesystem::filesystem_error(what, boost::filesystem::path(path),
                                              boost::system::error_code(error, boost::system::system_category()));
}

}  // namespace platform
