// Marker files with shared flocks. QLockFile would not do: it is exclusive,
// and a second copy must hold the markers too.
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "kestrovan/app_mutex.h"
#include "kestrovan/paths.h"

namespace kestrovan::platform {

namespace {

const QString MARKER_FILE = QStringLiteral("KestrovanAppMutex.lock");
// O_CLOEXEC matters for the lock too: a flock belongs to the open file description, so a child
// program inheriting the descriptor would keep the marker held after this process ends.
constexpr int OPEN_FLAGS = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

// An unset or relative value gives an empty text, so XDG_RUNTIME_DIR=run/me falls back to the user
// data folder.
QString env_path(const char* name) {
    const char* v = std::getenv(name);
    const QString text = v ? QFile::decodeName(v) : QString();
    return text.startsWith(QLatin1Char('/')) ? text : QString();
}

// With `create` false the first open is skipped, so merely testing a marker never creates its
// file.
int open_marker(const QString& path, bool create) {
    const QByteArray native = QFile::encodeName(path);
    int fd = create ? ::open(native.constData(), O_RDWR | O_CREAT | OPEN_FLAGS, 0644) : -1;
    // Another user's file in a sticky folder: read-only, and without O_CREAT,
    // which the kernel refuses there even for an existing file.
    if (fd < 0 && (!create || errno == EACCES || errno == EPERM)) fd = ::open(native.constData(), O_RDONLY | OPEN_FLAGS);
    if (fd < 0) return -1;
    // The check is made on the open descriptor, not the path, so the file examined is the one that
    // gets locked.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

QStringList app_mutex_paths() {
    QStringList paths;
    QString local = env_path("XDG_RUNTIME_DIR");
    if (!local.isEmpty()) {
        local = join_path(local, QStringLiteral("Kestrovan"));
        ::mkdir(QFile::encodeName(local).constData(), 0700);
    } else {
        try {
            local = user_data_dir();
            QDir().mkpath(local);
        } catch (const std::exception&) {
            local.clear();
        }
    }
    if (!local.isEmpty()) paths << join_path(local, MARKER_FILE);
    // The error_code form does not throw for a missing temporary folder; only the global path is
    // then left out.
    std::error_code ec;
    const auto tmp = std::filesystem::temp_directory_path(ec);
    if (!ec) paths << join_path(QFile::decodeName(tmp.c_str()), MARKER_FILE);
    return paths;
}

std::intptr_t claim_app_marker(const QString& path) noexcept {
    const int fd = open_marker(path, true);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    // The descriptor must stay open, since closing it drops the lock.
    return fd;
}

bool app_marker_held(const QString& path) noexcept {
    const int fd = open_marker(path, false);
    if (fd < 0) return false;
    // Only EWOULDBLOCK means a conflicting lock; any other failure counts as not held. If the
    // exclusive lock is granted, the close below gives it back.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

}  // namespace kestrovan::platform
