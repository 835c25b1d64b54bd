#include "foundation/platform/RemoteModule.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "foundation/Logger.h"
#include "foundation/platform/ExecutablePath.h"

const char* const kRemoteModuleFileName = "loomway-remote.so";

// The build identity of the module that the program was built with (the module's GNU build
// id, in hex), generated beside the program when the module is linked
// (cmake/remote-module-identity.sh). Only the web program carries it.
extern "C" const char* loomway_remote_module_identity() __attribute__((weak));

namespace {

[[noreturn]] void refuse(const std::string& what) {
    Logger::error("remote module: " + what);
    throw RemoteModuleError("remote module: " + what);
}

bool readAt(int fd, void* buffer, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + done, size - done, offset + static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The GNU build id (the NT_GNU_BUILD_ID note of a PT_NOTE segment) of the 64-bit ELF file at
// `path`, in lower-case hex; empty when the file cannot be read or has none. Read from the
// file alone, before anything of it is loaded.
std::string buildIdentityOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    std::string identity;
    Elf64_Ehdr header;
    if (readAt(fd, &header, sizeof header, 0) && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
        header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_phentsize == sizeof(Elf64_Phdr) && header.e_phnum < 256) {
        for (unsigned i = 0; i < header.e_phnum && identity.empty(); ++i) {
            Elf64_Phdr segment;
            if (!readAt(fd, &segment, sizeof segment, static_cast<off_t>(header.e_phoff + i * sizeof segment))) break;
            if (segment.p_type != PT_NOTE || segment.p_filesz > 65536) continue;
            std::vector<unsigned char> notes(segment.p_filesz);
            if (!readAt(fd, notes.data(), notes.size(), static_cast<off_t>(segment.p_offset))) break;
            std::size_t at = 0;
            while (at + sizeof(Elf64_Nhdr) <= notes.size()) {
                Elf64_Nhdr note;
                std::memcpy(&note, &notes[at], sizeof note);
                const std::size_t name = at + sizeof note;
                const std::size_t desc = name + ((note.n_namesz + 3u) & ~3u);
                const std::size_t next = desc + ((note.n_descsz + 3u) & ~3u);
                if (next > notes.size()) break;
                if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(&notes[name], "GNU", 4) == 0) {
                    static const char kHex[] = "0123456789abcdef";
                    for (std::size_t b = desc; b < desc + note.n_descsz; ++b) {
                        identity += kHex[notes[b] >> 4];
                        identity += kHex[notes[b] & 15];
                    }
                    break;
                }
                at = next;
            }
        }
    }
    ::close(fd);
    return identity;
}

}  // namespace

void* remoteModuleSymbol(const char* name) {
    // Loaded once and kept until the process ends: objects made by its code live until then.
    static void* handle = nullptr;
    if (handle == nullptr) {
        const std::string program = platform::getExecutablePath("");
        const std::string directory = platform::getParentDirectory(program);
        if (directory.empty()) refuse("the program's own path cannot be read");
        const std::string path = directory + "/" + kRemoteModuleFileName;
        // The program and the module come from one build: a module of another build may
        // expect functions the program no longer has, or shared types laid out otherwise.
        // Its build identity is read from the file, before any of its code runs.
        const std::string expected = loomway_remote_module_identity != nullptr ? loomway_remote_module_identity() : "";
        if (expected.empty()) refuse(program + " carries no build identity of its module " + path);
        const std::string found = buildIdentityOf(path);
        if (found != expected) {
            refuse(path + " (build " + (found.empty() ? std::string("unknown") : found) + ") is not the module of " +
                   program + " (build " + expected + ")");
        }
        // Every symbol bound now: a symbol that the program does not provide fails here, with
        // an error, and not at its first call, which would end the process.
        handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* error = ::dlerror();
            refuse(path + " cannot be loaded by " + program + ": " +
                   (error != nullptr ? std::string(error) : std::string("unknown error")));
        }
    }
    void* symbol = ::dlsym(handle, name);
    if (symbol == nullptr) refuse(std::string("no entry ") + name);
    return symbol;
}
