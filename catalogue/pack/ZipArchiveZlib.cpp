// The program's own zip reader, over zlib's inflate, for systems without libarchive: the central
// directory gives the entries, each entry's local header where its data begins. It reads what
// the tools that make firmware packs write (stored and deflated entries, with Unix or DOS
// attributes) and refuses the rest with its reason: ZIP64, archives split over several files,
// encrypted entries, other compression methods, and any offset or size that leaves the file.
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <span>

#include "catalogue/LittleEndian.h"
#include "catalogue/pack/ZipArchive.h"
#include "catalogue/pack/ZipNames.h"

namespace halvenmark::catalogue {

namespace {

// The records of the zip format (APPNOTE), their signatures and fixed sizes.
constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint32_t kDirectoryEntrySignature = 0x02014b50;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::size_t kEndRecordBytes = 22;
constexpr std::size_t kLongestArchiveComment = 0xFFFF;
constexpr std::size_t kDirectoryEntryBytes = 46;
constexpr std::size_t kLocalHeaderBytes = 30;
// Values that say the true one is in a ZIP64 record.
constexpr std::uint16_t kZip64Count = 0xFFFF;
constexpr std::uint32_t kZip64Size = 0xFFFFFFFF;

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kEncryptedFlag = 0x0001;
constexpr std::uint16_t kUtf8NameFlag = 0x0800;
// Info-ZIP's extra field that carries the name in UTF-8 beside one in a code page.
constexpr std::uint16_t kUnicodePathField = 0x7075;
// The high byte of "version made by": the system whose attributes the entry carries.
constexpr unsigned kUnixHost = 3;
constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixLink = 0120000;
constexpr std::uint32_t kUnixFolder = 0040000;
constexpr std::uint32_t kUnixFile = 0100000;
constexpr std::uint32_t kDosFolder = 0x10;

constexpr std::size_t kInputChunkBytes = 64 * 1024;

struct DirectoryEntry {
    ZipEntry entry;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressedBytes = 0;
    std::uint32_t bytes = 0;
    std::uint64_t localHeaderAt = 0;
};

// The entry's name: Info-ZIP's UTF-8 copy of it where one is there for this very name (its CRC
// is the name's), else the name as the archive flags it.
std::string nameOf(std::span<const std::uint8_t> raw, std::span<const std::uint8_t> extra,
                   bool flaggedUtf8) {
    const std::string_view name(reinterpret_cast<const char*>(raw.data()), raw.size());
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint16_t id = le16(extra, at);
        const std::size_t bytes = le16(extra, at + 2);
        if (at + 4 + bytes > extra.size()) {
            break;
        }
        if (id == kUnicodePathField && bytes >= 5 && extra[at + 4] == 1 &&
            le32(extra, at + 5) ==
                crc32(crc32(0, nullptr, 0), raw.data(), static_cast<uInt>(raw.size()))) {
            return zip::entryName(
                std::string_view(reinterpret_cast<const char*>(&extra[at + 9]), bytes - 5), true);
        }
        at += 4 + bytes;
    }
    return zip::entryName(name, flaggedUtf8);
}

ZipEntryKind kindOf(const std::string& name, unsigned host, std::uint32_t attributes) {
    const bool slash = !name.empty() && name.back() == '/';
    if (host == kUnixHost) {
        switch ((attributes >> 16) & kUnixTypeMask) {
            case kUnixLink:
                return ZipEntryKind::Link;
            case kUnixFolder:
                return ZipEntryKind::Folder;
            case kUnixFile:
            case 0:  // no Unix type recorded: the name tells
                return slash ? ZipEntryKind::Folder : ZipEntryKind::File;
            default:
                return ZipEntryKind::Other;
        }
    }
    return slash || (attributes & kDosFolder) != 0 ? ZipEntryKind::Folder : ZipEntryKind::File;
}

class ZlibZip : public ZipArchive {
  public:
    explicit ZlibZip(std::span<const std::uint8_t> archive) : archive_(archive) {}

    bool open() {
        size_ = archive_.size();
        // The end record is the last thing in the file, followed only by the archive's comment.
        const std::size_t tail = static_cast<std::size_t>(
            std::min<std::uint64_t>(size_, kEndRecordBytes + kLongestArchiveComment));
        std::vector<std::uint8_t> end(tail);
        const std::string_view whole(reinterpret_cast<const char*>(archive_.data()),
                                     archive_.size());
        if (tail < kEndRecordBytes || !readAt(size_ - tail, end)) {
            return fail(zip::unopenable(whole));
        }
        std::optional<std::size_t> found;
        for (std::size_t at = tail - kEndRecordBytes + 1; at-- > 0 && !found;) {
            if (le32(end, at) == kEndRecordSignature &&
                at + kEndRecordBytes + le16(end, at + 20) <= tail) {
                found = at;
            }
        }
        if (!found) {
            return fail(zip::unopenable(whole));
        }
        const std::size_t at = *found;
        const std::span<const std::uint8_t> record(&end[at], kEndRecordBytes);
        const std::uint16_t disk = le16(record, 4);
        const std::uint16_t directoryDisk = le16(record, 6);
        const std::uint16_t entriesHere = le16(record, 8);
        const std::uint16_t entries = le16(record, 10);
        const std::uint32_t directoryBytes = le32(record, 12);
        const std::uint32_t directoryAt = le32(record, 16);
        if (disk != 0 || directoryDisk != 0 || entriesHere != entries) {
            return fail(zip::kSplit);
        }
        if (entries == kZip64Count || directoryBytes == kZip64Size || directoryAt == kZip64Size) {
            return fail(zip::kZip64);
        }
        // Its bounds first: what the record claims is allocated only once the file holds it.
        if (std::uint64_t{directoryAt} + directoryBytes > size_ - tail + at) {
            return fail(zip::kListDamaged);
        }
        std::vector<std::uint8_t> directory(directoryBytes);
        if (!readAt(directoryAt, directory)) {
            return fail(zip::kListDamaged);
        }
        return readDirectory(directory, entries, directoryAt);
    }

    bool next(ZipEntry& entry) override {
        if (!error_.empty() || ++current_ >= entries_.size()) {
            return false;
        }
        entry = entries_[current_].entry;
        return true;
    }

    bool read(std::vector<std::uint8_t>& bytes, std::size_t most) override {
        bytes.clear();
        if (current_ >= entries_.size()) {
            return fail("no entry to read");
        }
        const DirectoryEntry& entry = entries_[current_];
        if ((entry.flags & kEncryptedFlag) != 0) {
            return fail(zip::kEncrypted);
        }
        std::vector<std::uint8_t> header(kLocalHeaderBytes);
        // Its local header, where its data begins: missing, or data past the archive's end, is
        // damage as a CRC that does not hold is.
        if (!readAt(entry.localHeaderAt, header) || le32(header, 0) != kLocalHeaderSignature) {
            return fail(zip::kEntryDamaged);
        }
        const std::uint64_t dataAt =
            entry.localHeaderAt + kLocalHeaderBytes + le16(header, 26) + le16(header, 28);
        if (dataAt + entry.compressedBytes > size_) {
            return fail(zip::kEntryDamaged);
        }
        switch (entry.method) {
            case kStored:
                return readStored(entry, dataAt, bytes, most);
            case kDeflated:
                return inflateEntry(entry, dataAt, bytes, most);
            default:
                return fail(zip::kUnknownCompression);
        }
    }

    std::string error() const override { return error_; }

  private:
    bool fail(std::string why) {
        error_ = std::move(why);
        return false;
    }

    bool readAt(std::uint64_t offset, std::vector<std::uint8_t>& bytes) const {
        if (offset > size_ || bytes.size() > size_ - offset) {
            return false;
        }
        std::copy_n(archive_.begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(),
                    bytes.begin());
        return true;
    }

    // Every entry's local header lies before the directory that lists it.
    bool readDirectory(const std::vector<std::uint8_t>& directory, std::size_t entries,
                       std::uint64_t directoryAt) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < entries; ++i) {
            if (at + kDirectoryEntryBytes > directory.size() ||
                le32(directory, at) != kDirectoryEntrySignature) {
                return fail(zip::kListDamaged);
            }
            const std::span<const std::uint8_t> fields(&directory[at], kDirectoryEntryBytes);
            const std::size_t nameBytes = le16(fields, 28);
            const std::size_t following = nameBytes + le16(fields, 30) + le16(fields, 32);
            if (at + kDirectoryEntryBytes + following > directory.size()) {
                return fail(zip::kListDamaged);
            }
            DirectoryEntry entry;
            entry.flags = le16(fields, 8);
            const std::span<const std::uint8_t> name(&directory[at + kDirectoryEntryBytes],
                                                     nameBytes);
            const std::span<const std::uint8_t> extra(
                directory.data() + at + kDirectoryEntryBytes + nameBytes, le16(fields, 30));
            entry.entry.name = nameOf(name, extra, (entry.flags & kUtf8NameFlag) != 0);
            entry.entry.kind = kindOf(entry.entry.name, le16(fields, 4) >> 8, le32(fields, 38));
            entry.method = le16(fields, 10);
            entry.crc = le32(fields, 16);
            entry.compressedBytes = le32(fields, 20);
            entry.bytes = le32(fields, 24);
            entry.localHeaderAt = le32(fields, 42);
            if (entry.compressedBytes == kZip64Size || entry.bytes == kZip64Size ||
                entry.localHeaderAt == kZip64Size) {
                return fail(zip::kZip64);
            }
            if (entry.localHeaderAt + kLocalHeaderBytes > directoryAt) {
                return fail(zip::kListDamaged);
            }
            entries_.push_back(std::move(entry));
            at += kDirectoryEntryBytes + following;
        }
        return true;
    }

    // The whole of an entry is checked against its directory's CRC; a part read cannot be.
    bool checkWhole(const DirectoryEntry& entry, const std::vector<std::uint8_t>& bytes) {
        const auto crc = crc32(crc32(0, nullptr, 0), bytes.data(), static_cast<uInt>(bytes.size()));
        return bytes.size() == entry.bytes && crc == entry.crc ? true : fail(zip::kEntryDamaged);
    }

    bool readStored(const DirectoryEntry& entry, std::uint64_t dataAt,
                    std::vector<std::uint8_t>& bytes, std::size_t most) {
        bytes.resize(std::min<std::size_t>(most, entry.bytes));
        if (entry.compressedBytes != entry.bytes || !readAt(dataAt, bytes)) {
            return fail(zip::kEntryDamaged);
        }
        return bytes.size() < entry.bytes || checkWhole(entry, bytes);
    }

    // An entry larger than `most` by its directory is read to `most` bytes; any other is read
    // whole, with room for one byte more than its directory says, so that an entry that unpacks
    // to more than that is caught without unpacking it all.
    bool inflateEntry(const DirectoryEntry& entry, std::uint64_t dataAt,
                      std::vector<std::uint8_t>& bytes, std::size_t most) {
        z_stream stream{};
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {  // raw deflate: zip has no zlib header
            return fail("zlib could not start");
        }
        struct End {
            z_stream& stream;
            ~End() { inflateEnd(&stream); }
        } end{stream};
        const bool part = entry.bytes > most;
        bytes.resize(part ? most : std::size_t{entry.bytes} + 1);
        stream.next_out = bytes.data();
        stream.avail_out = static_cast<uInt>(bytes.size());
        std::vector<std::uint8_t> input;
        std::uint64_t unread = entry.compressedBytes;
        std::uint64_t at = dataAt;
        int status = Z_OK;
        while (status != Z_STREAM_END && stream.avail_out > 0) {
            if (stream.avail_in == 0) {
                if (unread == 0) {
                    return fail(zip::kEntryDamaged);  // its data ends early
                }
                input.resize(
                    static_cast<std::size_t>(std::min<std::uint64_t>(unread, kInputChunkBytes)));
                if (!readAt(at, input)) {
                    return fail(zip::kEntryDamaged);
                }
                at += input.size();
                unread -= input.size();
                stream.next_in = input.data();
                stream.avail_in = static_cast<uInt>(input.size());
            }
            status = inflate(&stream, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END) {
                return fail(zip::kEntryDamaged);  // its data does not inflate
            }
        }
        if (status == Z_STREAM_END) {
            bytes.resize(stream.total_out);
            return checkWhole(entry, bytes);
        }
        if (part) {
            return true;
        }
        return fail(zip::kEntryDamaged);  // it unpacks to more than its directory says
    }

    std::span<const std::uint8_t> archive_;
    std::uint64_t size_ = 0;
    std::vector<DirectoryEntry> entries_;
    std::size_t current_ = static_cast<std::size_t>(-1);
    std::string error_;
};

}  // namespace

std::unique_ptr<ZipArchive> openZipWithZlib(std::span<const std::uint8_t> bytes,
                                            std::string& error) {
    auto zip = std::make_unique<ZlibZip>(bytes);
    if (!zip->open()) {
        error = zip->error();
        return nullptr;
    }
    return zip;
}

}  // namespace halvenmark::catalogue
