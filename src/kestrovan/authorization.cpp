/*
 * Stores the user's acknowledgment as a short token in a flag file and checks it by reading the
 * file back. The path is fixed at construction; recording writes the token, and each check reads,
 * decodes, trims and compares the whole content. Nothing is cached, so deleting or editing the
 * file changes the answer of the next check.
 */
#include "kestrovan/authorization.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <QFile>
#include <QStringDecoder>

#include "kestrovan/errors.h"
#include "kestrovan/paths.h"

namespace kestrovan {
namespace {

constexpr const char* ACK_FILENAME = "scan_authorization.flag";
constexpr const char* ACK_TOKEN = "acknowledged";

// White space as Unicode defines it, including the separators U+001C..U+001F
// that QChar::isSpace leaves out.
bool is_white(QChar c) { return c.isSpace() || (c.unicode() >= 0x1c && c.unicode() <= 0x1f); }

// Narrows the half-open range b..e from both ends; a text of white space alone ends with b == e
// and gives an empty string.
QString strip_white(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && is_white(s[b])) ++b;
    while (e > b && is_white(s[e - 1])) --e;
    return s.mid(b, e - b);
}

}  // namespace

FileAuthorizationProvider::FileAuthorizationProvider(std::optional<QString> path)
    : _path(path ? *path : join_path(user_data_dir(), QString::fromLatin1(ACK_FILENAME))) {}

bool FileAuthorizationProvider::is_authorized() {
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error, so the bytes count only once the error
    // state is checked.
    if (file.error() != QFileDevice::NoError) return false;
    // Keep a leading byte-order mark (content, not an acknowledgment); stateless so
    // that a sequence cut short at the end is an error too.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw ValueError(QStringLiteral("%1 is not valid UTF-8 text").arg(_path));
    // "acknowledged" plus a line feed passes; an empty file or "Acknowledged" does not.
    return strip_white(text) == QLatin1String(ACK_TOKEN);
}

void FileAuthorizationProvider::record_acknowledgment() {
    const std::filesystem::path target(_path.toStdString());
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + target.string());
    const char* data = ACK_TOKEN;
    size_t left = std::strlen(ACK_TOKEN);
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop moves on by n until nothing is left.
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first because close may overwrite errno.
            const int err = errno;
            ::close(fd);
            throw std::system_error(err, std::generic_category(), "write " + target.string());
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close.
    if (::close(fd) != 0) throw std::system_error(errno, std::generic_category(), "close " + target.string());
}

}  // namespace kestrovan
