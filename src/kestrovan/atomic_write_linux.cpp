// Atomic file replacement on Linux: O_EXCL temporary file, fsync, rename,
// fsync of the folder.
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kestrovan/atomic_write.h"

namespace kestrovan::platform {

namespace fs = std::filesystem;

namespace {

std::atomic<unsigned> g_counter{0};

[[noreturn]] void raise(int err, const std::string& path) {
    throw fs::filesystem_error("Cannot write file", fs::path(path), std::error_code(err, std::system_category()));
}

}  // namespace

void write_file_replacing(const std::string& path, const QByteArray& bytes) {
    const fs::path target(path);
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    const std::string name = target.filename().string();
    if (name.empty()) raise(EISDIR, path);

    std::string tmp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        tmp = (dir / ("." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(g_counter++))).string();
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt > 100)) raise(errno, path);
    }

    const auto fail = [&](int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        raise(err, path);
    };

    // Overwriting keeps the existing file's permissions.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);

    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        data += n;
        left -= n;
    }
    if (::fsync(fd) != 0) fail(errno);
    const int rc = ::close(fd);
    fd = -1;
    if (rc != 0) fail(errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) fail(errno);

    // The new name lives in the folder: until the folder is on disk, a power
    // cut can bring back the old file or none.
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) raise(errno, path);
    int err = 0;
    while (::fsync(dir_fd) != 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
    }
    ::close(dir_fd);
    if (err) raise(err, path);
}

}  // namespace kestrovan::platform
