// The named markers that tell the installer and uninstaller a copy of the
// program runs. They are no single-instance lock: every copy holds them.
//
// Threads: the main thread, before the application object exists.
#pragma once

#include <cstdint>
#include <vector>

#include <QString>
#include <QStringList>

namespace kestrovan {

// The local name and the same name in the global namespace.
inline const QStringList APP_MUTEX_NAMES = {QStringLiteral("KestrovanAppMutex"),
                                            QStringLiteral("Global\\KestrovanAppMutex")};

// The handles obtained, kept for the life of the process and never closed.
std::vector<std::intptr_t>& APP_MUTEX_HANDLES();

// Claims every marker of APP_MUTEX_NAMES, each on its own; never fails.
void _claim_app_mutex() noexcept;

namespace platform {

// Linux: each name is a file "KestrovanAppMutex.lock" held with a shared
// flock. The local one lies in $XDG_RUNTIME_DIR/Kestrovan (else the user data
// folder), the global one in the system temporary folder; in the order of
// APP_MUTEX_NAMES. Unknown folders are left out.
QStringList app_mutex_paths();

// Opens `path` without following a link or blocking on a FIFO (another user's
// file read-only), accepts a regular file only and takes the shared lock.
// Returns the descriptor, or -1.
std::intptr_t claim_app_marker(const QString& path) noexcept;

// The installer's test: true when an exclusive lock of `path` is refused,
// that is while a copy of the program holds the marker.
bool app_marker_held(const QString& path) noexcept;

}  // namespace platform

}  // namespace kestrovan
