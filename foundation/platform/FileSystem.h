#pragma once
// Small file helpers with the behaviour the program relies on from Windows, on Linux.
#include <cstddef>
#include <string>

namespace platform {

// Renames `from` to `to` but never replaces an existing `to` (as the Windows rename does).
// Answers 0 on success, otherwise the errno value (EEXIST when `to` exists).
int renameNoReplace(const std::string& from, const std::string& to);

// Removes a file. Answers 0 on success, otherwise the errno value.
int removeFile(const std::string& path);

// Appends `data` to the file, creating it with permission `mode` (before umask) when missing.
// Answers 0 on success, otherwise the errno value.
int appendToFile(const std::string& path, const std::string& data, unsigned mode = 0640);

// Creates the file when missing (permission `mode`) without changing its contents.
// Answers 0 on success, otherwise the errno value.
int touchFile(const std::string& path, unsigned mode = 0640);

// Size of the file in bytes; 0 when it cannot be opened.
long long fileSize(const std::string& path);

// Creates one directory level with permission `mode` (default 0700: data directories are
// private to the web server's account). Answers 0 when created or when a directory already
// exists there, otherwise the errno value.
int createDirectory(const std::string& path, unsigned mode = 0700);

// True when a directory exists at `path` (following links).
bool isDirectory(const std::string& path);

// Writes `size` bytes as the whole content of the file at `path`, creating it with permission
// `mode` (before umask) or emptying it first when it exists. Nothing is flushed to the disk.
// Answers 0 on success, otherwise the errno value.
int writeWholeFile(const std::string& path, const void* data, std::size_t size, unsigned mode = 0644);

// Flushes everything written to the file system that holds `path` (syncfs). Answers 0 on
// success, otherwise the errno value (ENOSYS where the call does not exist).
int syncFileSystem(const std::string& path);

// Flushes one file or directory (fsync). Answers 0 on success, otherwise the errno value.
int syncPath(const std::string& path);

// Throws boost::filesystem::filesystem_error for `path` with the errno value `error`: the
// answer of the helpers above turned into the exception the storage code reports.
[[noreturn]] void throwFileSystemError(const std::string& what, const std::string& path, int error);

}  // namespace platform
