// Windows: the ARP cache as `arp -a` prints it (%SystemRoot%\System32\ARP.EXE,
// no console window, 5 s time-out), decoded with the console code page and read
// with parse_arp_a_output. The scan loop is idle while it runs: every ping has
// finished. Not built on this platform.
#include <QProcess>

#include "kestrovan/scan/core/fallback_tiers.h"
#include "kestrovan/util.h"

namespace kestrovan::scan {

ArpCacheMap _parse_arp_cache() {
    try {
        QProcess child;
        child.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* a) { a->flags |= NO_WINDOW; });
        child.setProcessChannelMode(QProcess::SeparateChannels);
        QString system_root = qEnvironmentVariable("SystemRoot", QStringLiteral("C:\\Windows"));
        child.start(system_root + QStringLiteral("\\System32\\ARP.EXE"), {QStringLiteral("-a")});
        if (!child.waitForStarted(5000)) return {};
        if (!child.waitForFinished(5000)) {
            child.kill();
            child.waitForFinished(1000);
            return {};
        }
        // The exit status is not looked at: whatever was printed is parsed.
        return parse_arp_a_output(decode_console_output(child.readAllStandardOutput()));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace kestrovan::scan
