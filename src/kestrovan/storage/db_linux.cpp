// Linux file-system steps of the profile database: private folders and files
// (0700/0600, as the per-user folder is on Windows), rename without replace,
// and detection of another process's lock.
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kestrovan/storage/db_platform.h"

namespace kestrovan::storage::platform {

namespace {

[[noreturn]] void raise_errno(int err, const std::string& what) {
    throw std::system_error(err, std::system_category(), what);
}

bool is_dir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void make_private_dirs(const std::string& dir) {
    if (dir.empty() || is_dir(dir)) return;
    std::string trimmed = dir;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.find_last_of('/');
    if (slash != std::string::npos && slash > 0) make_private_dirs(trimmed.substr(0, slash));
    if (::mkdir(trimmed.c_str(), 0700) != 0) {
        const int err = errno;
        if (err == EEXIST && is_dir(trimmed)) return;
        raise_errno(err, "Cannot create folder '" + trimmed + "'");
    }
}

void create_private_file(const std::string& file) {
    // Never open an existing file here: closing any descriptor of it would
    // drop the POSIX locks that this process's open connections hold on it.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    if (errno != EEXIST) raise_errno(errno, "Cannot open '" + file + "'");
    if (::access(file.c_str(), R_OK | W_OK) != 0) raise_errno(errno, "Cannot open '" + file + "'");
}

bool can_read_write(const std::string& file) { return ::access(file.c_str(), R_OK | W_OK) == 0; }

bool rename_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    const int err = errno;
    if (err == EEXIST) return false;
    if (err == EINVAL || err == ENOSYS) {
        // File system without RENAME_NOREPLACE: a hard link never replaces.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
        if (errno == EEXIST) return false;
    }
    raise_errno(err, "Cannot rename '" + from + "' to '" + to + "'");
}

bool locked_by_other_process(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;  // the whole file, the engine's lock bytes included
    bool locked = false;
    if (::fcntl(fd, F_GETLK, &probe) == 0) locked = probe.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

long process_id() { return static_cast<long>(::getpid()); }

}  // namespace kestrovan::storage::platform
