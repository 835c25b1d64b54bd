#pragma once
// Small file helpers with the behaviour the program relies on from Windows, on Linux.
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// Renames `from` to `to` but never replaces an existing `to` (as the Windows rename does).
// Answers 0 on success, otherwise the errno value (EEXIST when `to` exists).
// Where the file system lacks RENAME_NOREPLACE, the file is linked under `to` and then
// unlinked under `from`; a process killed between the two leaves both names on one file.
int renameNoReplace(const std::string& from, const std::string& to);

// renameNoReplace for names relative to open directories (AT_FDCWD: the working directory).
// Neither name is followed when it is a link: a link is renamed as the link itself.
int renameNoReplaceAt(int fromDirectory, const std::string& from, int toDirectory, const std::string& to);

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

// writeNewFile for `name` relative to the open directory `directory`. The file is created
// with O_EXCL and O_NOFOLLOW: a link that appears under the name meanwhile is never written
// through.
int writeNewFileAt(int directory, const std::string& name, const void* data, std::size_t size,
                   unsigned mode = 0644);

// A directory opened without following a link in its last component (O_DIRECTORY |
// O_NOFOLLOW), so that the entries below it are reached through what was checked, whatever
// is renamed or linked under the directory's name meanwhile. Closed with the object.
class OpenDirectory {
public:
    OpenDirectory() = default;
    ~OpenDirectory() { close(); }
    OpenDirectory(const OpenDirectory&) = delete;
    OpenDirectory& operator=(const OpenDirectory&) = delete;

    enum Links { NO_FOLLOW, FOLLOW_LINK };
    // Opens `name` relative to the open directory `parent` (AT_FDCWD: a path). Answers 0, or
    // the errno value: ENOENT when nothing is there, ENOTDIR for an entry of another kind, and
    // ELOOP (or ENOTDIR) for a link, wherever it points, unless `links` is FOLLOW_LINK (for a
    // directory of the install tree itself, not one that others can make).
    int open(int parent, const std::string& name, Links links = NO_FOLLOW);
    void close();
    // The descriptor; -1 when not open.
    int fd() const { return _fd; }

private:
    int _fd = -1;
};

// The names in the open directory `directory` (without "." and ".."), each with whether it is
// a directory itself (a link is not). Answers 0 or the errno value.
struct DirectoryEntry {
    std::string name;
    bool isDirectory;
};
int listDirectory(int directory, std::vector<DirectoryEntry>& entries);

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
