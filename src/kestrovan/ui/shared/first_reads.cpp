#include "kestrovan/ui/shared/first_reads.h"

#include <utility>

#include <QLabel>
#include <QStringList>
#include <QTimer>

#include "kestrovan/storage/db.h"
#include "kestrovan/ui/shared/toast.h"

namespace kestrovan::ui {

namespace {

struct DamageWatch {
    std::optional<std::string> finding;
    std::function<void()> handler;
    bool handler_queued = false;
};

DamageWatch& watch() {
    static DamageWatch w;
    return w;
}

struct PendingNotice {
    QPointer<QWidget> anchor;
    QStringList messages;
    // The last notice shown, while its toast still says it.
    QPointer<Toast> shown;
    QString shown_text;
};

PendingNotice& pending() {
    static PendingNotice p;
    return p;
}

void queue_handler() {
    DamageWatch& w = watch();
    if (!w.handler || !w.finding || w.handler_queued) return;
    w.handler_queued = true;
    QTimer::singleShot(0, [] {
        DamageWatch& later = watch();
        later.handler_queued = false;
        if (later.handler && later.finding) later.handler();
    });
}

}  // namespace

bool is_damaged_profile(const std::exception_ptr& failure) noexcept {
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const storage::SqliteError& e) {
        return e.damaged();
    } catch (...) {
        return false;
    }
}

void report_damaged_profile(const std::string& what) noexcept {
    try {
        DamageWatch& w = watch();
        if (!w.finding) w.finding = what;
        queue_handler();
    } catch (...) {
    }
}

bool damaged_profile_pending() noexcept { return watch().finding.has_value(); }

std::optional<std::string> take_damaged_profile() noexcept {
    std::optional<std::string> out;
    std::swap(out, watch().finding);
    return out;
}

void set_damaged_profile_handler(std::function<void()> handler) {
    watch().handler = std::move(handler);
    queue_handler();
}

void tell_after_event_pass(QWidget* anchor, const QString& message) {
    if (!anchor) return;
    PendingNotice& p = pending();
    if (p.messages.contains(message)) return;
    const bool first = p.messages.isEmpty();
    p.messages << message;
    if (!p.anchor) p.anchor = anchor;
    if (!first) return;
    QTimer::singleShot(0, [] {
        PendingNotice& now = pending();
        QStringList messages = std::exchange(now.messages, {});
        const QPointer<QWidget> at = std::exchange(now.anchor, {});
        if (!at) return;
        // Parts made after the first paint read late: what the notice on
        // screen says already is not said again, and what is new joins it.
        const bool on_screen = now.shown && now.shown->isVisible() && now.shown->label()->text() == now.shown_text &&
                               now.shown->window() == at->window();
        QStringList text = on_screen ? QStringList{now.shown_text} : QStringList{};
        for (const QString& message : messages)
            if (!on_screen || !now.shown_text.contains(message)) text << message;
        if (on_screen && text.size() == 1) return;
        now.shown_text = text.join(QLatin1Char(' '));
        now.shown = toast(at, now.shown_text, FIRST_READ_TOAST_MS);
    });
}

void FirstReads::failed(std::string_view what, const std::exception_ptr& failure) noexcept {
    try {
        if (is_damaged_profile(failure)) report_damaged_profile(describe_failure(failure));
        if (_failed) return;
        _failed = true;
        _logger.error("Could not read %s: %s", std::string(what), describe_failure(failure));
    } catch (...) {
    }
}

void FirstReads::tell(QWidget* anchor) {
    if (!_failed || _told) return;
    _told = true;
    tell_after_event_pass(anchor, _message);
}

}  // namespace kestrovan::ui
