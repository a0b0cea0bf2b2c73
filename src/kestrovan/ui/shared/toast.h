// The one transient message of a window: a dark pill at the bottom centre
// that holds one line and hides itself after a dwell. One toast per top-level
// window, made on first use and reused; a new message replaces the text and
// restarts the dwell. Mouse events pass through it and it never takes focus.
//
// Threads: GUI thread only; workers reach it through a queued signal.
#pragma once

#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QTimer;

namespace kestrovan::ui {

inline constexpr int TOAST_DURATION_MS = 2200;  // default dwell
inline constexpr int TOAST_BOTTOM_MARGIN = 24;  // window bottom to pill bottom
inline constexpr int TOAST_SHADOW_PAD = 28;     // room for the shadow on every side
inline constexpr int TOAST_PILL_HEIGHT = 34;

class Toast final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Toast)

public:
    // A hidden toast, child of `host` (the top-level window).
    explicit Toast(QWidget* host);

    // Shows `text` (as plain text) at once, resized and centred anew, hidden
    // `duration_ms` after this call whatever was showing before.
    void show_message(const QString& text, int duration_ms = TOAST_DURATION_MS);

    // Bottom centre of the parent, clamped to its top-left corner. Internal.
    void _reposition();

    QFrame* pill() const { return _pill; }
    QLabel* label() const { return _label; }
    QTimer* dismiss_timer() const { return _dismiss; }

private:
    QFrame* _pill;
    QLabel* _label;
    QTimer* _dismiss;
};

// Shows `message` in the toast of `anchor`'s top-level window, made on first
// use, and returns that toast.
Toast* toast(QWidget* anchor, const QString& message, int duration_ms = TOAST_DURATION_MS);

}  // namespace kestrovan::ui
