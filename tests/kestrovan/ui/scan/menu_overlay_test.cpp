// Placement, card width and closing of the in-window popup menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "kestrovan/ui/scan/constants.h"
#include "kestrovan/ui/scan/menu_overlay.h"

namespace kestrovan::ui {
namespace {

// A fixed-size row, so that the card is 100 + 12 + 14 = 126 px wide and
// 40 + 12 = 52 px tall by default.
class FixedRow final : public QWidget {
public:
    // The fixed size makes the card's measurements independent of fonts and style.
    FixedRow(int w, int h) { setFixedSize(w, h); }
    // A plain QWidget without a layout has an invalid size hint, so the row reports its fixed size
    // for the card to measure.
    QSize sizeHint() const override { return size(); }
};
QWidget* fixed_row(int w, int h) { return new FixedRow(w, h); }

// The window is shown and its events processed before a menu is made, so placement works against a
// settled geometry. Menus are children of the window, which deletes them unless they go earlier.
struct Host {
    explicit Host(QSize size = {800, 600}) {
        window.resize(size);
        window.show();
        QApplication::processEvents();
    }
    MenuOverlay* menu(int row_w = 100, int row_h = 40) {
        auto* m = new MenuOverlay(&window);
        m->content->addWidget(fixed_row(row_w, row_h));
        return m;
    }
    QWidget window;
};

// Takes a point in the target's own coordinates and delivers the press synchronously, so the
// effect can be checked on the next line. Sending it straight to the target skips Qt's search for
// the widget under the pointer.
void press(QWidget* target, QPoint at) {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

TEST(MenuOverlay, Construction) {
    QWidget window;
    MenuOverlay m(&window);
    EXPECT_EQ(m.objectName(), "menuOverlay");
    EXPECT_EQ(m.card->objectName(), "menuCard");
    EXPECT_EQ(m.focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(m.isHidden());
    EXPECT_EQ(m.min_card_width, 0);
    EXPECT_TRUE(m.port_option.isNull());
    EXPECT_EQ(m.content->contentsMargins(), QMargins(6, 6, 6, 6));
    EXPECT_EQ(m.content->spacing(), 2);
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(m.card->graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->blurRadius(), 30);
    EXPECT_EQ(shadow->offset(), QPointF(0, 0));
    EXPECT_EQ(shadow->color(), QColor(20, 22, 28, 36));

    MenuOverlay orphan(nullptr);
    // Without a parent there is no window to cover, so the call leaves the overlay hidden.
    orphan.show_at(QRect(10, 10, 20, 20));
    EXPECT_TRUE(orphan.isHidden());
}

TEST(MenuOverlay, CardWidth) {
    Host host;
    auto* narrow = host.menu();
    narrow->min_card_width = 185;
    narrow->show_at(QRect(400, 100, 30, 38));
    // The row alone would give 126 px, so the minimum of 185 decides.
    EXPECT_EQ(narrow->card->width(), 185);
    // The overlay fills the whole window; only the card inside it is placed at the anchor.
    EXPECT_EQ(narrow->geometry(), host.window.rect());

    // A button row is measured by its inner layout of labels.
    auto* m = new MenuOverlay(&host.window);
    auto* button = new QPushButton;
    auto* inner = new QHBoxLayout(button);
    inner->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("A rather long site name in the row"));
    inner->addWidget(label);
    m->content->addWidget(button);
    m->show_at(QRect(400, 100, 30, 38));
    // The 12 is the content's left and right margins of 6 each.
    EXPECT_EQ(m->card->width(), inner->sizeHint().width() + 12 + CARD_WIDTH_SLACK);
    // A push button's own hint ignores a layout put inside it. This check makes sure the two
    // widths differ, so that the one above can tell which was used.
    EXPECT_GT(inner->sizeHint().width(), button->sizeHint().width());
}

TEST(MenuOverlay, ShowAtPlacement) {
    // A marker for the expected y, worked out in the loop because it depends on the real card
    // height. For the flipped case, below would end at 593 + 52 = 645 in a 600 px window, so the
    // card goes to 560 - 52 - 4 = 504.
    constexpr int ABOVE = -1000;  // the anchor's top less the card's height and the gap
    const struct {
        const char* name;
        bool rtl;
        QSize window;
        QRect anchor;
        int row_h;
        QPoint card;
    } cases[] = {
        // Below, right edges aligned: 400 + 30 - 1 - 126 = 303; y = 100 + 38 - 1 + 4.
        {"below", false, {800, 600}, {400, 100, 30, 38}, 40, {303, 141}},
        {"clamped right", false, {800, 600}, {780, 100, 40, 38}, 40, {800 - 126 - 8, 141}},
        {"clamped left", false, {800, 600}, {0, 100, 60, 38}, 40, {8, 141}},
        {"flipped above", false, {800, 600}, {400, 560, 30, 30}, 40, {303, ABOVE}},
        {"rtl left edges", true, {800, 600}, {400, 100, 30, 38}, 40, {400, 141}},
        {"rtl clamped right", true, {800, 600}, {760, 100, 30, 38}, 40, {800 - 126 - 8, 141}},
        {"taller than the window", false, {800, 300}, {400, 100, 30, 38}, 400, {303, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = QApplication::layoutDirection();
        // The direction is set before the window is built so that its widgets take it up. It
        // belongs to the whole application, so it is put back at the end of each case.
        QApplication::setLayoutDirection(c.rtl ? Qt::RightToLeft : Qt::LeftToRight);
        Host host(c.window);
        auto* m = host.menu(100, c.row_h);
        m->show_at(c.anchor);
        const int y = c.card.y() == ABOVE ? c.anchor.top() - m->card->height() - 4 : c.card.y();
        EXPECT_EQ(m->card->pos(), QPoint(c.card.x(), y));
        EXPECT_TRUE(m->isVisible());
        // Focus can only be checked when the platform has given some window focus, which may not
        // happen in a test run.
        EXPECT_TRUE(m->hasFocus() || !QApplication::focusWindow());
        QApplication::setLayoutDirection(before);
    }
}

TEST(MenuOverlay, ShowUnderPlacement) {
    Host host;
    auto* trigger = new QPushButton(&host.window);
    trigger->setGeometry(700, 20, 80, 31);
    auto* left = host.menu();
    left->show_under(trigger);
    // Left edges aligned and not moved back into the window.
    EXPECT_EQ(left->card->pos(), QPoint(700, 20 + 31 + 6));
    // The card ends at 825, past the 800 px window: unlike show_at, this placement does not clamp.
    EXPECT_EQ(left->card->geometry().right(), 700 + 126 - 1);
    left->close();
    auto* right = host.menu();
    right->show_under(trigger, 10, true);
    // The right edges line up at 700 + 80 = 780, and the gap is the 10 passed in place of the
    // default 6.
    EXPECT_EQ(right->card->pos(), QPoint(780 - 126, 20 + 31 + 10));
    EXPECT_TRUE(right->isVisible());
}

TEST(MenuOverlay, ClosingPressesAndKeys) {
    Host host;
    auto* under = new QPushButton(QStringLiteral("Beneath"), &host.window);
    under->setGeometry(20, 400, 120, 31);
    QSignalSpy clicked(under, &QPushButton::clicked);
    auto* m = host.menu();
    auto* disabled = new QPushButton(QStringLiteral("Disabled"));
    disabled->setEnabled(false);
    m->content->addWidget(disabled);
    m->show_at(QRect(400, 100, 30, 38));
    QApplication::processEvents();
    // Read after the show, since the card is sized and placed only then.
    const QRect card = m->card->geometry();

    // Inside the card: its margin and a disabled row keep it open.
    press(m, card.topLeft() + QPoint(2, 2));
    EXPECT_TRUE(m->isVisible());
    press(disabled, QPoint(5, 5));
    EXPECT_TRUE(m->isVisible());
    // Keys other than Esc go to the base class and keep it open.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(m, &down);
    EXPECT_TRUE(m->isVisible());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(m, &esc);
    // Closing only hides this overlay, as delete-on-close is not set, so the same menu can be
    // shown again below.
    EXPECT_FALSE(m->isVisible());

    // A press outside the card, over a button, closes it; the button gets nothing.
    m->show_at(QRect(400, 100, 30, 38));
    const QPoint at = under->geometry().center();
    // Looks up the widget a real pointer would hit, since press() itself does no such search. The
    // overlay starts at the window's origin, so the point is valid in both.
    QWidget* target = host.window.childAt(at);
    ASSERT_EQ(target, m);  // the layer covers the button
    press(target, at);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), host.window.mapToGlobal(QPointF(at)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // A click needs both press and release, so the release is sent too before checking that the
    // button saw none.
    QApplication::sendEvent(target, &release);
    EXPECT_FALSE(m->isVisible());
    EXPECT_EQ(clicked.size(), 0);

    // Delete-on-close, as the menus set it, removes a closed overlay.
    auto* owned = host.menu();
    owned->setAttribute(Qt::WA_DeleteOnClose);
    QSignalSpy destroyed(owned, &QObject::destroyed);
    owned->show_at(QRect(400, 100, 30, 38));
    press(owned, QPoint(5, 5));
    // Delete-on-close defers the deletion to the event loop, which does not run here, so the
    // pending deletes are delivered by hand. The overlay pointer must not be used after this.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(destroyed.size(), 1);
}

}  // namespace
}  // namespace kestrovan::ui
