/*
 * Turns a text into a running client or an opened URL once it has passed as an IP address.
 * launch() and open_in_browser() both depend on is_valid_ip(), which tries IPv4 first and the IPv6
 * check when there is a colon. The address then becomes the host of a URL or goes to the
 * platform's remote-desktop starter. The replaceable scheme query is shared between threads and
 * guarded by seam_mutex.
 */
#include "kestrovan/ui/quickconnect.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <mutex>

#include <QDesktopServices>

#include "kestrovan/scan/enrichment/address.h"

namespace kestrovan::ui {

namespace {

std::mutex seam_mutex;
SchemeHandlerQuery scheme_query;

bool is_zone_char(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '_' ||
           u == '-';
}

bool is_valid_ipv6(const QString& ip) {
    const qsizetype pct = ip.indexOf(QLatin1Char('%'));
    const QString address = pct < 0 ? ip : ip.left(pct);
    if (pct >= 0) {
        const QStringView zone = QStringView(ip).mid(pct + 1);
        if (zone.isEmpty()) return false;
        for (const QChar c : zone)
            if (!is_zone_char(c)) return false;
    }
    // inet_pton reads up to a NUL: only plain ASCII text may reach it.
    for (const QChar c : address)
        if (c.unicode() == 0 || c.unicode() > 0x7e) return false;
    in6_addr out{};
    // Only the part before the zone is tested: fe80::1%eth0 is read as fe80::1. A result of 1
    // means a well-formed address.
    return ::inet_pton(AF_INET6, address.toLatin1().constData(), &out) == 1;
}

bool has_handler(const QString& scheme) {
    SchemeHandlerQuery query;
    {
        // The query is copied under the lock and called after it, so a slow one does not block
        // others and one that calls set_scheme_handler_query() cannot deadlock.
        const std::lock_guard lock(seam_mutex);
        query = scheme_query;
    }
    return query ? query(scheme) : platform::scheme_has_handler(scheme);
}

}  // namespace

bool is_valid_ip(const QString& ip) {
    if (scan::parse_ipv4_text(ip)) return true;
    return ip.contains(QLatin1Char(':')) && is_valid_ipv6(ip);
}

QString _url_host(const QString& ip) {
    if (!ip.contains(QLatin1Char(':'))) return ip;
    QString host = ip;
    // A bare percent sign would begin an escape in the URL: fe80::1%eth0 becomes [fe80::1%25eth0].
    host.replace(QLatin1Char('%'), QStringLiteral("%25"));
    return QLatin1Char('[') + host + QLatin1Char(']');
}

std::optional<QUrl> _device_url(const QString& scheme, const QString& ip) {
    if (!is_valid_ip(ip)) return std::nullopt;
    const QUrl url(scheme + QStringLiteral("://") + _url_host(ip), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

QString _rdp_target(const QString& ip) {
    return ip.contains(QLatin1Char(':')) ? QLatin1Char('[') + ip + QLatin1Char(']') : ip;
}

SchemeHandlerQuery set_scheme_handler_query(SchemeHandlerQuery query) {
    const std::lock_guard lock(seam_mutex);
    // After the swap the parameter holds the former query, ready to be returned.
    std::swap(scheme_query, query);
    return query;
}

bool open_in_browser(const QString& ip) {
    const auto url = _device_url(QStringLiteral("http"), ip);
    return url && QDesktopServices::openUrl(*url);
}

bool launch(const QString& proto, const QString& ip) {
    if (!is_valid_ip(ip)) return false;
    if (proto == QLatin1String("rdp")) return platform::start_rdp_client(ip);
    if (proto != QLatin1String("ssh") && proto != QLatin1String("telnet")) return false;
    const auto url = _device_url(proto, ip);
    // The handler is asked last because on Linux that runs a process and waits for it.
    if (!url || !has_handler(proto)) return false;
    return QDesktopServices::openUrl(*url);
}

}  // namespace kestrovan::ui
