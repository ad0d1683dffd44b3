#include "catalogue/pack/ZipNames.h"

#include <algorithm>
#include <array>

#include "catalogue/Utf16Text.h"

#ifdef _WIN32
#include <windef.h>
// The code page conversion alone.
#include <stringapiset.h>
#include <winnls.h>
#endif

namespace halvenmark::catalogue::zip {

namespace {

#ifndef _WIN32
// Code page 437, the zip format's own for names not flagged UTF-8: its upper half.
constexpr std::array<char16_t, 128> kCodePage437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
#endif

#ifdef _WIN32
// The zip format's own code page for names not flagged UTF-8.
constexpr UINT kZipsOwnCodePage = 437;

// The OEM code page of the system's own locale, which Windows writes zip names in: not the
// process's, which the window program's manifest makes UTF-8 (and any name would then come out
// with "?" for each letter beyond ASCII).
UINT systemOemCodePage() {
    DWORD page = 0;
    if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTCODEPAGE | LOCALE_RETURN_NUMBER,
                       reinterpret_cast<LPWSTR>(&page), sizeof page / sizeof(wchar_t)) == 0 ||
        page == 0 || page == CP_UTF8) {
        return kZipsOwnCodePage;
    }
    return page;
}
#endif

// A name in the code page of the system that made the archive, in UTF-8.
std::string fromCodePage(std::string_view raw) {
    if (std::all_of(raw.begin(), raw.end(), [](char c) { return (c & 0x80) == 0; })) {
        return std::string(raw);
    }
#ifdef _WIN32
    const UINT page = systemOemCodePage();
    const int length =
        MultiByteToWideChar(page, 0, raw.data(), static_cast<int>(raw.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(page, 0, raw.data(), static_cast<int>(raw.size()), wide.data(), length);
    return utf8FromWide(wide);
#else
    std::u16string text;
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        text.push_back(byte < 0x80 ? char16_t{byte} : kCodePage437[byte - 0x80]);
    }
    return utf8FromUtf16(text);
#endif
}

}  // namespace

std::string entryName(std::string_view raw, bool flaggedUtf8) {
    std::string name = flaggedUtf8 ? std::string(raw) : fromCodePage(raw);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

const char* unopenable(std::string_view bytes) {
    return bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == 'K' ? kListDamaged : kNotAZip;
}

}  // namespace halvenmark::catalogue::zip
