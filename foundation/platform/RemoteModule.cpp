#include "foundation/platform/RemoteModule.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/Logger.h"
#include "foundation/platform/ContentDigest.h"
#include "foundation/platform/ExecutablePath.h"

const char* const kRemoteModuleFileName = "loomway-remote.so";

// What the build recorded of the module that the program was built with, generated beside the
// program when the module is linked (cmake/remote-module-identity.sh): its GNU build id in
// hex, and its size and digest as two 16-digit hex numbers, "SIZE DIGEST". Only the web
// program carries them.
extern "C" const char* loomway_remote_module_identity() __attribute__((weak));
extern "C" const char* loomway_remote_module_contents() __attribute__((weak));

namespace {

[[noreturn]] void refuse(const std::string& what) {
    Logger::error("remote module: " + what);
    throw RemoteModuleError("remote module: " + what);
}

std::function<void(const std::string&)>& stepHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

void step(const char* name) {
    if (stepHook()) stepHook()(name);
}

// Closes the descriptor when the check or the load is over, whatever its outcome.
class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor() {
        if (_fd >= 0) ::close(_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return _fd; }

private:
    int _fd;
};

// Reads exactly `size` bytes at `offset`; false at the end of the file or on an error.
bool readAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::uint64_t alignedToFour(std::uint32_t size) { return (static_cast<std::uint64_t>(size) + 3) & ~std::uint64_t(3); }

// The GNU build id (the NT_GNU_BUILD_ID note of a PT_NOTE segment) of the 64-bit ELF file open
// as `fd`, `fileSize` bytes long, in lower-case hex; empty when the file has none or its
// headers point outside it. Every offset and size in the file is checked, in 64 bits, against
// what is left of the file or of the note segment before it is used.
std::string buildIdentityOf(int fd, std::uint64_t fileSize) {
    Elf64_Ehdr header;
    if (fileSize < sizeof header || !readAt(fd, &header, sizeof header, 0)) return std::string();
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum >= 256) {
        return std::string();
    }
    const std::uint64_t tableSize = std::uint64_t(header.e_phnum) * sizeof(Elf64_Phdr);
    if (header.e_phoff > fileSize || tableSize > fileSize - header.e_phoff) return std::string();
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        if (!readAt(fd, &segment, sizeof segment, header.e_phoff + i * sizeof segment)) return std::string();
        if (segment.p_type != PT_NOTE || segment.p_filesz > 65536) continue;
        if (segment.p_offset > fileSize || segment.p_filesz > fileSize - segment.p_offset) continue;
        std::vector<unsigned char> notes(segment.p_filesz);
        if (!readAt(fd, notes.data(), notes.size(), segment.p_offset)) return std::string();
        std::uint64_t at = 0;
        while (notes.size() - at >= sizeof(Elf64_Nhdr)) {
            Elf64_Nhdr note;
            std::memcpy(&note, &notes[at], sizeof note);
            const std::uint64_t left = notes.size() - at - sizeof note;
            const std::uint64_t nameSpace = alignedToFour(note.n_namesz);
            const std::uint64_t descSpace = alignedToFour(note.n_descsz);
            if (nameSpace > left || descSpace > left - nameSpace) break;
            const std::uint64_t name = at + sizeof note;
            const std::uint64_t desc = name + nameSpace;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(&notes[name], "GNU", 4) == 0) {
                static const char kHex[] = "0123456789abcdef";
                std::string identity;
                for (std::uint64_t b = desc; b < desc + note.n_descsz; ++b) {
                    identity += kHex[notes[b] >> 4];
                    identity += kHex[notes[b] & 15];
                }
                return identity;
            }
            at = desc + descSpace;
        }
    }
    return std::string();
}

// The digest of the first `size` bytes of the file open as `fd`, read in large blocks. Refuses
// a file that ends before (it was cut while it was read) or cannot be read.
std::uint64_t digestOf(int fd, std::uint64_t size, const std::string& path) {
    std::uint64_t digest = 0;
    const int error = platform::digestOfFile(fd, size, digest);
    if (error == -1) refuse(path + " became shorter while it was read");
    if (error != 0) refuse(path + " cannot be read: " + std::strerror(error));
    return digest;
}

std::string hex16(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The record that the program carries; an empty build id when it carries none (or a
// malformed one).
RemoteModuleRecord recordOfThisProgram() {
    RemoteModuleRecord record;
    if (loomway_remote_module_identity == nullptr || loomway_remote_module_contents == nullptr) return record;
    const std::string contents = loomway_remote_module_contents();
    const auto parse = [&](std::size_t at, std::uint64_t& value) {
        value = 0;
        for (std::size_t i = at; i < at + 16; ++i) {
            const char c = contents[i];
            if (c >= '0' && c <= '9') value = value << 4 | std::uint64_t(c - '0');
            else if (c >= 'a' && c <= 'f') value = value << 4 | std::uint64_t(c - 'a' + 10);
            else return false;
        }
        return true;
    };
    if (contents.size() != 33 || contents[16] != ' ' || !parse(0, record.size) || !parse(17, record.digest)) return record;
    record.buildId = loomway_remote_module_identity();
    return record;
}

}  // namespace

void setRemoteModuleStepHookForTesting(std::function<void(const std::string&)> hook) { stepHook() = std::move(hook); }

void* loadRemoteModuleFile(const std::string& path, const RemoteModuleRecord& expected, const std::string& program) {
    // Non-blocking: a FIFO under the module's name would otherwise hold the open until a
    // writer comes. No link is followed: what lies beside the program is what is checked.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0) {
        const int error = errno;
        if (error == ELOOP) refuse(path + " is a symbolic link, which is not followed");
        refuse(path + " cannot be opened by " + program + ": " + std::strerror(error));
    }
    struct stat status;
    if (::fstat(file.get(), &status) != 0) {
        const int error = errno;
        refuse(path + " cannot be examined: " + std::strerror(error));
    }
    if (!S_ISREG(status.st_mode)) refuse(path + " is not a regular file");
    const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);

    // The program and the module come from one build: a module of another build may expect
    // functions the program no longer has, or shared types laid out otherwise. Its build
    // identity is read from the file, before any of its code runs.
    const std::string found = buildIdentityOf(file.get(), size);
    if (found != expected.buildId) {
        refuse(path + " (build " + (found.empty() ? std::string("unknown") : found) + ") is not the module of " +
               program + " (build " + expected.buildId + ")");
    }
    // The whole file, as the build wrote it: a copy still being written, cut or filled with
    // zeros would make the loader map pages beyond the end of the file or run garbage.
    if (size != expected.size) {
        refuse(path + " (build " + found + ") is " + std::to_string(size) + " bytes long, not the " +
               std::to_string(expected.size) + " bytes of the module of " + program + ": an incomplete or damaged copy");
    }
    const std::uint64_t digest = digestOf(file.get(), size, path);
    if (digest != expected.digest) {
        refuse(path + " (build " + found + ") does not hold the contents of the module of " + program + " (digest " +
               hex16(digest) + ", not " + hex16(expected.digest) + "): a damaged copy");
    }
    step("checked");

    // The loader opens the checked file itself through its descriptor, whatever lies at the
    // path by now. Every symbol is bound now: a symbol that the program does not provide fails
    // here, with an error, and not at its first call, which would end the process.
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(file.get());
    void* handle = ::dlopen(byDescriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        refuse(path + " cannot be loaded by " + program + ": " +
               (error != nullptr ? std::string(error) : std::string("unknown error")));
    }
    return handle;
}

void* remoteModuleSymbol(const char* name) {
    // Loaded once and kept until the process ends: objects made by its code live until then.
    static void* handle = nullptr;
    if (handle == nullptr) {
        const std::string program = platform::getExecutablePath("");
        const std::string directory = platform::getParentDirectory(program);
        if (directory.empty()) refuse("the program's own path cannot be read");
        const std::string path = directory + "/" + kRemoteModuleFileName;
        const RemoteModuleRecord expected = recordOfThisProgram();
        if (expected.buildId.empty()) refuse(program + " carries no build identity of its module " + path);
        handle = loadRemoteModuleFile(path, expected, program);
    }
    void* symbol = ::dlsym(handle, name);
    if (symbol == nullptr) refuse(std::string("no entry ") + name);
    return symbol;
}
