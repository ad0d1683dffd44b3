/*
 * Writes zip archives through libarchive's streaming writer: `writeZip` opens the file, adds each
 * entry in the given order (a regular file with its bytes, or a symbolic link to its target), then
 * closes and frees the writer whatever happened. `writePackZip` turns a pack into that list, with
 * the manifest text first and each file under its resource path, and hands it to `writeZip`.
 */
#include "catalogue/pack/PackZipWriter.h"

#include <archive.h>
#include <archive_entry.h>

#include "catalogue/StoreLayout.h"
#include "catalogue/Utf8Path.h"

namespace halvenmark::catalogue {

namespace {

// The time every entry carries, so that the same pack makes the same archive.
constexpr time_t kEntryTime = 315532800;  // 1980-01-01, the earliest a zip can record

}  // namespace

bool writeZip(const std::filesystem::path& zip, const std::vector<ZipEntryToWrite>& entries,
              std::string& error) {
    archive* out = archive_write_new();
    archive_write_set_format_zip(out);
    // When the file cannot be opened, `written` is already false, so the loop adds nothing but the
    // writer is still closed and freed below.
    bool written = archive_write_open_filename(out, utf8Of(zip).c_str()) == ARCHIVE_OK;
    for (const ZipEntryToWrite& file : entries) {
        if (!written)
            break;
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, file.name.c_str());
        archive_entry_set_mtime(entry, kEntryTime, 0);
        // An empty `linkTarget` makes a regular file; any other value makes a link, whose `bytes`
        // are expected to be empty.
        if (file.linkTarget.empty()) {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, static_cast<la_int64_t>(file.bytes.size()));
        } else {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, file.linkTarget.c_str());
        }
        // The header goes first, then the data in a single call, which counts as written only if
        // it takes every byte; an empty file skips the data call.
        written =
            archive_write_header(out, entry) == ARCHIVE_OK &&
            (file.bytes.empty() || archive_write_data(out, file.bytes.data(), file.bytes.size()) ==
                                       static_cast<la_ssize_t>(file.bytes.size()));
        archive_entry_free(entry);
    }
    // Close is called before `written` is read, so it runs even after a failure and the writer is
    // always finished before being freed.
    written = archive_write_close(out) == ARCHIVE_OK && written;
    if (!written) {
        const char* reason = archive_error_string(out);
        // libarchive's own message is kept when it has one; otherwise a fixed message fills
        // `error`.
        error = reason != nullptr ? reason : "cannot write the archive";
    }
    archive_write_free(out);
    return written;
}

bool writePackZip(const FirmwarePack& pack, const std::filesystem::path& zip, std::string& error) {
    const std::string manifest = packManifestText(pack);
    std::vector<ZipEntryToWrite> entries{
        {kPackManifestName, {manifest.begin(), manifest.end()}, {}}};
    for (const PackFile& file : pack.files) {
        entries.push_back({resourcePath(file.type, file.id), file.bytes, {}});
    }
    return writeZip(zip, entries, error);
}

}  // namespace halvenmark::catalogue
