// Windows: %LOCALAPPDATA%, else %USERPROFILE% (or %HOMEDRIVE%%HOMEPATH%) plus
// AppData\Local; the data folder beside the module file.
#include <windows.h>

#include <cstdlib>

#include "kestrovan/paths.h"

namespace kestrovan {
namespace {

QString env_text(const wchar_t* name) {
    const wchar_t* v = _wgetenv(name);
    return v ? QString::fromWCharArray(v) : QString();
}

QString win_join(const QString& base, const QString& name) {
    // Either kind of separator at the end of the base is accepted, and an empty base yields the
    // name alone.
    if (base.isEmpty() || base.endsWith(QLatin1Char('\\')) || base.endsWith(QLatin1Char('/'))) return base + name;
    return base + QLatin1Char('\\') + name;
}

}  // namespace

QString user_data_dir(const QString& app_name) {
    QString base = env_text(L"LOCALAPPDATA");
    if (base.isEmpty()) {
        QString home = env_text(L"USERPROFILE");
        if (home.isEmpty()) {
            // Only a missing HOMEPATH raises; HOMEDRIVE may be unset and then adds nothing. The
            // two are concatenated directly, as in "C:" plus "\Users\me".
            if (!_wgetenv(L"HOMEPATH")) throw std::runtime_error("Cannot determine the home folder");
            home = env_text(L"HOMEDRIVE") + env_text(L"HOMEPATH");
        }
        base = win_join(win_join(home, QStringLiteral("AppData")), QStringLiteral("Local"));
    }
    return win_join(base, app_name);
}

QString executable_dir() {
    // Large enough for the longest path Windows supports, so no retry with a bigger buffer is
    // needed.
    wchar_t buf[32768];
    DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
    // On failure n is 0 and the text is empty; lastIndexOf then gives -1, and left(0) returns an
    // empty string.
    QString exe = QString::fromWCharArray(buf, static_cast<int>(n));
    return exe.left(exe.lastIndexOf(QLatin1Char('\\')) + 1);
}

}  // namespace kestrovan
