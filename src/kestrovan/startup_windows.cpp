// Launch at logon on Windows: one REG_SZ value under the per-user Run key.
// The key is opened, never created (QSettings would create it and hide errors).
#include "kestrovan/startup.h"

#include <system_error>

#include <windows.h>

namespace kestrovan {
namespace {

// Switches launch at logon by setting or deleting one value under the user's Run key, and reports
// it by querying that value. Each call opens the key through a short-lived Key with just the
// access right it needs. Failures leave as std::system_error with the Windows error code, while a
// missing value is a normal result when deleting or querying.
constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

[[noreturn]] void throw_reg(LSTATUS status, const char* what) {
    throw std::system_error(static_cast<int>(status), std::system_category(), what);
}

// Owns one open registry handle. The constructor does not throw but keeps the status, so the query
// can read a missing key as "off" while the setter raises. Copying is barred because two owners
// would close the same handle.
class Key final {
public:
    explicit Key(REGSAM access) {
        const LSTATUS s = RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, access, &_key);
        if (s != ERROR_SUCCESS) {
            _key = nullptr;
            _status = s;
        }
    }
    ~Key() {
        if (_key) RegCloseKey(_key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return _key; }
    LSTATUS status() const { return _status; }

private:
    HKEY _key = nullptr;
    LSTATUS _status = ERROR_SUCCESS;
};

std::wstring wide(const QString& s) { return s.toStdWString(); }

}  // namespace

// Nothing needs escaping, since a Windows file name cannot hold a double quote.
QString _desktop_exec_quote(const QString& path) { return QLatin1Char('"') + path + QLatin1Char('"'); }

QString _launch_command() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        // A return equal to the buffer size means the path was cut off, so the buffer doubles
        // (260, 520, 1040) until the length is smaller than it.
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) throw_reg(static_cast<LSTATUS>(GetLastError()), "GetModuleFileNameW");
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(buf.size() * 2);
    }
    return QLatin1Char('"') + QString::fromStdWString(buf) + QLatin1Char('"');
}

void set_launch_at_startup(bool enabled, const LaunchOptions& options) {
    const Key key(KEY_SET_VALUE);
    if (!key.get()) throw_reg(key.status(), "RegOpenKeyExW");
    const std::wstring name = wide(options.value_name);
    if (enabled) {
        const QString command =
            options.command && !options.command->isEmpty() ? *options.command : _launch_command();
        const std::wstring data = wide(command);
        // The size is in bytes and includes the terminator: a command of 10 characters gives (10 +
        // 1) * 2 = 22.
        const LSTATUS s = RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                         static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
        if (s != ERROR_SUCCESS) throw_reg(s, "RegSetValueExW");
        return;
    }
    const LSTATUS s = RegDeleteValueW(key.get(), name.c_str());
    if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND) throw_reg(s, "RegDeleteValueW");
}

bool is_launch_at_startup(const QString& value_name) {
    const Key key(KEY_QUERY_VALUE);
    if (!key.get()) {
        if (key.status() == ERROR_FILE_NOT_FOUND) return false;
        throw_reg(key.status(), "RegOpenKeyExW");
    }
    // With no output buffers this only asks whether the value exists; its type and data are not
    // looked at.
    const LSTATUS s = RegQueryValueExW(key.get(), wide(value_name).c_str(), nullptr, nullptr, nullptr, nullptr);
    if (s == ERROR_SUCCESS) return true;
    if (s == ERROR_FILE_NOT_FOUND) return false;
    throw_reg(s, "RegQueryValueExW");
}

}  // namespace kestrovan
