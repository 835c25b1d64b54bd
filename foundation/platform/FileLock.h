#pragma once
// An exclusive lock between processes on the file at a path, for a file that is renamed under
// the lock (the log file and its rotation). Windows locks a file by its name for as long as
// it is open; here the lock is flock(2) on the file that the path names when the lock is
// taken: when the file is renamed while the lock is waited for, the lock is taken again on the
// file now at the path, so that every holder holds the file of that name.
#include <string>

namespace platform {

class PathLock {
public:
    // Creates the file when missing (permission `mode`) and waits for the lock. held() tells
    // whether it was taken (not when the file cannot be opened or the file system has no
    // locks).
    explicit PathLock(const std::string& path, unsigned mode = 0640);
    // Releases the lock.
    ~PathLock();
    PathLock(const PathLock&) = delete;
    PathLock& operator=(const PathLock&) = delete;

    bool held() const { return _fd >= 0; }

    // What the holder may do with the locked file: its size in bytes (-1 when unknown),
    // whether the path still names it (false once it was renamed or removed), and appending
    // `data` to it in one write (0, or the errno value). Only while held().
    long long size() const;
    bool isAtPath() const;
    int append(const std::string& data) const;

private:
    std::string _path;
    int _fd = -1;
};

}  // namespace platform
