#pragma once

#include <string>
#include <string_view>

// What a zip archive's entries are named, and why one cannot be read, in the same words whichever
// reader read it.
namespace halvenmark::catalogue::zip {

// An entry's name as the pack reader takes it: UTF-8, with '/' between folders. A name the archive
// flags as UTF-8 is taken as it is; any other is in the code page of the system that made the
// archive (on Windows the OEM code page of the system's locale, whatever the program's own code
// page is; the zip format's own, 437, elsewhere). The folders
// that Windows PowerShell 5.1 separates with '\' are separated with '/'.
std::string entryName(std::string_view raw, bool flaggedUtf8);

// Why an archive or an entry cannot be read: the entry's name is added by the caller, once.
constexpr const char* kNotAZip = "not a zip archive";
constexpr const char* kListDamaged =
    "damaged: its list of files cannot be read (a download cut short?)";
constexpr const char* kEntryDamaged = "damaged: it does not unpack to what the archive lists";
constexpr const char* kEncrypted = "encrypted, which the updater cannot read";
constexpr const char* kUnknownCompression = "compressed in a way the updater cannot read";
constexpr const char* kSplit = "an archive split over several files";
constexpr const char* kZip64 = "a ZIP64 archive, larger than any firmware pack";

// Why `bytes` cannot be opened as a zip: what starts as one is a damaged one.
const char* unopenable(std::string_view bytes);

}  // namespace halvenmark::catalogue::zip
