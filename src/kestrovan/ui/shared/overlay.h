// The frame every in-window dialog shares: a translucent scrim over the whole
// host window and one centred card with a soft shadow. Escape and a press
// outside the card take the dialog's cancel path; the overlay deletes itself
// when it closes. While shown it follows the host's resizes, so the widgets
// behind never become reachable by the mouse.
//
// Threads: GUI thread only.
#pragma once

#include <functional>
#include <string_view>

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

namespace kestrovan::ui {

// The card's drop shadow, the same for every overlay (not a theme token).
inline constexpr int OVERLAY_SHADOW_BLUR = 38;
inline constexpr int OVERLAY_SHADOW_DX = 0;
inline constexpr int OVERLAY_SHADOW_DY = 8;
inline const QColor OVERLAY_SHADOW_COLOR{20, 22, 28, 60};

// "rgba(r, g, b, a)" with whole numbers (alpha 0-255; three pieces give an
// opaque colour) to a QColor. Throws ValueError for text without the
// parentheses, a piece that is not a whole number, or a count other than 3 or 4.
QColor _parse_rgba(const QString& value);

// A plain-text label of a card: card texts carry site names, versions and
// release notes, never markup.
QLabel* card_label(const QString& name, const QString& text, bool wrap, QWidget* parent);
// A card button that Return and Enter never press.
QPushButton* card_button(const QString& name, const QString& text, QWidget* parent);

class OverlayBase : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OverlayBase)

public:
    ~OverlayBase() override;

    QFrame* card() const { return _card; }
    const QColor& scrim() const { return _scrim; }

    // Fits the overlay to its host, centres the card, shows, raises and
    // focuses the overlay. Without a host it does nothing.
    virtual void show_centered();

protected:
    // The host is the overlay's Qt parent (a top-level window). Reads the
    // "scrim" token now; throws when it does not parse.
    OverlayBase(QWidget* host, const QString& overlay_name, const QString& card_name, int card_width);

    // Escape and a press outside the card; a plain close unless overridden.
    virtual void _cancel();

    // Covers the host's rectangle and centres the card, each axis at 0 when
    // the card is larger. Runs from show_centered() and on every resize of the
    // host until the overlay closes.
    virtual void _refit();

    // One answer: nothing when `guard` is set; else sets it, runs `emit` (an
    // exception from it is logged under `where`, never passed on) and closes
    // the overlay on every path.
    void _answer(bool& guard, std::string_view where, const std::function<void()>& emit);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _stop_following();

    QColor _scrim;
    QFrame* _card;
    QPointer<QWidget> _followed;  // the host while its resizes are watched
};

}  // namespace kestrovan::ui
