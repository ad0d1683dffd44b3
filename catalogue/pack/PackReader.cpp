/*
 * Reads a pack's files from a folder or a zip into memory under PackLimits and refuses the whole
 * pack at its first problem. Intake counts entries and bytes, asks the limits for each path's byte
 * limit, refuses duplicates and keeps only the first refusal; its result drops all entries once
 * refused. The folder reader makes paths canonical and refuses links that lead out of the folder.
 * The zip reader first lists names to find one common top folder to strip, then reads each entry
 * bounded to one byte past its limit.
 */
#include "catalogue/pack/PackReader.h"
#include "catalogue/Utf8Path.h"

#include <fstream>
#include <system_error>

namespace halvenmark::catalogue {

namespace fs = std::filesystem;

namespace {

// Counts what has been taken in against the pack's limits, and keeps the first refusal.
class Intake {
  public:
    // Holds a reference: the limits must outlive the Intake.
    explicit Intake(const PackLimits& limits) : limits_(limits) {}

    // The most bytes to accept for `path`, or nullopt after refusing it.
    std::optional<std::size_t> admit(const std::string& path) {
        // Folders count as entries too, each admitted with a trailing "/". With entries 3, the
        // fourth admit refuses.
        if (++entries_ > limits_.entries) {
            refuse(path, "the pack holds more than " + std::to_string(limits_.entries) +
                             " files and folders");
            return std::nullopt;
        }
        std::string why;
        const auto limit = limits_.entryLimit(path, why);
        if (!limit) {
            refuse(path, why);
        }
        return limit;
    }

    // Takes the bytes read for `path` (at most one more than `limit`).
    bool take(std::string path, std::vector<std::uint8_t> bytes, std::size_t limit) {
        // The bytes were read up to limit + 1, so one byte over the limit means the file is longer
        // than allowed.
        if (bytes.size() > limit) {
            return refuse(path, "larger than the " + std::to_string(limit) +
                                    " bytes a pack's file of that name may hold");
        }
        total_ += bytes.size();
        if (total_ > limits_.totalBytes) {
            return refuse(path, "the pack unpacks to more than the " +
                                    std::to_string(limits_.totalBytes) + " bytes of a whole store");
        }
        // A path already taken refuses the pack. The search is linear over what has been taken.
        for (const PackEntry& entry : contents_.entries) {
            if (entry.path == path)
                return refuse(path, "in the pack twice");
        }
        contents_.entries.push_back({std::move(path), std::move(bytes)});
        return true;
    }

    bool refuse(const std::string& path, const std::string& why) {
        // Only the first refusal is kept; every later call still returns false, so callers can
        // stop on it.
        if (contents_.refusal.empty()) {
            contents_.refusal = path + ": " + why;
        }
        return false;
    }

    // The archive itself is damaged: cut short, or changed since it was made.
    bool refuseDamaged(const std::string& path, const std::string& why) {
        // Set true only when no refusal came before, so the damaged mark never goes with another
        // file's refusal line.
        contents_.damaged = contents_.refusal.empty();
        return refuse(path, why);
    }

    bool refused() const { return !contents_.refusal.empty(); }
    // Once refused, every entry is dropped: a refused pack hands over no files at all.
    PackContents result() && {
        if (refused())
            contents_.entries.clear();
        return std::move(contents_);
    }

  private:
    const PackLimits& limits_;
    PackContents contents_;
    std::size_t entries_ = 0;
    std::size_t total_ = 0;
};

// Reads at most limit + 1 bytes, so a longer file is known as such without reading it all.
std::optional<std::vector<std::uint8_t>> readBounded(const fs::path& file, std::size_t limit) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // With limit 1000 the buffer is 1001 bytes, so a 5000-byte file reads 1001 and take refuses
    // it. A shorter file ends the read without bad(), and gcount gives its true size.
    std::vector<std::uint8_t> bytes(limit + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) {
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

bool leavesFolder(const fs::path& relative) {
    // lexically_relative gives a path starting with ".." for a target outside the root ("/p" and
    // "/etc/x" give "../etc/x"). It gives an empty path when the two cannot be related, as with
    // another drive.
    return relative.empty() || relative.is_absolute() || *relative.begin() == "..";
}

}  // namespace

PackContents readPackFolder(const fs::path& folder, const PackLimits& limits) {
    Intake intake(limits);
    std::error_code error;
    // The root is made canonical so canonical link targets can be compared with it.
    const fs::path root = fs::canonical(folder, error);
    if (error) {
        intake.refuse(utf8Of(folder), "cannot be read: " + error.message());
        return std::move(intake).result();
    }
    fs::recursive_directory_iterator walk(root, error);
    // Any error, whether of the walk or of a look at an entry, ends the loop. It is reported after
    // the loop unless a refusal came first.
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const fs::directory_entry& entry = *walk;
        // generic_string uses "/" on every system, the separator zip entry names use.
        const std::string path = entry.path().lexically_relative(root).generic_string();
        // The walk does not enter a linked folder. A link to a folder goes on below and is refused
        // there as neither a file nor a folder.
        if (entry.is_directory(error) && !entry.is_symlink(error)) {
            if (!intake.admit(path + "/"))
                break;
            continue;
        }
        fs::path file = entry.path();
        if (entry.is_symlink(error)) {
            // canonical resolves the whole chain of links, so the check below sees where it
            // finally leads.
            const fs::path target = fs::canonical(entry.path(), error);
            if (error) {
                intake.refuse(path, "a symbolic link to nothing that can be read");
                break;
            }
            if (leavesFolder(target.lexically_relative(root))) {
                intake.refuse(path,
                              "a symbolic link that leads out of the pack, to " + utf8Of(target));
                break;
            }
            file = target;
        }
        if (!fs::is_regular_file(file, error)) {
            intake.refuse(path, "neither a file nor a folder");
            break;
        }
        const auto limit = intake.admit(path);
        if (!limit) {
            break;
        }
        auto bytes = readBounded(file, *limit);
        if (!bytes) {
            intake.refuse(path, "cannot be read");
            break;
        }
        if (!intake.take(path, std::move(*bytes), *limit)) {
            break;
        }
    }
    if (error && !intake.refused()) {
        intake.refuse(utf8Of(folder), "cannot be read: " + error.message());
    }
    return std::move(intake).result();
}

namespace {

// Whether an archive's entry name stays inside the pack: relative, without "..", without the
// other system's separator or a drive letter.
bool staysInside(const std::string& name) {
    // Names such as "/etc/x", "a\b" and "C:x" are refused here, and ".." in any part is refused
    // below.
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        (name.size() > 1 && name[1] == ':')) {
        return false;
    }
    for (const auto& part : fs::path(name)) {
        if (part == "..")
            return false;
    }
    return true;
}

// "./jpg/1.bin" and "jpg/" as the pack names them: "jpg/1.bin", "jpg/".
std::string packPath(std::string name) {
    // Repeated, so "././jpg/1.bin" becomes "jpg/1.bin".
    while (name.rfind("./", 0) == 0)
        name.erase(0, 2);
    return name;
}

// The one folder every entry of the archive sits in, when the manifest is not at its top (a zip
// of the pack's folder rather than of its contents), or "".
std::string commonFolder(const std::vector<std::string>& names) {
    // Names "pack/manifest.txt" and "pack/jpg/1.bin" give "pack/". A manifest.txt at the top, any
    // name without "/" or two different first folders give "", as does an empty list.
    std::string folder;
    for (const std::string& name : names) {
        if (name == "manifest.txt")
            return "";
        const auto slash = name.find('/');
        if (slash == std::string::npos)
            return "";
        const std::string first = name.substr(0, slash + 1);
        if (!folder.empty() && first != folder)
            return "";
        folder = first;
    }
    return folder;
}

}  // namespace

bool looksLikeZip(std::span<const std::uint8_t> bytes) {
    // "PK" followed by the bytes 3 and 4 is the signature a zip's local file header starts with.
    return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 &&
           bytes[3] == 4;
}

ZipListing listZip(std::span<const std::uint8_t> zip, std::size_t mostEntries) {
    ZipListing listing;
    const auto archive = openZipArchive(zip, listing.refusal);
    if (!archive) {
        return listing;
    }
    ZipEntry entry;
    while (archive->next(entry)) {
        // Checked before each further entry is kept: mostEntries entries pass, and one more
        // refuses and drops the list.
        if (listing.entries.size() == mostEntries) {
            listing.entries.clear();
            listing.refusal =
                "holds more than " + std::to_string(mostEntries) + " files and folders";
            return listing;
        }
        listing.entries.push_back({packPath(entry.name), entry.kind});
    }
    // An error that ended the walk refuses the listing as well, with no partial entries.
    if (!archive->error().empty()) {
        listing.entries.clear();
        listing.refusal = archive->error();
    }
    return listing;
}

ZipFileRead readZipFile(std::span<const std::uint8_t> zip, const std::string& name,
                        std::size_t most) {
    // An archive that cannot be opened, a read that fails or a name that is missing is marked
    // damaged; an entry larger than most is not.
    ZipFileRead read;
    const auto archive = openZipArchive(zip, read.refusal);
    if (!archive) {
        read.damaged = true;
        return read;
    }
    ZipEntry entry;
    while (archive->next(entry)) {
        if (packPath(entry.name) != name) {
            continue;
        }
        std::vector<std::uint8_t> bytes;
        if (!archive->read(bytes, most + 1)) {
            read.refusal = name + ": " + archive->error();
            read.damaged = true;
        } else if (bytes.size() > most) {
            read.refusal =
                name + ": larger than the " + std::to_string(most) + " bytes the updater reads";
        } else {
            read.bytes = std::move(bytes);
        }
        return read;
    }
    read.refusal =
        name + ": " + (archive->error().empty() ? "not in the archive" : archive->error());
    read.damaged = true;
    return read;
}

PackContents readPackZip(const std::string& shown, std::span<const std::uint8_t> zip,
                         const PackLimits& limits) {
    Intake intake(limits);
    // First the names alone, to see whether the pack sits in a folder of the archive.
    const ZipListing listing = listZip(zip, limits.entries);
    if (!listing.refusal.empty()) {
        intake.refuseDamaged(shown, listing.refusal);
        return std::move(intake).result();
    }
    std::vector<std::string> names;
    for (const ZipListing::Entry& entry : listing.entries)
        names.push_back(entry.name);
    const std::string folder = commonFolder(names);

    std::string error;
    // The second pass opens the same bytes again and reads each entry in order.
    const auto archive = openZipArchive(zip, error);
    if (!archive) {
        intake.refuseDamaged(shown, error);
        return std::move(intake).result();
    }
    ZipEntry entry;
    while (archive->next(entry)) {
        const std::string name = packPath(entry.name);
        // Checked on the full name, before the common folder is cut off.
        if (!staysInside(name)) {
            intake.refuse(name, "a name that leads out of the pack");
            break;
        }
        // Every name starts with the folder: the listing above read the same bytes.
        const std::string path = name.substr(std::min(folder.size(), name.size()));
        if (entry.kind == ZipEntryKind::Link) {
            intake.refuse(path, "a link: a pack in a zip holds files and folders only");
            break;
        }
        if (entry.kind == ZipEntryKind::Folder) {
            // Folder entries are admitted with one trailing "/", whether the archive wrote it or
            // not, as the folder walk does.
            if (!path.empty() && !intake.admit(path.back() == '/' ? path : path + "/"))
                break;
            continue;
        }
        if (entry.kind != ZipEntryKind::File) {
            intake.refuse(path, "neither a file nor a folder");
            break;
        }
        const auto limit = intake.admit(path);
        if (!limit) {
            break;
        }
        // Never more than one byte past the limit, whatever the archive says of the size.
        std::vector<std::uint8_t> bytes;
        // A read that fails is taken as an archive cut short or changed.
        if (!archive->read(bytes, *limit + 1)) {
            intake.refuseDamaged(path, archive->error());
            break;
        }
        if (!intake.take(path, std::move(bytes), *limit)) {
            break;
        }
    }
    // An error that ended next() is laid to the archive as a whole, unless a file was refused
    // first.
    if (!archive->error().empty() && !intake.refused()) {
        intake.refuseDamaged(shown, archive->error());
    }
    return std::move(intake).result();
}

// Which library opens zips is chosen when the program is built.
std::unique_ptr<ZipArchive> openZipArchive(std::span<const std::uint8_t> bytes,
                                           std::string& error) {
#ifdef HALVENMARK_LIBARCHIVE
    return openZipWithLibarchive(bytes, error);
#else
    return openZipWithZlib(bytes, error);
#endif
}

}  // namespace halvenmark::catalogue
