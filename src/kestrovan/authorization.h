// The scan-authorization gate: the interface the scan pipeline consults before
// any probe, and a flag-file provider for headless use of the engine.
#pragma once

#include <optional>
#include <stdexcept>

#include <QString>

namespace kestrovan {

// A scan was attempted before the user acknowledged authorization.
class ScanNotAuthorizedError : public std::runtime_error {
public:
    explicit ScanNotAuthorizedError(const QString& what) : std::runtime_error(what.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// The text `run_scan` raises ScanNotAuthorizedError with.
inline constexpr const char* SCAN_BLOCKED_TEXT =
    "Scan blocked: you must acknowledge that you are authorized to scan this network before scanning.";

// Called from the scan thread (is_authorized) and the GUI thread (both):
// implementations must be safe to call from either.
class AuthorizationProvider {
public:
    virtual ~AuthorizationProvider() = default;
    // True once the acknowledgment has been recorded and persisted.
    virtual bool is_authorized() = 0;
    // Records the acknowledgment durably.
    virtual void record_acknowledgment() = 0;
};

// Keeps the acknowledgment as a flag file holding "acknowledged". Stateless
// besides its path; no lock, every call works on the file.
class FileAuthorizationProvider final : public AuthorizationProvider {
public:
    // Absent path: user_data_dir() + "/scan_authorization.flag". Touches nothing.
    explicit FileAuthorizationProvider(std::optional<QString> path = std::nullopt);

    // Reads the file on every call; false on any read failure. Content that is
    // not valid UTF-8 raises ValueError.
    bool is_authorized() override;
    // Creates the folder with its parents and writes the token, replacing the
    // file. Raises std::system_error (or std::filesystem::filesystem_error).
    void record_acknowledgment() override;

    const QString& path() const { return _path; }

private:
    QString _path;
};

}  // namespace kestrovan
