// Windows file-system steps of the profile database (not built on Linux).
// The per-user folder under %LOCALAPPDATA% is private by its inherited ACL, so
// folders and files are created with default security; MoveFileExW without
// MOVEFILE_REPLACE_EXISTING never replaces; sharing violations show another
// process holding the file.
#include <system_error>

#include <windows.h>

#include "kestrovan/storage/db_platform.h"

namespace kestrovan::storage::platform {

namespace {
// Creates folders and files, moves a file and probes whether one is in use, all through
// wide-character Win32 calls. Each path arrives as UTF-8 and is converted by wide() right before
// the call that takes it. A failure that a function does not turn into a false result goes through
// raise_last(), which wraps the thread's last error in std::system_error. A handle opened by a
// probe is closed before the function returns.
std::wstring wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}
[[noreturn]] void raise_last(const std::string& what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}
}  // namespace

void make_private_dirs(const std::string& dir) {
    const auto slash = dir.find_last_of("/\\");
    if (GetFileAttributesW(wide(dir).c_str()) != INVALID_FILE_ATTRIBUTES) return;
    // Parents come first, because CreateDirectoryW makes only the last component. The test for an
    // index above 2 ends the climb at a drive root: "C:\a\b" has its last separator at 4 and
    // recurses with "C:\a", whose separator at 2 stops it.
    if (slash != std::string::npos && slash > 2) make_private_dirs(dir.substr(0, slash));
    // An existing folder counts as success, since it may have appeared after the check above.
    if (!CreateDirectoryW(wide(dir).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        raise_last("Cannot create folder '" + dir + "'");
}

void create_private_file(const std::string& file) {
    HANDLE h = CreateFileW(wide(file).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) raise_last("Cannot open '" + file + "'");
    CloseHandle(h);
}

bool can_read_write(const std::string& file) {
    HANDLE h = CreateFileW(wide(file).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;  // held, not forbidden
    CloseHandle(h);
    return true;
}

bool rename_no_replace(const std::string& from, const std::string& to) {
    // Flags of 0 also leave out MOVEFILE_COPY_ALLOWED, so moving a file to another volume fails
    // and raises instead of becoming a copy and a delete.
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), 0)) return true;
    if (GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS) return false;
    raise_last("Cannot rename '" + from + "' to '" + to + "'");
}

bool locked_by_other_process(const std::string& file) {
    HANDLE h = CreateFileW(wide(file).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(h);
    return false;
}

long process_id() { return static_cast<long>(GetCurrentProcessId()); }

}  // namespace kestrovan::storage::platform
