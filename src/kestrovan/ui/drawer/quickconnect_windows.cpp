/*
 * Hands launches to the Windows desktop and mstsc. Every scheme counts as handled here, so by
 * default ssh and telnet go out as URLs, and the empty client and terminal answers matter only
 * under a replaced handler query.
 */
#include <QDesktopServices>
#include <QProcess>

#include "kestrovan/ui/drawer/quickconnect.h"

namespace kestrovan::ui {

std::optional<Command> _terminal_command(const QString&, const QString&) { return std::nullopt; }

namespace platform {

bool start_rdp_client(const QString& ip) {
    return QProcess::startDetached(QStringLiteral("mstsc"), {QStringLiteral("/v:") + ip});
}

bool scheme_has_handler(const QString&) { return true; }

QString find_client(const QString&) { return {}; }

void open_url(const QUrl& url, QObject*, LaunchDone done) {
    done(QDesktopServices::openUrl(url) ? LaunchOutcome::Started : LaunchOutcome::Failed);
}

}  // namespace platform

}  // namespace kestrovan::ui
