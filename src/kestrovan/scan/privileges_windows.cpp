// Windows: IsUserAnAdmin from shell32; the capture driver by its registry keys.
#include <windows.h>

#include "kestrovan/scan/privileges.h"

namespace kestrovan::scan {

bool is_admin() {
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (!shell) return false;
    using Fn = BOOL(WINAPI*)();
    // Through the generic function type: the export's real type is not FARPROC's.
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(shell, "IsUserAnAdmin")));
    const bool admin = fn && fn() != 0;
    FreeLibrary(shell);
    return admin;
}

bool has_npcap() {
    const wchar_t* keys[] = {L"SOFTWARE\\Npcap", L"SOFTWARE\\WOW6432Node\\Npcap", L"SOFTWARE\\WinPcap"};
    for (const wchar_t* key : keys) {
        HKEY h = nullptr;
        const LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h);
        if (rc == ERROR_SUCCESS) {
            RegCloseKey(h);
            return true;
        }
        if (rc != ERROR_FILE_NOT_FOUND) return false;  // denied or unavailable: stop here
    }
    return false;
}

namespace detail {
bool can_load_any(const char* const* names, int count) {
    for (int i = 0; i < count; ++i) {
        if (HMODULE m = LoadLibraryA(names[i])) {
            FreeLibrary(m);
            return true;
        }
    }
    return false;
}
}  // namespace detail

}  // namespace kestrovan::scan
