// Windows: the build number from RtlGetVersion (not subject to the manifest
// shims of GetVersionEx) and the user's default locale name.
#include <windows.h>

#include "kestrovan/telemetry/environment.h"

namespace kestrovan::telemetry::platform {

std::optional<long> windows_build() {
    using RtlGetVersionFn = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return std::nullopt;
    // Through the generic function type: the export's real type is not FARPROC's.
    const auto fn =
        reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "RtlGetVersion")));
    if (!fn) return std::nullopt;
    RTL_OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (fn(&info) != 0) return std::nullopt;
    return static_cast<long>(info.dwBuildNumber);
}

std::optional<QString> user_locale_name() {
    wchar_t buf[LOCALE_NAME_CHARS] = {};
    if (::GetUserDefaultLocaleName(buf, LOCALE_NAME_CHARS) == 0) return std::nullopt;
    const QString name = QString::fromWCharArray(buf);
    if (name.isEmpty()) return std::nullopt;
    return name;
}

}  // namespace kestrovan::telemetry::platform
