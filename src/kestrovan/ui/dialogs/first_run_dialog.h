// The first-run telemetry disclosure: an in-window overlay over its host that
// says what the program may send, shows the exact samples on request and sets
// the three channel switches. While open it disables every other child of the
// host and follows its resizes; its only way out is completion (the start
// button, Escape, Return or Enter). It stores nothing: the caller reads
// choices() on completed(). Deletes itself when it closes. GUI thread.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

#include "kestrovan/ui/shared/consent_bus.h"
#include "kestrovan/ui/shared/overlay.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace kestrovan::ui {

class ToggleSwitch;

namespace detail {

// An expander with (caption, sample) pairs under a "See exactly what's sent"
// header; collapsed at start. Calls `on_toggled` after every expand or collapse.
class Inspector final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Inspector)

public:
    Inspector(const std::vector<std::pair<QString, QString>>& samples, QWidget* parent = nullptr,
              std::function<void()> on_toggled = {});

    bool is_open() const { return _open; }

    void _toggle();

private:
    std::function<void()> _on_toggled;
    QPushButton* _header;
    QLabel* _arrow;
    QFrame* _body;
    bool _open = false;
};

}  // namespace detail

class FirstRunDialog final : public OverlayBase {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FirstRunDialog)

public:
    // Fitting figures: room taken from the host's height, the floor of the
    // scroll area's room, the narrowest viewport used for measuring and the
    // card's inner margins and scroll margin subtracted when it is narrower.
    static constexpr int CARD_WIDTH = 600;
    static constexpr int HOST_RESERVE = 150;
    static constexpr int MIN_ROOM = 320;
    static constexpr int MIN_MEASURE_WIDTH = 120;
    static constexpr int CARD_INSET = 58;

    struct Options {
        bool update_on = true;
        bool crash_on = true;
        bool analytics_on = false;
        ConsentBus* consent_bus = nullptr;
    };
    // `host` is required: the window the overlay covers and its parent.
    FirstRunDialog(QWidget* host, Options options);

    // Channel name and switch as shown, in the order update, crash, analytics.
    std::vector<std::pair<QString, bool>> choices() const;

    // Watches the host, disables its other children, fits, shows, raises and
    // focuses the overlay, and fits once more after the event loop has laid
    // it out. Without a parent it does nothing.
    void show_centered() override;

    // Fits the scroll area to the body's wrapped height within the host and
    // re-centres the card; runs on every host resize and inspector toggle.
    void _reflow();

    void _complete();
    void _on_channel_toggle(const QString& channel, bool on);
    void _sync_toggle(const QString& channel, bool on);

    const QList<QPointer<QWidget>>& disabled_behind() const { return _disabled_behind; }
    QScrollArea* scroll_area() const { return _scroll; }
    QFrame* body() const { return _body; }

Q_SIGNALS:
    // At most once, before the dialog closes; choices() is still readable.
    void completed();

protected:
    void _refit() override { _reflow(); }
    void _cancel() override {}
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QFrame* _toggle_row(const QString& label, ToggleSwitch* toggle);
    void _disable_behind(QWidget* host);
    void _reenable_behind();

    bool _done = false;
    QPointer<QWidget> _host;
    QList<QPointer<QWidget>> _disabled_behind;
    QPointer<ConsentBus> _consent_bus;
    QScrollArea* _scroll;
    QFrame* _body;
    ToggleSwitch* _update_toggle;
    ToggleSwitch* _crash_toggle;
    ToggleSwitch* _analytics_toggle;
    QPushButton* _start_btn;
    // Ordered: update, crash, analytics.
    std::vector<std::pair<QString, ToggleSwitch*>> _toggles;
};

}  // namespace kestrovan::ui
