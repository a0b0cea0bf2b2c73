// The toast: one per window, replaced in place, out of the way of the pointer
// and the keyboard.
#include "kestrovan/ui/shared/toast.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QTest>

#include "kestrovan/ui/shared/theme.h"
#include "support/ui/app.h"

namespace kestrovan::ui {
namespace {

// Gives each test a new 1000 by 700 window with a button across its lowest 200 pixels, where a
// toast appears. Toasts are children of the window and go with it, so none carries over to the
// next test.
class ToastTest : public ::testing::Test {
protected:
    QWidget window;
    // Declared after the window because its initialiser needs the window's address; as a child it
    // is deleted by the window.
    QPushButton* button = new QPushButton(QStringLiteral("beneath"), &window);

    void SetUp() override {
        window.resize(1000, 700);
        button->setGeometry(0, 500, 1000, 200);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Looks at direct children only, so a toast inside a child dialog is not counted as the
    // window's own.
    QList<Toast*> toasts_of(QWidget& w) { return w.findChildren<Toast*>(QString(), Qt::FindDirectChildrenOnly); }
};

// The toast is asked for through the button but becomes a child of the button's window.
TEST_F(ToastTest, BuildsThePillWithItsNamesShadowAndSizes) {
    Toast* t = toast(button, QStringLiteral("Copied"));
    EXPECT_EQ(t->parentWidget(), &window);
    EXPECT_EQ(t->objectName(), QStringLiteral("toast"));
    EXPECT_EQ(t->pill()->objectName(), QStringLiteral("toastPill"));
    EXPECT_EQ(t->label()->objectName(), QStringLiteral("toastLabel"));
    EXPECT_TRUE(t->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(t->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(t->dismiss_timer()->isSingleShot());
    EXPECT_EQ(t->findChildren<QTimer*>().size(), 1);

    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(t->pill()->graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->blurRadius(), 30);
    EXPECT_EQ(shadow->offset(), QPointF(0, 10));
    EXPECT_EQ(shadow->color(), QColor(0, 0, 0, 76));

    // The pill sits 28 pixels inside the toast on each side: 28 + 34 + 28 gives the height of 90,
    // and twice 28 gives the extra width of 56.
    EXPECT_EQ(t->height(), 90);
    EXPECT_EQ(t->pill()->height(), 34);
    EXPECT_EQ(t->width(), t->pill()->width() + 56);
    EXPECT_EQ(t->pill()->width(), t->label()->sizeHint().width() + 32);
    EXPECT_TRUE(t->isVisible());
}

// The markup must appear as typed. If it were read as rich text, the tags would vanish and the
// label would be narrower than the raw string.
TEST_F(ToastTest, MessagesArePlainText) {
    Toast* t = toast(&window, QStringLiteral("<b>x</b><img src=\"a.png\">"));
    EXPECT_EQ(t->label()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(t->label()->wordWrap());
    EXPECT_GE(t->label()->sizeHint().width(),
              t->label()->fontMetrics().horizontalAdvance(QStringLiteral("<b>x</b><img src=\"a.png\">")));
}

// A later call from another widget in the same window must return the same object, with new text
// and a restarted timer. A duration given in one call does not carry over to the next.
TEST_F(ToastTest, ASecondCallReplacesTheTextAndRestartsTheDwell) {
    QLineEdit other(&window);
    Toast* first = toast(button, QStringLiteral("one"), 60000);
    EXPECT_EQ(first->dismiss_timer()->interval(), 60000);
    Toast* second = toast(&other, QStringLiteral("two"));
    EXPECT_EQ(second, first);
    EXPECT_EQ(toasts_of(window).size(), 1);
    EXPECT_EQ(first->label()->text(), QStringLiteral("two"));
    // The long dwell of the first call is gone: the default one runs anew.
    EXPECT_EQ(first->dismiss_timer()->interval(), TOAST_DURATION_MS);
    EXPECT_TRUE(first->dismiss_timer()->isActive());
    // A coarse timer may report up to 5 % beyond its interval.
    EXPECT_LE(first->dismiss_timer()->remainingTime(), TOAST_DURATION_MS * 105 / 100);
    // The lower limit shows that the timer was started anew; it assumes that less than a second
    // has passed since the call.
    EXPECT_GT(first->dismiss_timer()->remainingTime(), TOAST_DURATION_MS - 1000);

    toast(button, QStringLiteral("three"), 6000);
    EXPECT_EQ(first->dismiss_timer()->interval(), 6000);
    toast(button, QStringLiteral("four"));
    EXPECT_EQ(first->dismiss_timer()->interval(), TOAST_DURATION_MS);
}

TEST_F(ToastTest, TheDismissTimerHidesIt) {
    Toast* t = toast(button, QStringLiteral("bye"));
    QSignalSpy fired(t->dismiss_timer(), &QTimer::timeout);
    // Restarting with a zero interval makes the timer fire on the next turn of the event loop, so
    // the test need not wait out the real duration.
    t->dismiss_timer()->start(0);
    ASSERT_TRUE(fired.wait(1000));
    EXPECT_FALSE(t->isVisible());
    // Hidden, it comes back with the next message.
    EXPECT_EQ(toast(button, QStringLiteral("again")), t);
    EXPECT_TRUE(t->isVisible());
}

TEST_F(ToastTest, EachWindowHasItsOwn) {
    QWidget second;
    second.resize(400, 300);
    second.show();
    Toast* a = toast(button, QStringLiteral("a"));
    Toast* b = toast(&second, QStringLiteral("b"));
    EXPECT_NE(a, b);
    EXPECT_EQ(b->parentWidget(), &second);
    EXPECT_EQ(a->label()->text(), QStringLiteral("a"));
}

// The dialog is a child of the main window but a window in its own right. Its toast is made first,
// so a search through all descendants of the main window would find it and wrongly reuse it.
TEST_F(ToastTest, ADialogsToastIsNotReusedForItsMainWindow) {
    QDialog dialog(&window);
    auto* inside = new QPushButton(QStringLiteral("ok"), &dialog);
    dialog.resize(300, 200);
    dialog.show();
    Toast* in_dialog = toast(inside, QStringLiteral("dialog"));
    Toast* in_main = toast(button, QStringLiteral("main"));
    EXPECT_NE(in_dialog, in_main);
    EXPECT_EQ(in_dialog->parentWidget(), &dialog);
    EXPECT_EQ(in_main->parentWidget(), &window);
    EXPECT_EQ(in_dialog->label()->text(), QStringLiteral("dialog"));
    EXPECT_EQ(toast(inside, QStringLiteral("again")), in_dialog);
}

// The pill's bottom edge is 24 pixels above the window's: 614 + 28 + 34 = 676 in a window 700
// high. The toast itself reaches 704, so part of its empty margin lies below the window's edge.
TEST_F(ToastTest, SitsAtTheBottomCentre) {
    Toast* t = toast(button, QStringLiteral("Copied"));
    EXPECT_EQ(t->x(), (1000 - t->width()) / 2);
    EXPECT_EQ(t->y(), 614);
    EXPECT_EQ(t->pill()->mapTo(&window, QPoint(0, t->pill()->height())).y(), 676);

    // Shows that the position follows from the current width: (1000 - 300) / 2 = 350.
    t->resize(300, 90);
    t->_reposition();
    EXPECT_EQ(t->pos(), QPoint(350, 614));
}

// Centring a toast wider than its window would give a negative x, so x stops at 0 and the start of
// the message stays in view.
TEST_F(ToastTest, ALongMessageStartsAtTheLeftEdge) {
    window.resize(300, 700);
    Toast* t = toast(button, QStringLiteral("A message far longer than this narrow window is wide, on one line"));
    EXPECT_GT(t->width(), 300);
    EXPECT_EQ(t->pos(), QPoint(0, 614));
    // A short one shrinks and centres again.
    toast(button, QStringLiteral("ok"));
    EXPECT_LT(t->width(), 300);
    EXPECT_EQ(t->x(), (300 - t->width()) / 2);

    // The same limit holds for the height: the toast's top is normally 86 pixels above the
    // window's bottom, which here would be 60 - 86 = -26.
    window.resize(300, 60);
    toast(button, QStringLiteral("ok"));
    EXPECT_EQ(t->y(), 0);
}

// The position is worked out when toast is called, not when the window changes size. The next call
// places it for the new size: 800 - 86 = 714.
TEST_F(ToastTest, AResizeDoesNotMoveAShowingToast) {
    Toast* t = toast(button, QStringLiteral("stay"));
    const QPoint before = t->pos();
    window.resize(1200, 800);
    QCoreApplication::processEvents();
    EXPECT_EQ(t->pos(), before);
    toast(button, QStringLiteral("stay"));
    EXPECT_EQ(t->pos(), QPoint((1200 - t->width()) / 2, 714));
}

TEST_F(ToastTest, ThePointerAndTheKeyboardPassItBy) {
    auto* edit = new QLineEdit(&window);
    edit->setGeometry(10, 10, 200, 30);
    edit->show();
    // A widget reports focus only while its window is active, so the window is activated before
    // the focus is set.
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    ASSERT_EQ(window.focusWidget(), edit);

    Toast* t = toast(button, QStringLiteral("over the button"));
    const QPoint centre = t->geometry().center();
    // childAt skips widgets that are transparent to the mouse, so it finds the button even though
    // the toast lies over it.
    EXPECT_EQ(window.childAt(centre), button);
    EXPECT_EQ(window.focusWidget(), edit);
    EXPECT_TRUE(edit->hasFocus());
}

TEST_F(ToastTest, TheStyleSheetDrawsADarkPill) {
    Toast* t = toast(button, QStringLiteral("Copied"));
    QCoreApplication::processEvents();
    // The conversion drops the alpha channel, so pixels can be compared directly with the opaque
    // value that rgb() returns.
    const QImage img = t->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb ink = token_color(QStringLiteral("ink")).rgb();
    // Inside the pill's left end, before the text's margin.
    EXPECT_EQ(img.pixel(28 + 10, 28 + 17), ink);
    // The rounded end leaves the pill's corner open.
    EXPECT_NE(img.pixel(28 + 1, 28 + 1), ink);
    EXPECT_EQ(t->label()->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(t->label()->font().pixelSize(), 12);
    EXPECT_EQ(t->label()->font().weight(), QFont::DemiBold);
}

}  // namespace
}  // namespace kestrovan::ui
