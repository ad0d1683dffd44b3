// A library named as FTDI's that says it was loaded: the tests plant it in the current folder,
// where no library of the program's may come from, and look for what it leaves there.
#include <windows.h>

#include <cstdio>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        if (std::FILE* said = std::fopen("planted-library-was-loaded", "w")) {
            std::fputs("loaded\n", said);
            std::fclose(said);
        }
    }
    return TRUE;
}
