// Launch at logon on Linux: an XDG autostart entry,
// <config>/autostart/<value_name>.desktop.
#include "kestrovan/startup.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>

#include "kestrovan/errors.h"

namespace kestrovan {
namespace {

namespace fs = std::filesystem;

// Turns launch at logon on or off by writing or deleting one desktop entry, and reports it by
// looking for that file. Both public calls build the path through entry_path, so a bad name raises
// ValueError before the disk is touched. Text bound for the Exec line is checked for control
// characters, because a line feed there would start a new key.
bool has_control_char(const QString& s) {
    for (const QChar c : s) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
    }
    return false;
}

QString autostart_dir() {
    // A relative or empty XDG_CONFIG_HOME is ignored and ~/.config is used.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString config = xdg.startsWith(QLatin1Char('/')) ? xdg : QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

QString entry_path(const QString& value_name) {
    // A slash cannot match and a leading dot is refused, so the name cannot lead out of the
    // autostart folder.
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
    if (!valid.match(value_name).hasMatch()) {
        throw ValueError(QStringLiteral("Invalid autostart entry name: %1").arg(value_name));
    }
    return autostart_dir() + QLatin1Char('/') + value_name + QStringLiteral(".desktop");
}

[[noreturn]] void throw_io(const QString& what) {
    throw std::system_error(std::make_error_code(std::errc::io_error), what.toStdString());
}

}  // namespace

// Escapes twice: first for the quoted argument, then for the desktop file's string value. The
// doubling must come second so that it covers the backslashes added by the loop: a$b becomes
// "a\$b", then "a\\$b". A percent sign is doubled because Exec reads a single one as a field code.
QString _desktop_exec_quote(const QString& path) {
    if (has_control_char(path)) throw ValueError(QStringLiteral("The program path holds a control character"));
    QString quoted;
    quoted.reserve(path.size() + 8);
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

QString _launch_command() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::system_error(ec, "Cannot read the program's path");
    return _desktop_exec_quote(QString::fromStdString(exe.string()));
}

void set_launch_at_startup(bool enabled, const LaunchOptions& options) {
    const QString path = entry_path(options.value_name);
    if (!enabled) {
        // An entry that is already gone counts as removed, so disabling twice succeeds.
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
            throw std::system_error(errno, std::system_category(), "Cannot remove " + path.toStdString());
        }
        return;
    }
    // An empty command counts as absent. A caller's command is written as it stands, so any
    // quoting is the caller's task.
    const QString command =
        options.command && !options.command->isEmpty() ? *options.command : _launch_command();
    if (has_control_char(command)) throw ValueError(QStringLiteral("The launch command holds a control character"));

    // filesystem_error is a system_error; an `autostart` that is a file fails here.
    fs::create_directories(fs::path(QFile::encodeName(autostart_dir()).toStdString()));

    const QByteArray bytes = QStringLiteral(
                                 "[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Name=Kestrovan\n"
                                 "Exec=%1\n"
                                 "Terminal=false\n"
                                 "X-GNOME-Autostart-enabled=true\n")
                                 .arg(command)
                                 .toUtf8();
    // QSaveFile writes a temporary file and puts it in place on commit, so a failed write leaves
    // an earlier entry intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw_io(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        throw_io(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    }
    if (!file.commit()) throw_io(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

// Presence alone decides; the entry's content is not read. A missing file is false, not an error.
bool is_launch_at_startup(const QString& value_name) {
    std::error_code ec;
    const bool exists = fs::exists(fs::path(QFile::encodeName(entry_path(value_name)).toStdString()), ec);
    if (ec) throw std::system_error(ec, "Cannot read the autostart entry");
    return exists;
}

}  // namespace kestrovan
