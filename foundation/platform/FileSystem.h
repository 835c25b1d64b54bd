#pragma once
// Small file helpers with the behaviour the program relies on from Windows, on Linux.
#include <cstddef>
#include <string>

namespace platform {

// Renames `from` to `to` but never replaces an existing `to` (as the Windows rename does).
// Answers 0 on success, otherwise the errno value (EEXIST when `to` exists).
// Where the file system lacks RENAME_NOREPLACE, the file is linked under `to` and then
// unlinked under `from`; a process killed between the two leaves both names on one file.
int renameNoReplace(const std::string& from, const std::string& to);

// Makes renameNoReplace always take the link-and-unlink road, as on a file system without
// RENAME_NOREPLACE (NFS, for example). For tests; off at start.
void forceRenameNoReplaceFallbackForTesting(bool force);

// Removes a file. Answers 0 on success, otherwise the errno value.
int removeFile(const std::string& path);

// Appends `data` to the file, creating it with permission `mode` (before umask) when missing.
// Answers 0 on success, otherwise the errno value.
int appendToFile(const std::string& path, const std::string& data, unsigned mode = 0640);

// Writes all of `data` to the open descriptor, going on after a short or interrupted write.
// Answers 0 on success, otherwise the errno value.
int writeAllTo(int fd, const char* data, std::size_t size);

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

// Writes `size` bytes into a new file at `path` (permission `mode` before umask): a name that
// is there already is removed first and the file is then created exclusively, so the write
// never reaches a file that the old name shared with another name (a hard link). Nothing is
// flushed to the disk. Answers 0 on success, otherwise the errno value (EISDIR when a
// directory holds the name).
int writeNewFile(const std::string& path, const void* data, std::size_t size, unsigned mode = 0644);

// Flushes the file system that holds a directory (syncfs) through a descriptor opened when
// the object is made. On Linux a flush reports the write-back errors of the file system that
// happened since its descriptor was opened and that it has not reported yet: make the object
// before writing what it is to flush, so that an error is reported to it even when another
// process's flush has already seen it.
class FileSystemFlush {
public:
    // Opens `directory`; openError() tells whether that worked.
    explicit FileSystemFlush(const std::string& directory);
    ~FileSystemFlush();
    FileSystemFlush(const FileSystemFlush&) = delete;
    FileSystemFlush& operator=(const FileSystemFlush&) = delete;

    // 0 when the directory was opened, otherwise the errno value.
    int openError() const { return _openError; }
    // Flushes the whole file system. Answers 0 on success, otherwise the errno value (ENOSYS
    // where the call does not exist, or the open error).
    int flush();

private:
    int _fd;
    int _openError;
};

// Flushes one file or directory (fsync). Answers 0 on success, otherwise the errno value.
int syncPath(const std::string& path);

// Throws boost::filesystem::filesystem_error for `path` with the errno value `error`: the
// answer of the helpers above turned into the exception the storage code reports.
[[noreturn]] void throwFileSystemError(const std::string& what, const std::string& path, int error);

}  // namespace platform
