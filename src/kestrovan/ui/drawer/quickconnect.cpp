/*
 * Turns an address text into a running browser or client, checking the address before anything is
 * started. Web pages go out as http URLs and rdp goes straight to the platform's client. For ssh
 * and telnet the work is split: plan_connect makes the slow look-ups and carry_out starts what was
 * chosen. launch runs both steps on the calling thread, while launch_async plans on the thread
 * pool and queues the second step to the application's thread. The replaceable handler query is
 * shared state, guarded by a mutex.
 */
#include "kestrovan/ui/drawer/quickconnect.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <mutex>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>

#include "kestrovan/scan/enrichment/address.h"
#include "kestrovan/slot_guard.h"

namespace kestrovan::ui {

namespace {

std::mutex seam_mutex;
SchemeHandlerQuery scheme_query;

// Explicit ASCII ranges, since Unicode letter tests would also accept other scripts.
bool is_zone_char(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '_' ||
           u == '-';
}

bool is_valid_ipv6(const QString& ip) {
    // Splits at the first percent sign: "fe80::1%eth0" gives address "fe80::1" and zone "eth0".
    // "fe80::1%" fails on its empty zone, and a second percent sign fails as a zone character.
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
    // The Latin-1 conversion loses nothing after the loop above. Only the verdict on the syntax is
    // used; the parsed bytes are dropped.
    return ::inet_pton(AF_INET6, address.toLatin1().constData(), &out) == 1;
}

bool has_handler(const QString& scheme) {
    SchemeHandlerQuery query;
    {
        // Held only for the copy, so a slow query does not block set_scheme_handler_query.
        const std::lock_guard lock(seam_mutex);
        query = scheme_query;
    }
    return query ? query(scheme) : platform::scheme_has_handler(scheme);
}

bool is_connect_proto(const QString& proto) {
    return proto == QLatin1String("ssh") || proto == QLatin1String("telnet");
}

// What an SSH or Telnet launch will do, decided where blocking is allowed.
struct ConnectPlan {
    // A plan that was never filled in therefore answers Failed.
    LaunchOutcome refusal = LaunchOutcome::Failed;  // when neither of the two below is set
    std::optional<QUrl> url;                         // for the registered handler
    std::optional<Command> terminal;                 // the client in a terminal
};

// Blocks on the handler query and PATH look-ups; any thread. `ip` is valid.
ConnectPlan plan_connect(const QString& proto, const QString& ip) {
    ConnectPlan plan;
    // Built before the handler query, so an invalid address costs no look-up.
    const std::optional<QUrl> url = _device_url(proto, ip);
    if (!url) {
        plan.refusal = LaunchOutcome::InvalidAddress;
        return plan;
    }
    // A registered handler wins; the client in a terminal is only the fallback.
    if (has_handler(proto)) {
        plan.url = url;
        return plan;
    }
    const QString client = platform::find_client(proto);
    if (client.isEmpty()) {
        plan.refusal = LaunchOutcome::NoClient;
        return plan;
    }
    plan.terminal = _terminal_command(client, ip);
    // The client exists at this point, so a missing terminal gets its own outcome instead of
    // NoClient.
    if (!plan.terminal) plan.refusal = LaunchOutcome::NoTerminal;
    return plan;
}

// Carries the plan out; GUI thread. Starts return at once.
LaunchOutcome carry_out(const ConnectPlan& plan) {
    // Started means that the desktop accepted the URL, not that a connection was made.
    if (plan.url) return QDesktopServices::openUrl(*plan.url) ? LaunchOutcome::Started : LaunchOutcome::Failed;
    if (plan.terminal)
        return QProcess::startDetached(plan.terminal->program, plan.terminal->arguments) ? LaunchOutcome::Started
                                                                                          : LaunchOutcome::Failed;
    return plan.refusal;
}

// `done` behind a guard of `context`: called only while it exists.
LaunchDone guarded_done(QObject* context, LaunchDone done) {
    // The pointer turns null when the context is destroyed, which silences a late answer. An empty
    // callback is tolerated too.
    const QPointer<QObject> guard(context);
    return [guard, done = std::move(done)](LaunchOutcome outcome) {
        if (guard && done) done(outcome);
    };
}

}  // namespace

bool is_valid_ip(const QString& ip) {
    if (scan::parse_ipv4_text(ip)) return true;
    return ip.contains(QLatin1Char(':')) && is_valid_ipv6(ip);
}

QString _url_host(const QString& ip) {
    if (!ip.contains(QLatin1Char(':'))) return ip;
    QString host = ip;
    // A bare percent sign would begin an escape in a URL, so "fe80::1%eth0" becomes
    // "[fe80::1%25eth0]".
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
    // The caller gets the previous query back. A call that copied the old one earlier may still be
    // running it.
    std::swap(scheme_query, query);
    return query;
}

bool open_in_browser(const QString& ip) {
    const auto url = _device_url(QStringLiteral("http"), ip);
    return url && QDesktopServices::openUrl(*url);
}

// The ssh and telnet look-ups run on the calling thread here; use launch_async where that thread
// must not wait.
bool launch(const QString& proto, const QString& ip) {
    if (!is_valid_ip(ip)) return false;
    if (proto == QLatin1String("rdp")) return platform::start_rdp_client(ip);
    if (!is_connect_proto(proto)) return false;
    return carry_out(plan_connect(proto, ip)) == LaunchOutcome::Started;
}

void open_in_browser_async(const QString& ip, QObject* context, LaunchDone done) {
    const LaunchDone answer = guarded_done(context, std::move(done));
    const auto url = _device_url(QStringLiteral("http"), ip);
    if (!url) {
        // Answered before this function returns, so the caller must be ready for its callback
        // during the call.
        answer(LaunchOutcome::InvalidAddress);
        return;
    }
    platform::open_url(*url, context, answer);
}

void launch_async(const QString& proto, const QString& ip, QObject* context, LaunchDone done) {
    LaunchDone answer = guarded_done(context, std::move(done));
    if (!is_valid_ip(ip)) {
        answer(LaunchOutcome::InvalidAddress);
        return;
    }
    if (proto == QLatin1String("rdp")) {
        answer(platform::start_rdp_client(ip) ? LaunchOutcome::Started : LaunchOutcome::NoClient);
        return;
    }
    if (!is_connect_proto(proto)) {
        answer(LaunchOutcome::NoClient);
        return;
    }
    // The handler query may take seconds: off the calling thread, the plan is
    // carried out back on the application's thread.
    QThreadPool::globalInstance()->start([proto, ip, answer = std::move(answer)] {
        ConnectPlan plan;
        // Planning writes to a local plan; if it is cut short before the assignment, the default
        // refusal is what gets reported.
        guard_slot("quickconnect.plan_connect", [&] { plan = plan_connect(proto, ip); });
        QCoreApplication* app = QCoreApplication::instance();
        // Without an application object there is no thread to answer on, so the result is dropped.
        if (app == nullptr) return;
        QMetaObject::invokeMethod(
            app, [plan, answer] { guard_slot("quickconnect.carry_out", [&] { answer(carry_out(plan)); }); },
            Qt::QueuedConnection);
    });
}

}  // namespace kestrovan::ui
