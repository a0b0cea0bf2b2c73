// The first reads' notice: one toast per event pass, and what parts made
// later say joins the notice on screen instead of replacing it.
#include "kestrovan/ui/shared/first_reads.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QtTest/QTest>

#include "kestrovan/ui/shared/toast.h"
#include "support/ui/app.h"
#include "support/ui/wait.h"

namespace kestrovan::ui {
namespace {

QString toast_text(QWidget& window) {
    const QList<Toast*> toasts = window.findChildren<Toast*>(QString(), Qt::FindDirectChildrenOnly);
    return toasts.size() == 1 && toasts.first()->isVisible() ? toasts.first()->label()->text() : QString();
}

std::string said(QWidget& window) { return "the toast says: " + toast_text(window).toStdString(); }

TEST(FirstReadsNotice, LaterMessagesJoinTheNoticeOnScreenAndRepeatsAreNotSaidAgain) {
    const QString settings = QStringLiteral("Some settings could not be read; the defaults are used.");
    const QString sites = QStringLiteral("The sites could not be read.");
    const QString scan = QStringLiteral("The last scan of this site could not be read.");
    QWidget window;
    window.resize(900, 600);
    auto* early = new QWidget(&window);
    auto* late = new QWidget(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    tell_after_event_pass(early, sites);
    tell_after_event_pass(early, scan);
    EXPECT_TRUE(QTest::qWaitFor([&] { return toast_text(window) == sites + ' ' + scan; }, 5000)) << said(window);

    // A part made after the first paint repeats one message and adds one.
    tell_after_event_pass(late, sites);
    tell_after_event_pass(late, settings);
    EXPECT_TRUE(QTest::qWaitFor([&] { return toast_text(window) == sites + ' ' + scan + ' ' + settings; }, 5000))
        << said(window);

    tell_after_event_pass(late, settings);  // nothing new
    ASSERT_TRUE(kestrovan::test::wait_for_queued_events());
    EXPECT_EQ(toast_text(window), sites + ' ' + scan + ' ' + settings);

    // Once the toast says something else, a notice stands alone.
    toast(&window, QStringLiteral("Copied"));
    tell_after_event_pass(late, sites);
    EXPECT_TRUE(QTest::qWaitFor([&] { return toast_text(window) == sites; }, 5000)) << said(window);
}

}  // namespace
}  // namespace kestrovan::ui
