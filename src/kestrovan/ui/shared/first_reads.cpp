/*
 * Sorts caught failures by rethrowing them and passes them on by two routes: a damaged profile
 * goes to the damage watch, other failures become toast text. Each route keeps its state in a
 * function-local static and finishes in a zero timer, so several reports from one event pass lead
 * to one handler call or one toast. The statics have no lock, which is why they belong to the GUI
 * thread.
 */
#include "kestrovan/ui/shared/first_reads.h"

#include <system_error>
#include <utility>

#include <QApplication>
#include <QLabel>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include "kestrovan/errors.h"
#include "kestrovan/i18n.h"
#include "kestrovan/storage/db.h"
#include "kestrovan/ui/shared/toast.h"

namespace kestrovan::ui {

namespace {

constexpr char ACTION_FAILED[] = QT_TRANSLATE_NOOP("kestrovan", "This action failed.");
constexpr char ACTION_FAILED_BECAUSE[] = QT_TRANSLATE_NOOP("kestrovan", "This action failed: %1");

// The reason a failure of the stores or the system gives; none for others,
// whose text is no help to the user.
std::optional<QString> reason_of(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const storage::StoreUnavailableError& e) {
        // This error only wraps another, so the search goes down to the cause; without a cause
        // there is no reason to show.
        return e.cause() ? reason_of(e.cause()) : std::nullopt;
    } catch (const storage::SqliteError& e) {
        return QString::fromUtf8(e.what());
    } catch (const std::system_error& e) {
        return QString::fromUtf8(e.what());
    } catch (const ValueError& e) {
        return e.text();
    } catch (...) {
    }
    return std::nullopt;
}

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
    // Finding and handler may arrive in either order, and whichever comes second starts the timer.
    // The flag keeps further reports from starting another.
    if (!w.handler || !w.finding || w.handler_queued) return;
    w.handler_queued = true;
    QTimer::singleShot(0, [] {
        DamageWatch& later = watch();
        // Cleared before the handler runs, so that a report made inside it can queue a new call.
        later.handler_queued = false;
        // Tested again because the finding may have been taken, or the handler removed, since the
        // timer was started.
        if (later.handler && later.finding) later.handler();
    });
}

}  // namespace

bool is_damaged_profile(const std::exception_ptr& failure) noexcept {
    // Rethrowing a null exception_ptr is undefined behaviour, so null must be answered first.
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
    // The swap leaves the watch empty, so a call still queued finds nothing and the next report
    // counts as a first one.
    std::swap(out, watch().finding);
    return out;
}

void set_damaged_profile_handler(std::function<void()> handler) {
    watch().handler = std::move(handler);
    // Delivers a finding that was reported before there was a handler.
    queue_handler();
}

QString failed_action_text(const std::exception_ptr& failure) {
    const std::optional<QString> reason = failure ? reason_of(failure) : std::nullopt;
    // The reason is the engine's or the system's English: one left-to-right run.
    return reason && !reason->isEmpty() ? fmt(t(ACTION_FAILED_BECAUSE), ltr(*reason)) : t(ACTION_FAILED);
}

void tell_failed_action(const std::exception_ptr& failure, const QPointer<QWidget>& fallback) noexcept {
    try {
        const QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread()) return;
        // The damaged-data prompt says it instead.
        if (is_damaged_profile(failure) && watch().handler) {
            // Without a handler nobody would answer the watch, so a damaged file then falls
            // through to the toast below.
            report_damaged_profile(describe_failure(failure));
            return;
        }
        // A popup is too small and short-lived to hold it: the window it belongs to.
        QWidget* anchor = QApplication::activeWindow();
        while (anchor && anchor->windowType() == Qt::Popup) anchor = anchor->parentWidget();
        tell_after_event_pass(anchor ? anchor : fallback.data(), failed_action_text(failure));
    } catch (...) {
    }
}

void tell_after_event_pass(QWidget* anchor, const QString& message) {
    if (!anchor) return;
    PendingNotice& p = pending();
    if (p.messages.contains(message)) return;
    const bool first = p.messages.isEmpty();
    p.messages << message;
    if (!p.anchor) p.anchor = anchor;
    // Only the first message of a pass starts the timer; later ones just join the list.
    if (!first) return;
    QTimer::singleShot(0, [] {
        PendingNotice& now = pending();
        // Emptied before the toast is made, so that the next message counts as first again and
        // starts its own timer.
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
        // With "A" on screen, queued A and B give "A B" in a new toast; A alone leaves only the
        // old text here, and the toast stays untouched.
        if (on_screen && text.size() == 1) return;
        now.shown_text = text.join(QLatin1Char(' '));
        now.shown = toast(at, now.shown_text, FIRST_READ_TOAST_MS);
    });
}

void FirstReads::failed(std::string_view what, const std::exception_ptr& failure) noexcept {
    try {
        // Comes before the once-only test, so damage met after an ordinary failure still reaches
        // the watch, though it is not logged.
        if (is_damaged_profile(failure)) report_damaged_profile(describe_failure(failure));
        if (_failed) return;
        _failed = true;
        _logger.error("Could not read %s: %s", std::string(what), describe_failure(failure));
    } catch (...) {
    }
}

void FirstReads::tell(QWidget* anchor) {
    // Can be called after every batch of reads: it does nothing until one has failed, and nothing
    // again once the message was queued.
    if (!_failed || _told) return;
    _told = true;
    tell_after_event_pass(anchor, _message);
}

}  // namespace kestrovan::ui
