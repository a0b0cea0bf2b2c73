// The collapsible card frame: arrows in both directions, the header toggle,
// header buttons outside it and set_open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "kestrovan/ui/toolkit/card.h"
#include "support/ui/app.h"

using kestrovan::ui::ToolkitCard;

namespace {

const QString kOpen = QString(QChar(0x25BE));
const QString kClosedLtr = QString(QChar(0x25B8));
const QString kClosedRtl = QString(QChar(0x25C2));

// The body is looked up by object name, so renaming it in the card makes this return null.
QWidget* body_of(const ToolkitCard& card) { return card.findChild<QWidget*>("toolkitCardBody"); }

TEST(ToolkitCard, ArrowsAndHeaderClicksInBothDirections) {
    for (const auto dir : {Qt::LeftToRight, Qt::RightToLeft}) {
        // Set before the card is built, since the arrow is checked straight after construction;
        // declared first, the guard also outlives the card.
        kestrovan::test::ScopedLayoutDirection guard(dir);
        const QString closed = dir == Qt::RightToLeft ? kClosedRtl : kClosedLtr;
        ToolkitCard card("Title", false);
        EXPECT_EQ(card.objectName(), "toolkitCard");
        EXPECT_FALSE(card.is_open());
        EXPECT_EQ(card.arrow_label()->text(), closed);
        // isHidden() and not isVisible(): the card is not shown yet, so isVisible() would be false
        // for an open body too.
        EXPECT_TRUE(body_of(card)->isHidden());

        card.header_button()->click();
        EXPECT_TRUE(card.is_open());
        EXPECT_EQ(card.arrow_label()->text(), kOpen);
        EXPECT_FALSE(body_of(card)->isHidden());

        // A click on the title or the arrow reaches the header button.
        card.resize(300, 120);
        card.show();
        // The click position below is computed from the title's geometry, which is settled only
        // once the window is shown and laid out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
        auto* title = card.findChild<QLabel*>("toolkitCardTitle");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), "Title");
        EXPECT_TRUE(title->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_TRUE(card.arrow_label()->testAttribute(Qt::WA_TransparentForMouseEvents));
        // The click is sent straight to the button at the title's centre, so by itself it cannot
        // show that a label lets the mouse through; the two attribute checks above cover that.
        QTest::mouseClick(card.header_button(), Qt::LeftButton, {},
                          title->mapTo(card.header_button(), title->rect().center()));
        EXPECT_FALSE(card.is_open());
        EXPECT_EQ(card.arrow_label()->text(), closed);
        EXPECT_EQ(card.header_button()->focusPolicy(), Qt::NoFocus);
    }
}

TEST(ToolkitCard, SetOpenIsIdempotentAndHeaderButtonsDoNotToggle) {
    ToolkitCard open_card("A");
    EXPECT_TRUE(open_card.is_open());
    // set_open() sets a state and does not flip it: the repeated true here and the repeated false
    // below leave the card as it was.
    open_card.set_open(true);
    EXPECT_TRUE(open_card.is_open());
    EXPECT_EQ(open_card.arrow_label()->text(), kOpen);
    open_card.set_open(false);
    EXPECT_FALSE(open_card.is_open());
    EXPECT_TRUE(body_of(open_card)->isHidden());
    open_card.set_open(false);
    EXPECT_FALSE(open_card.is_open());
    EXPECT_EQ(open_card.arrow_label()->text(), kClosedLtr);

    for (const auto dir : {Qt::LeftToRight, Qt::RightToLeft}) {
        kestrovan::test::ScopedLayoutDirection guard(dir);
        ToolkitCard card("B");
        card.setLayoutDirection(dir);
        auto* extra = new QPushButton("Run");
        QSignalSpy clicked(extra, &QPushButton::clicked);
        card.add_header_button(extra);
        card.resize(320, 100);
        card.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
        // The card starts open, so a press that also reached the header toggle would close it and
        // fail the is_open() check.
        QTest::mouseClick(extra, Qt::LeftButton);
        EXPECT_EQ(clicked.count(), 1);
        EXPECT_TRUE(card.is_open());
        // At the trailing end of the header.
        const QRect header = card.header_button()->geometry();
        // QRect::right() is left + width - 1, so a button placed directly after the header has
        // left() == header.right() + 1, and in right-to-left its right() is header.left() - 1.
        const QRect button = extra->geometry();
        if (dir == Qt::LeftToRight) EXPECT_GE(button.left(), header.right()) << dir;
        else EXPECT_LE(button.right(), header.left()) << dir;
    }
}

}  // namespace
