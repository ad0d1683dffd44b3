/*
 * Reads a whole file into memory under a byte bound, and returns the reason in place of the bytes
 * when it cannot. A stated size above the bound is refused before opening, and the read itself
 * stops at the bound plus one byte.
 */
#include "catalogue/pack/BoundedFile.h"

#include <fstream>
#include <system_error>

namespace halvenmark::catalogue {

namespace {

constexpr std::size_t kChunkBytes = 256 * 1024;
constexpr std::size_t kMebibyte = 1024 * 1024;

// Example: a bound of 64 MiB gives "64 MiB"; a bound of 1000 gives "1000 bytes".
std::string tooLarge(std::size_t most) {
    return "larger than the " +
           (most % kMebibyte == 0 ? std::to_string(most / kMebibyte) + " MiB"
                                  : std::to_string(most) + " bytes") +
           " the updater reads of a firmware pack or program";
}

}  // namespace

FileBytes readWholeFile(const std::filesystem::path& path, std::size_t most) {
    FileBytes file;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // A size that cannot be learned is not a refusal: the bounded read below still decides.
    if (!error && size > most) {
        file.refusal = tooLarge(most);
        return file;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        file.refusal = "cannot be opened";
        return file;
    }
    // In chunks, to the bound and one byte past it: a file that grows while it is read (a
    // download still running) stops being read there too.
    while (in && file.bytes.size() <= most) {
        const std::size_t had = file.bytes.size();
        // Never asks for more than most + 1 bytes in all, so the vector tops out there.
        const std::size_t chunk = std::min(kChunkBytes, most + 1 - had);
        file.bytes.resize(had + chunk);
        in.read(reinterpret_cast<char*>(file.bytes.data() + had),
                static_cast<std::streamsize>(chunk));
        file.bytes.resize(had + static_cast<std::size_t>(in.gcount()));
    }
    // End of file sets only fail, not bad, so a short last chunk ends the loop without a refusal.
    if (in.bad()) {
        file.bytes.clear();
        file.refusal = "cannot be read";
    } else if (file.bytes.size() > most) {
        file.bytes.clear();
        file.refusal = tooLarge(most);
    }
    return file;
}

}  // namespace halvenmark::catalogue
