/*
 * Finds a remote-desktop client on PATH and starts it detached, and asks xdg-mime for a scheme's
 * default program, blocking the caller until it answers or the wait runs out.
 */
#include <QProcess>
#include <QStandardPaths>

#include "kestrovan/ui/quickconnect.h"

namespace kestrovan::ui::platform {

namespace {
constexpr int _XDG_MIME_WAIT_MS = 3000;
}  // namespace

bool start_rdp_client(const QString& ip) {
    for (const QString& name : _RDP_CLIENTS) {
        const QString path = QStandardPaths::findExecutable(name);
        // The first client found decides the result: if it fails to start, later names are not
        // tried.
        if (!path.isEmpty()) return QProcess::startDetached(path, {QStringLiteral("/v:") + _rdp_target(ip)});
    }
    return false;
}

bool scheme_has_handler(const QString& scheme) {
    QProcess query;
    query.setProcessChannelMode(QProcess::SeparateChannels);
    query.setStandardInputFile(QProcess::nullDevice());
    query.start(_XDG_MIME, {QStringLiteral("query"), QStringLiteral("default"),
                            QStringLiteral("x-scheme-handler/") + scheme});
    if (!query.waitForStarted()) return false;
    if (!query.waitForFinished(_XDG_MIME_WAIT_MS)) {
        query.kill();
        // Waits for the killed child to end, so the QProcess is not destroyed while it runs.
        query.waitForFinished();
        return false;
    }
    // A clean exit with blank output still counts as no handler.
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
           !query.readAllStandardOutput().trimmed().isEmpty();
}

}  // namespace kestrovan::ui::platform
