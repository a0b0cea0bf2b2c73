/*
 * Starts mstsc detached with the address as given, and answers true for a scheme without asking.
 */
#include <QProcess>

#include "kestrovan/ui/quickconnect.h"

namespace kestrovan::ui::platform {

bool start_rdp_client(const QString& ip) {
    return QProcess::startDetached(QStringLiteral("mstsc"), {QStringLiteral("/v:") + ip});
}

bool scheme_has_handler(const QString&) { return true; }

}  // namespace kestrovan::ui::platform
