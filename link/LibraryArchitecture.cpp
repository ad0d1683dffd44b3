#include "link/LibraryArchitecture.h"

#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>

namespace halvenmark {

namespace fs = std::filesystem;

namespace {

// The start of an ELF header: its magic, word size (EI_CLASS), byte order (EI_DATA), and e_machine
// at byte 18, in the file's byte order.
constexpr std::size_t kIdentityBytes = 20;
constexpr std::size_t kClassAt = 4;
constexpr std::size_t kByteOrderAt = 5;
constexpr std::size_t kMachineAt = 18;
constexpr std::uint8_t kLittleEndian = 1;

struct Machine {
    std::uint8_t wordSize;
    std::uint8_t byteOrder;
    unsigned machine;
    bool operator==(const Machine&) const = default;
};

std::optional<Machine> machineOf(const fs::path& file) {
    std::array<char, kIdentityBytes> header{};
    std::ifstream in(file, std::ios::binary);
    if (!in.read(header.data(), header.size()) || header[0] != 0x7F || header[1] != 'E' ||
        header[2] != 'L' || header[3] != 'F') {
        return std::nullopt;
    }
    const auto byte = [&header](std::size_t at) { return static_cast<std::uint8_t>(header[at]); };
    const bool little = byte(kByteOrderAt) == kLittleEndian;
    const unsigned machine = little ? byte(kMachineAt) | byte(kMachineAt + 1) << 8
                                    : byte(kMachineAt) << 8 | byte(kMachineAt + 1);
    return Machine{byte(kClassAt), byte(kByteOrderAt), machine};
}

// The program itself, as the kernel started it.
const std::optional<Machine>& ownMachine() {
    static const std::optional<Machine> own = machineOf("/proc/self/exe");
    return own;
}

// The folders the system keeps libraries in: its C library's (the multiarch folder of Debian and
// Ubuntu), where FTDI's instructions put theirs, and the usual others.
std::vector<fs::path> systemFolders() {
    std::vector<fs::path> folders;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&std::getenv), &info) != 0 && info.dli_fname != nullptr) {
        const fs::path own = fs::path(info.dli_fname).parent_path();
        folders.push_back(own);
        if (own.string().rfind("/lib/", 0) == 0)
            folders.push_back("/usr" / own.relative_path());
    }
    for (const char* folder : {"/usr/local/lib", "/usr/lib", "/lib", "/usr/lib64", "/lib64"})
        folders.emplace_back(folder);
    return folders;
}

}  // namespace

std::vector<fs::path> libraryCandidates(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return {fs::path(name)};
    }
    std::vector<fs::path> candidates;
    if (const char* list = std::getenv("LD_LIBRARY_PATH")) {
        const std::string folders = list;
        for (std::size_t start = 0; start <= folders.size();) {
            const std::size_t end = std::min(folders.find(':', start), folders.size());
            if (end > start)
                candidates.push_back(fs::path(folders.substr(start, end - start)) / name);
            start = end + 1;
        }
    }
    for (const fs::path& folder : systemFolders())
        candidates.push_back(folder / name);
    return candidates;
}

bool builtForAnotherMachine(const fs::path& file) {
    const std::optional<Machine> machine = machineOf(file);
    return machine && ownMachine() && *machine != *ownMachine();
}

}  // namespace halvenmark
