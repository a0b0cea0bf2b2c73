// Atomic file replacement on Windows (not built on Linux): a temporary file
// beside the target, FlushFileBuffers, then ReplaceFileW / MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH; the temporary file is
// deleted on any failure.
#include <filesystem>

#include <windows.h>

#include "kestrovan/atomic_write.h"

namespace kestrovan::platform {

void write_file_replacing(const std::string& path, const QByteArray& bytes) {
    namespace fs = std::filesystem;
    const fs::path target = fs::u8path(path);
    const fs::path tmp = target.parent_path() / (L"." + target.filename().wstring() + L".tmp");
    HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    const auto fail = [&](DWORD err) {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        DeleteFileW(tmp.c_str());
        throw fs::filesystem_error("Cannot write file", target, std::error_code(static_cast<int>(err), std::system_category()));
    };
    if (h == INVALID_HANDLE_VALUE) fail(GetLastError());
    DWORD written = 0;
    if (!WriteFile(h, bytes.constData(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != static_cast<DWORD>(bytes.size()) || !FlushFileBuffers(h))
        fail(GetLastError());
    CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
    if (!MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail(GetLastError());
}

}  // namespace kestrovan::platform
