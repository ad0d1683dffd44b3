// Writes what a stand-in for the maker's updater program is built from: the test product images
// and the store's pictures as resource files, a resource script that files them as the maker's
// program does ("JPG" resources and bitmaps by the store's ids, a version resource), and a
// program that does nothing. MinGW-w64's windres and linker make the programs from them.
//   make-program-resources OUT_DIR
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/resources/Placeholders.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kVersionInfo = R"(
1 VERSIONINFO
FILEVERSION 3,1,0,7
PRODUCTVERSION 3,1,0,7
FILEOS 0x4
FILETYPE 0x1
BEGIN
    BLOCK "StringFileInfo"
    BEGIN
        BLOCK "040904B0"
        BEGIN
            VALUE "CompanyName", "Halvenmark test fixtures"
            VALUE "FileDescription", "Stand-in for the maker's updater, for tests"
            VALUE "FileVersion", "3, 1, 0, 7"
            VALUE "ProductName", "Halvenmark Test Updater"
        END
    END
    BLOCK "VarFileInfo"
    BEGIN
        VALUE "Translation", 0x409, 1200
    END
END
)";

constexpr const char* kProgram = "int main(void) { return 0; }\n";

bool write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make-program-resources OUT_DIR\n";
        return 2;
    }
    const fs::path out = argv[1];
    std::string script = "LANGUAGE 9, 1\n";
    for (const auto& file :
         halvenmark::tools::makeImageSet(halvenmark::tools::kTestProductMarking)) {
        if (!write(out / file.relativePath, std::string(file.bytes.begin(), file.bytes.end()))) {
            std::cerr << "cannot write " << (out / file.relativePath) << '\n';
            return 1;
        }
        script += std::to_string(file.id) +
                  (file.type == halvenmark::ResourceType::Jpg ? " JPG \"" : " BITMAP \"") +
                  file.relativePath + "\"\n";
    }
    script += kVersionInfo;
    return write(out / "updater.rc", script) && write(out / "main.c", kProgram) ? 0 : 1;
}
