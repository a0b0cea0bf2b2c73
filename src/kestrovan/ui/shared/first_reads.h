// The reads a screen makes while it is built, shown or first restored. A
// damaged or failing profile never stops the window: a read that fails gives
// its fallback (the screen's empty or default state), the failure is logged
// once on the screen's logger and the user is told once, in plain words, after
// the current event pass. A damaged database file is also handed to the
// damage watch, which start-up answers with the damaged-data prompt.
//
// Threads: GUI thread only.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "kestrovan/errors.h"
#include "kestrovan/log.h"

namespace kestrovan::ui {

// True when `failure` is an engine error saying the profile file is damaged.
bool is_damaged_profile(const std::exception_ptr& failure) noexcept;

// The damage watch: the first damaged-file finding since the last take.
void report_damaged_profile(const std::string& what) noexcept;
std::optional<std::string> take_damaged_profile() noexcept;
bool damaged_profile_pending() noexcept;
// Called once, after the current event pass, for a finding pending or
// arriving while set; start-up sets it once the window is shown. Empty: none.
void set_damaged_profile_handler(std::function<void()> handler);

// The one line that tells the user an action failed: with the store's or
// the system's reason when `failure` carries one.
QString failed_action_text(const std::exception_ptr& failure);

// The failure notice of a handler that failed, on the GUI thread (from other
// threads it does nothing): a damaged profile file goes to the damage watch
// while a handler answers it; any other failure is told in one line, after the
// current event pass, in the active window or else in `fallback`'s.
void tell_failed_action(const std::exception_ptr& failure, const QPointer<QWidget>& fallback) noexcept;

// Shows `message` once in the toast of `anchor`'s window after the current
// event pass; messages queued in the same pass share one toast, and later
// ones join the notice while its toast still shows it.
void tell_after_event_pass(QWidget* anchor, const QString& message);

inline constexpr int FIRST_READ_TOAST_MS = 6000;

class FirstReads final {
public:
    // `message`: what the user is told when any read of this set failed.
    FirstReads(std::string logger_name, QString message)
        : _logger(std::move(logger_name)), _message(std::move(message)) {}

    // fn() or, when it raises, `fallback`. `what` names the read in the log.
    template <typename T, typename F>
    T read(std::string_view what, F&& fn, T fallback) {
        try {
            return std::forward<F>(fn)();
        } catch (...) {
            failed(what, std::current_exception());
            return fallback;
        }
    }
    // As read() for a read with no value; answers whether it completed.
    template <typename F>
    bool run(std::string_view what, F&& fn) {
        try {
            std::forward<F>(fn)();
            return true;
        } catch (...) {
            failed(what, std::current_exception());
            return false;
        }
    }

    // Records a failure caught elsewhere: logged and told once per set.
    void failed(std::string_view what, const std::exception_ptr& failure) noexcept;
    bool any_failed() const { return _failed; }
    // Queues the message for `anchor`'s window when a read failed and it was
    // not told yet.
    void tell(QWidget* anchor);

private:
    log::Logger _logger;
    QString _message;
    bool _failed = false;
    bool _told = false;
};

}  // namespace kestrovan::ui
