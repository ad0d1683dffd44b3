// The zip reader of systems that have libarchive.
#include <archive.h>
#include <archive_entry.h>

#include <locale.h>

#include <cstring>
#include <string_view>

#include "catalogue/pack/ZipArchive.h"
#include "catalogue/pack/ZipNames.h"

namespace halvenmark::catalogue {

namespace {

// libarchive hands names out in the locale's character set, and refuses one that does not convert
// to it: the program may run in the "C" locale, whose ASCII holds no "ä". While it reads, this
// thread's character set is UTF-8, the names' own in the program; nothing else of the process
// changes.
class Utf8Names {
  public:
    Utf8Names() : before_(utf8() != nullptr ? uselocale(utf8()) : nullptr) {}
    ~Utf8Names() {
        if (before_ != nullptr) {
            uselocale(before_);
        }
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

  private:
    static locale_t utf8() {
        static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        return locale;
    }
    locale_t before_;
};

class LibarchiveZip : public ZipArchive {
  public:
    // Through the central directory, as the program's own reader reads a zip: an archive cut short
    // (a download still running) is refused by both.
    // Names not flagged UTF-8 are in the zip format's own code page, as the program's own reader
    // takes them.
    LibarchiveZip() {
        const Utf8Names names;  // the conversions it sets up now are to UTF-8
        handle_ = archive_read_new();
        archive_read_support_format_zip_seekable(handle_);
        archive_read_set_options(handle_, "zip:hdrcharset=CP437");
    }
    ~LibarchiveZip() override { archive_read_free(handle_); }
    LibarchiveZip(const LibarchiveZip&) = delete;
    LibarchiveZip& operator=(const LibarchiveZip&) = delete;

    bool open(std::span<const std::uint8_t> bytes) {
        const Utf8Names names;
        if (archive_read_open_memory(handle_, bytes.data(), bytes.size()) != ARCHIVE_OK) {
            error_ = zip::unopenable(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            return false;
        }
        return true;
    }

    bool next(ZipEntry& entry) override {
        const Utf8Names names;
        archive_entry* header = nullptr;
        const int status = archive_read_next_header(handle_, &header);
        if (status == ARCHIVE_EOF) {
            return false;
        }
        if (status != ARCHIVE_OK) {
            error_ = zip::kListDamaged;
            return false;
        }
        header_ = header;
        const char* name = archive_entry_pathname_utf8(header);
        entry.name = zip::entryName(name != nullptr ? name : "", true);
        const auto type = archive_entry_filetype(header);
        if (archive_entry_hardlink(header) != nullptr || type == AE_IFLNK) {
            entry.kind = ZipEntryKind::Link;
        } else if (type == AE_IFDIR || (!entry.name.empty() && entry.name.back() == '/')) {
            entry.kind = ZipEntryKind::Folder;
        } else if (type == AE_IFREG) {
            entry.kind = ZipEntryKind::File;
        } else {
            entry.kind = ZipEntryKind::Other;
        }
        return true;
    }

    bool read(std::vector<std::uint8_t>& bytes, std::size_t most) override {
        const Utf8Names names;
        bytes.resize(most);
        std::size_t filled = 0;
        la_ssize_t got = 0;
        while (filled < most &&
               (got = archive_read_data(handle_, bytes.data() + filled, most - filled)) > 0) {
            filled += static_cast<std::size_t>(got);
        }
        bytes.resize(filled);
        if (got < 0) {
            const char* why = archive_error_string(handle_);
            error_ = header_ != nullptr && archive_entry_is_encrypted(header_) ? zip::kEncrypted
                     : why != nullptr && std::strstr(why, "compression method") != nullptr
                         ? zip::kUnknownCompression
                         : zip::kEntryDamaged;
            return false;
        }
        return true;
    }

    std::string error() const override { return error_; }

  private:
    archive* handle_ = nullptr;
    archive_entry* header_ = nullptr;  // the entry `next` gave last
    std::string error_;
};

}  // namespace

std::unique_ptr<ZipArchive> openZipWithLibarchive(std::span<const std::uint8_t> bytes,
                                                  std::string& error) {
    auto zip = std::make_unique<LibarchiveZip>();
    if (!zip->open(bytes)) {
        error = zip->error();
        return nullptr;
    }
    return zip;
}

}  // namespace halvenmark::catalogue
