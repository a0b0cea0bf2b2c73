// The first reads' notice: one toast per event pass, in a window the user sees.
#include "kestrovan/ui/shared/first_reads.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QtTest/QTest>

#include "kestrovan/ui/shared/toast.h"
#include "support/ui/app.h"

namespace kestrovan::ui {
namespace {

QString toast_text(QWidget& window) {
    const QList<Toast*> toasts = window.findChildren<Toast*>(QString(), Qt::FindDirectChildrenOnly);
    return toasts.size() == 1 && toasts.first()->isVisible() ? toasts.first()->label()->text() : QString();
}

// A page built outside the window until the window has painted tells as a
// page inside it does: the toast goes to the window that is shown.
TEST(FirstReadsNotice, GoesToTheShownWindowWhateverTheFirstAnchor) {
    struct Case {
        const char* name;
        bool shown_anchor_first;
        bool shown_anchor_at_all;
    };
    for (const Case& c : {Case{"shown first", true, true}, Case{"parked first", false, true},
                          Case{"parked alone", false, false}}) {
        SCOPED_TRACE(c.name);
        QMainWindow window;
        auto* shown = new QWidget;
        window.setCentralWidget(shown);
        window.resize(900, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QWidget parking;  // never shown
        auto* parked = new QWidget(&parking);

        if (c.shown_anchor_first) tell_after_event_pass(shown, QStringLiteral("The sites could not be read."));
        tell_after_event_pass(parked, QStringLiteral("Some settings could not be read; the defaults are used."));
        if (!c.shown_anchor_first && c.shown_anchor_at_all)
            tell_after_event_pass(shown, QStringLiteral("The sites could not be read."));
        QTest::qWait(20);

        const QString settings = QStringLiteral("Some settings could not be read; the defaults are used.");
        const QString sites = QStringLiteral("The sites could not be read.");
        const QString expected = !c.shown_anchor_at_all ? settings
                                 : c.shown_anchor_first ? sites + QLatin1Char(' ') + settings
                                                        : settings + QLatin1Char(' ') + sites;
        EXPECT_EQ(toast_text(window), expected);
        EXPECT_TRUE(parking.findChildren<Toast*>().isEmpty());
    }
}

}  // namespace
}  // namespace kestrovan::ui
