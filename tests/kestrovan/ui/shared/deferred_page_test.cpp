// The deferred holder: its content is made once, at the first show or when
// asked, and is on screen at once when the holder is.
#include "kestrovan/ui/shared/deferred_page.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include "support/ui/app.h"

namespace kestrovan::ui {
namespace {

// Runs the same checks twice. With asked_first false, made goes from 0 to 1 at the show; with it
// true, build_now() makes the content and the show must leave the count at 1.
TEST(DeferredPage, MakesItsContentOnceAtTheFirstShowOrWhenAsked) {
    for (const bool asked_first : {false, true}) {
        SCOPED_TRACE(asked_first ? "asked before the show" : "at the show");
        int made = 0;
        QWidget window;
        auto* holder = new DeferredPage([&](QWidget* parent) {
            ++made;
            return new QLabel(QStringLiteral("content"), parent);
        });
        (new QVBoxLayout(&window))->addWidget(holder);
        // Neither constructing the holder nor adding it to a layout may call the maker.
        EXPECT_EQ(made, 0);
        EXPECT_EQ(holder->page(), nullptr);
        if (asked_first) holder->build_now();
        EXPECT_EQ(made, asked_first ? 1 : 0);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(made, 1);
        ASSERT_NE(holder->page(), nullptr);
        EXPECT_EQ(holder->page()->parentWidget(), holder);
        EXPECT_TRUE(holder->page()->isVisible());
        // The page exists by now, so another request and a hide and show round must not call the
        // maker again.
        holder->build_now();
        holder->hide();
        holder->show();
        EXPECT_EQ(made, 1);
    }
}

TEST(DeferredPage, ContentMadeWhileTheHolderIsShownIsShownAtOnce) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* holder = new DeferredPage([](QWidget* parent) { return new QLabel(QStringLiteral("late"), parent); });
    layout->addWidget(holder);
    // An explicit hide before the window is shown keeps window.show() from showing this child
    // along with the rest.
    holder->hide();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(holder->page(), nullptr);  // hidden holders wait
    holder->show();                       // no event pass in between
    ASSERT_NE(holder->page(), nullptr);
    EXPECT_TRUE(holder->page()->isVisible());
}

TEST(DeferredPage, AMakerThatMakesNothingLeavesAnEmptyHolder) {
    DeferredPage holder([](QWidget*) -> QWidget* { return nullptr; });
    holder.build_now();
    // After a null result page() is still null, so the second call starts without a page too and
    // must add nothing to the layout.
    holder.build_now();
    EXPECT_EQ(holder.page(), nullptr);
    EXPECT_EQ(holder.layout()->count(), 0);
}

}  // namespace
}  // namespace kestrovan::ui
