// Standard descriptors of the self-check on Linux.
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "kestrovan/selfcheck.h"

namespace kestrovan::platform {

void prepare_standard_streams() {
    std::signal(SIGPIPE, SIG_IGN);
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is `fd` itself.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

void write_standard_output(const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // EPIPE, EBADF, ENOSPC...: the copy on standard output is best-effort
        }
        data += n;
        left -= n;
    }
}

}  // namespace kestrovan::platform
