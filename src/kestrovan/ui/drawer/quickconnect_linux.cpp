/*
 * Finds and starts the Linux programs behind a launch, passing arguments as lists and never
 * through a shell. For ssh and telnet, scheme_has_handler asks xdg-mime first; find_client and
 * _terminal_command supply the fallback when no handler is known. Remote desktop skips that query
 * and starts a client directly. Web pages go to xdg-open, watched for a short time so that an
 * early failure can be reported.
 */
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "kestrovan/slot_guard.h"
#include "kestrovan/ui/drawer/quickconnect.h"

namespace kestrovan::ui {

namespace {

// Linux remote-desktop clients, the first one found on PATH is started.
const QStringList RDP_CLIENTS = {QStringLiteral("xfreerdp"), QStringLiteral("xfreerdp3"),
                                  QStringLiteral("wlfreerdp")};

// Limits the wait for the query to finish; the wait for its start uses Qt's default.
constexpr int XDG_MIME_WAIT_MS = 3000;

// How each terminal takes a command to run: the program and its arguments
// follow the terminal's own option (or stand alone).
QStringList terminal_arguments(const QString& terminal, const QStringList& command) {
    // Goes by the last part of the path, without following links, so x-terminal-emulator gets the
    // general "-e" form whatever it points to.
    const QString name = QFileInfo(terminal).fileName();
    if (name == QLatin1String("gnome-terminal")) return QStringList{QStringLiteral("--")} + command;
    if (name == QLatin1String("xfce4-terminal")) return QStringList{QStringLiteral("-x")} + command;
    if (name == QLatin1String("kitty") || name == QLatin1String("foot")) return command;
    return QStringList{QStringLiteral("-e")} + command;
}

}  // namespace

std::optional<Command> _terminal_command(const QString& client, const QString& address) {
    QString terminal = QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
    if (terminal.isEmpty()) {
        // Taken as one program name: a value that also carries options is not found as an
        // executable, and the list below is tried instead.
        const QString named = qEnvironmentVariable("TERMINAL").trimmed();
        if (!named.isEmpty()) terminal = QStandardPaths::findExecutable(named);
    }
    for (qsizetype i = 0; terminal.isEmpty() && i < TERMINALS.size(); ++i)
        terminal = QStandardPaths::findExecutable(TERMINALS[i]);
    if (terminal.isEmpty()) return std::nullopt;
    // The "--" ends the client's options. With gnome-terminal the whole call reads: gnome-terminal
    // -- /usr/bin/ssh -- 10.0.0.5.
    return Command{terminal, terminal_arguments(terminal, {client, QStringLiteral("--"), address})};
}

namespace platform {

bool start_rdp_client(const QString& ip) {
    for (const QString& name : RDP_CLIENTS) {
        const QString path = QStandardPaths::findExecutable(name);
        // The first client found decides the result; if its start fails, the later names are not
        // tried.
        if (!path.isEmpty()) return QProcess::startDetached(path, {QStringLiteral("/v:") + _rdp_target(ip)});
    }
    return false;
}

bool scheme_has_handler(const QString& scheme) {
    QProcess query;
    query.setProcessChannelMode(QProcess::SeparateChannels);
    query.setStandardInputFile(QProcess::nullDevice());
    query.start(XDG_MIME, {QStringLiteral("query"), QStringLiteral("default"),
                           QStringLiteral("x-scheme-handler/") + scheme});
    // A missing xdg-mime counts as no handler, which sends the plan on to the terminal client.
    if (!query.waitForStarted()) return false;
    if (!query.waitForFinished(XDG_MIME_WAIT_MS)) {
        query.kill();
        // Collects the killed process, so that the QProcess is not destroyed while its child still
        // runs.
        query.waitForFinished();
        return false;
    }
    // A clean exit is not enough: the query can succeed and print nothing when no program is set
    // for the scheme.
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
           !query.readAllStandardOutput().trimmed().isEmpty();
}

QString find_client(const QString& proto) { return QStandardPaths::findExecutable(proto); }

void open_url(const QUrl& url, QObject* /*context*/, LaunchDone done) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        // Without xdg-open Qt's own opener decides, and the answer comes before this function
        // returns.
        done(QDesktopServices::openUrl(url) ? LaunchOutcome::Started : LaunchOutcome::Failed);
        return;
    }
    // No parent, and never deleted while it runs: xdg-open may wait for the
    // browser it started, which must outlive this program.
    auto* opening = new QProcess;
    opening->setProgram(opener);
    // The encoded form keeps the "%25" in front of an IPv6 zone.
    opening->setArguments({url.toString(QUrl::FullyEncoded)});
    opening->setStandardInputFile(QProcess::nullDevice());
    opening->setStandardOutputFile(QProcess::nullDevice());
    opening->setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer since;
    since.start();
    // Only an exit inside the window is reported: code 0 after 2000 ms is Started, code 3 is
    // Failed. Either way the object is deleted once the process has ended.
    QObject::connect(opening, &QProcess::finished, opening,
                     [opening, since, done](int code, QProcess::ExitStatus status) {
                         guard_slot("quickconnect.open_url", [&] {
                             if (since.elapsed() < OPENER_REPORT_MS)
                                 done(status == QProcess::NormalExit && code == 0 ? LaunchOutcome::Started
                                                                                  : LaunchOutcome::Failed);
                         });
                         opening->deleteLater();
                     });
    QObject::connect(opening, &QProcess::errorOccurred, opening, [opening, done](QProcess::ProcessError error) {
        // A process that never started emits no finished signal, so this handler must answer and
        // delete. Other errors, such as a crash, are left to the handler above, or the answer
        // could be given twice.
        if (error != QProcess::FailedToStart) return;
        guard_slot("quickconnect.open_url", [&] { done(LaunchOutcome::Failed); });
        opening->deleteLater();
    });
    // Comes after both connections, so that an early failure finds its handler.
    opening->start();
}

}  // namespace platform

}  // namespace kestrovan::ui
