// Named mutexes on Windows (not built on Linux).
#include <windows.h>

#include "kestrovan/app_mutex.h"

namespace kestrovan::platform {

QStringList app_mutex_paths() { return APP_MUTEX_NAMES; }

std::intptr_t claim_app_marker(const QString& name) noexcept {
    // "Already exists" is not examined: a second copy holds the same mutex.
    HANDLE h = CreateMutexW(nullptr, FALSE, reinterpret_cast<const wchar_t*>(name.utf16()));
    return h ? reinterpret_cast<std::intptr_t>(h) : -1;
}

bool app_marker_held(const QString& name) noexcept {
    HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, reinterpret_cast<const wchar_t*>(name.utf16()));
    if (!h) return false;
    CloseHandle(h);
    return true;
}

}  // namespace kestrovan::platform
