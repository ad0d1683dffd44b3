// The zip reader of systems that have libarchive.
#include <archive.h>
#include <archive_entry.h>

#include "catalogue/pack/ZipArchive.h"

namespace halvenmark::catalogue {

namespace {

class LibarchiveZip : public ZipArchive {
  public:
    // Through the central directory, as the program's own reader reads a zip: an archive cut short
    // (a download still running) is refused by both.
    LibarchiveZip() { archive_read_support_format_zip_seekable(handle_); }
    ~LibarchiveZip() override { archive_read_free(handle_); }
    LibarchiveZip(const LibarchiveZip&) = delete;
    LibarchiveZip& operator=(const LibarchiveZip&) = delete;

    bool open(std::span<const std::uint8_t> bytes) {
        if (archive_read_open_memory(handle_, bytes.data(), bytes.size()) != ARCHIVE_OK) {
            keepError();
            return false;
        }
        return true;
    }

    bool next(ZipEntry& entry) override {
        archive_entry* header = nullptr;
        const int status = archive_read_next_header(handle_, &header);
        if (status == ARCHIVE_EOF) {
            return false;
        }
        if (status != ARCHIVE_OK) {
            keepError();
            return false;
        }
        const char* name = archive_entry_pathname(header);
        entry.name = name != nullptr ? name : "";
        const auto type = archive_entry_filetype(header);
        if (archive_entry_hardlink(header) != nullptr || type == AE_IFLNK) {
            entry.kind = ZipEntryKind::Link;
        } else if (type == AE_IFDIR) {
            entry.kind = ZipEntryKind::Folder;
        } else if (type == AE_IFREG) {
            entry.kind = ZipEntryKind::File;
        } else {
            entry.kind = ZipEntryKind::Other;
        }
        return true;
    }

    bool read(std::vector<std::uint8_t>& bytes, std::size_t most) override {
        bytes.resize(most);
        std::size_t filled = 0;
        la_ssize_t got = 0;
        while (filled < most &&
               (got = archive_read_data(handle_, bytes.data() + filled, most - filled)) > 0) {
            filled += static_cast<std::size_t>(got);
        }
        bytes.resize(filled);
        if (got < 0) {
            keepError();
            return false;
        }
        return true;
    }

    std::string error() const override { return error_; }

  private:
    void keepError() {
        const char* text = archive_error_string(handle_);
        error_ = text != nullptr ? text : "not a readable zip archive";
    }

    archive* handle_ = archive_read_new();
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
