// The scan page's one dropdown: a transparent layer over the whole host
// window carrying one floating card. The caller fills `content`, connects the
// rows and closes the menu from them; a press outside the card or Esc closes
// it. Emits nothing on close; a caller that wants it deleted then sets
// WA_DeleteOnClose.
//
// Threads: GUI thread only.
#pragma once

#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QWidget>

class QFrame;
class QVBoxLayout;

namespace kestrovan::ui {

class MenuOverlay final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MenuOverlay)

public:
    // `host` is the top-level window and becomes the parent; hidden until placed.
    explicit MenuOverlay(QWidget* host);

    // Floats the card `gap` px below `trigger`, its left edges aligned (right
    // edges with `align_right`); neither clamped nor flipped.
    void show_under(QWidget* trigger, int gap = 6, bool align_right = false);
    // Places the card below `anchor` (host coordinates), right-aligned to it
    // (left-aligned right to left), 8 px inside the window, flipped above
    // when there is no room below.
    void show_at(const QRect& anchor, int gap = 4);

    int min_card_width = 0;
    QPointer<QPushButton> port_option;
    QFrame* card;
    QVBoxLayout* content;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _fit_card();
    void _cover_host(QWidget* host);
    void _present();
};

}  // namespace kestrovan::ui
