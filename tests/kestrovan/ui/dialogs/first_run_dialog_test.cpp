// The first-run disclosure: its choices and the consent bus, every way to
// complete it, the window behind it, fitting into the host, and the payload
// inspector.
#include "kestrovan/ui/dialogs/first_run_dialog.h"

#include <functional>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "kestrovan/telemetry/copy.h"
#include "kestrovan/ui/shared/widgets.h"
#include "support/ui/app.h"

namespace kestrovan::ui {
namespace {

using Choices = std::vector<std::pair<QString, bool>>;

// A window that is shown as soon as it is built, so isVisible() on a child dialog has meaning.
// Tests declare it before a dialog on the stack, which makes the dialog go first. Dialogs created
// with new belong to the window.
struct Host {
    QWidget window;
    Host(int w = 1366, int h = 1000) {
        window.resize(w, h);
        window.show();
    }
};

// The switches come back in the order they were added, and the tests index them that way: 0 for
// update, 1 for crash and 2 for analytics.
QList<ToggleSwitch*> toggles(const FirstRunDialog& d) { return d.findChildren<ToggleSwitch*>(); }

QList<detail::Inspector*> inspectors(const FirstRunDialog& d) { return d.findChildren<detail::Inspector*>(); }

// Uses click() on the button, so it works wherever the header currently lies, even scrolled out of
// sight.
void press_header(detail::Inspector* inspector) {
    inspector->findChild<QPushButton*>(QStringLiteral("firstRunInspectorBtn"))->click();
}

TEST(FirstRunDialog, ChoicesInChannelOrderFromTheArguments) {
    Host host;
    // The first row uses the defaults, with analytics off while the other two are on. The second
    // reverses update and analytics. Comparing the vectors also checks the channel order.
    const struct {
        FirstRunDialog::Options options;
        Choices expected;
    } cases[] = {
        {{}, {{"update", true}, {"crash", true}, {"analytics", false}}},
        {{false, true, true, nullptr}, {{"update", false}, {"crash", true}, {"analytics", true}}},
    };
    for (const auto& c : cases) {
        FirstRunDialog dialog(&host.window, c.options);
        EXPECT_EQ(dialog.choices(), c.expected);
    }
}

TEST(FirstRunDialog, FlipsGoOnTheBusAndBusChangesMirrorWithoutEcho) {
    Host host;
    ConsentBus bus;
    FirstRunDialog dialog(&host.window, {.consent_bus = &bus});
    // The spy sits on the bus and so counts what the test emits as well as what the dialog emits.
    // An echo from the dialog would show up as one emission too many.
    QSignalSpy spy(&bus, &ConsentBus::channel_changed);
    const QList<ToggleSwitch*> switches = toggles(dialog);
    ASSERT_EQ(switches.size(), 3);

    // A user's flip must reach the bus exactly once, with the channel name first and the new state
    // second.
    switches[2]->click();  // usage statistics on
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("analytics"));
    EXPECT_TRUE(spy.at(0).at(1).toBool());
    EXPECT_EQ(dialog.choices(), (Choices{{"update", true}, {"crash", true}, {"analytics", true}}));

    spy.clear();
    // Emitting on the bus directly imitates a change made elsewhere. The switch must follow, but
    // the dialog must not announce the change again, or two listeners could keep answering each
    // other.
    Q_EMIT bus.channel_changed(QStringLiteral("crash"), false);  // another screen
    EXPECT_EQ(spy.count(), 1);                                    // only that announcement
    EXPECT_FALSE(switches[1]->isChecked());
    // Repeats a state already in force, then sends an unknown channel and an empty one. These
    // three emissions take the count from 1 to 4, and the choices must show no effect from them.
    Q_EMIT bus.channel_changed(QStringLiteral("crash"), false);
    Q_EMIT bus.channel_changed(QStringLiteral("telemetry"), false);
    Q_EMIT bus.channel_changed(QString(), true);
    EXPECT_EQ(spy.count(), 4);
    EXPECT_EQ(dialog.choices(), (Choices{{"update", true}, {"crash", false}, {"analytics", true}}));
}

TEST(FirstRunDialog, EveryWayOutCompletesExactlyOnce) {
    const struct {
        const char* what;
        std::function<void(FirstRunDialog&)> act;
    } ways[] = {
        {"start button",
         [](FirstRunDialog& d) { d.findChild<QPushButton*>(QStringLiteral("firstRunStartBtn"))->click(); }},
        {"Escape", [](FirstRunDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"Return", [](FirstRunDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }},
        {"Enter", [](FirstRunDialog& d) { QTest::keyClick(&d, Qt::Key_Enter, Qt::KeypadModifier); }},
    };
    Host host;
    for (const auto& way : ways) {
        QPointer<FirstRunDialog> dialog = new FirstRunDialog(&host.window, {.update_on = false});
        QSignalSpy spy(dialog.data(), &FirstRunDialog::completed);
        Choices seen;
        // Reads the choices while the signal is being delivered, as a real receiver would. The
        // dialog must therefore still exist and hold its final state at that moment.
        QObject::connect(dialog, &FirstRunDialog::completed, [&] { seen = dialog->choices(); });
        dialog->show_centered();
        QTest::keyClick(dialog, Qt::Key_Space);  // other keys complete nothing
        // A press outside the card is ignored here, unlike on the about card, where it closes the
        // dialog.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));  // nor does the scrim
        EXPECT_EQ(spy.count(), 0) << way.what;
        EXPECT_TRUE(dialog->isVisible()) << way.what;
        way.act(*dialog);
        // The dialog is hidden by now but not yet destroyed, as its deletion is deferred, so
        // calling it is still valid. The count must stay at 1.
        dialog->_complete();  // a second completion does nothing
        EXPECT_EQ(spy.count(), 1) << way.what;
        EXPECT_EQ(seen, (Choices{{"update", false}, {"crash", true}, {"analytics", false}})) << way.what;
        EXPECT_FALSE(dialog->isVisible()) << way.what;
        // Delivers the deferred deletion, after which the QPointer reads as null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(dialog) << way.what;
    }
}

TEST(FirstRunDialog, AThrowingReceiverStillClosesAndReleasesTheWindow) {
    Host host;
    auto* a = new QLineEdit(&host.window);
    auto* b = new QPushButton(&host.window);
    QPointer<FirstRunDialog> dialog = new FirstRunDialog(&host.window, {});
    // The exception is thrown from inside the emission. The dialog has to contain it and still run
    // its closing steps, otherwise the widgets behind it would stay disabled.
    QObject::connect(dialog, &FirstRunDialog::completed, [] { throw std::runtime_error("receiver failed"); });
    dialog->show_centered();
    ASSERT_FALSE(a->isEnabled());
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(a->isEnabled());
    EXPECT_TRUE(b->isEnabled());
    // The geometry is taken after closing and compared after a resize of the host, to show that
    // the closed dialog has stopped following it.
    const QRect before = dialog->geometry();
    host.window.resize(900, 700);  // no longer followed
    EXPECT_EQ(dialog->geometry(), before);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
}

TEST(FirstRunDialog, DisablesExactlyTheEnabledChildrenBehindIt) {
    Host host;
    auto* a = new QLineEdit(&host.window);
    auto* b = new QLineEdit(&host.window);
    auto* pre_disabled = new QPushButton(&host.window);
    // Disabled before the dialog appears, so it must be left out of the dialog's list and must
    // still be disabled at the end. Enabling every child on close would break this.
    pre_disabled->setEnabled(false);
    auto* doomed = new QPushButton(&host.window);
    auto* dialog = new FirstRunDialog(&host.window, {});
    EXPECT_TRUE(a->isEnabled());  // nothing before it is shown
    dialog->show_centered();
    // The list follows the order in which the children were created and skips the one that was
    // already disabled.
    EXPECT_EQ(dialog->disabled_behind(), (QList<QPointer<QWidget>>{a, b, doomed}));
    EXPECT_FALSE(a->isEnabled() || b->isEnabled() || pre_disabled->isEnabled() || doomed->isEnabled());
    EXPECT_TRUE(dialog->isEnabled());
    // The window itself must stay enabled, because disabling a parent also disables its children,
    // the dialog among them.
    EXPECT_TRUE(host.window.isEnabled());
    // Destroying a widget while it is on the list turns its QPointer null, and closing must step
    // over that entry.
    delete doomed;
    // Added while the dialog is up, so it is not on the list and keeps its own enabled state
    // through the close.
    auto* late = new QLineEdit(&host.window);
    // A child added to a window that is already visible stays hidden until it is shown.
    late->show();
    dialog->close();
    EXPECT_TRUE(a->isEnabled() && b->isEnabled() && late->isEnabled());
    EXPECT_FALSE(pre_disabled->isEnabled());
}

TEST(FirstRunDialog, TabNeverLeavesTheOverlay) {
    Host host;
    auto* a = new QLineEdit(&host.window);
    // A second field behind the dialog gives Tab another place to go should the focus escape.
    new QLineEdit(&host.window);
    a->show();
    // Focus is only given out in the active window, so it is activated before the field takes the
    // focus that the dialog must then win.
    QApplication::setActiveWindow(&host.window);
    a->setFocus();
    auto* dialog = new FirstRunDialog(&host.window, {});
    dialog->show_centered();
    QCoreApplication::processEvents();
    // The focus is checked before each Tab, and the key goes to whichever widget holds it at that
    // moment, so the walk follows the real focus chain.
    for (int i = 0; i < 6; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        EXPECT_TRUE(focus == dialog || dialog->isAncestorOf(focus)) << focus->metaObject()->className();
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    dialog->close();
}

// The room the scroll area gets on a plain host of height `h`, with both
// inspectors open so that the body is taller than any of these rooms.
TEST(FirstRunDialog, FitsTheScrollAreaIntoTheHost) {
    // The room is the host's height less 150, but at least 320: 800 gives 650, 660 gives 510 and
    // 470 gives exactly 320. At 300 the difference would be 150, so the minimum applies.
    const struct {
        int host_height;
        int available;
    } rooms[] = {{800, 650}, {660, 510}, {470, 320}, {300, 320}};
    for (const auto& room : rooms) {
        Host host(1366, room.host_height);
        auto* dialog = new FirstRunDialog(&host.window, {});
        dialog->show_centered();
        for (detail::Inspector* inspector : inspectors(*dialog)) press_header(inspector);
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog->scroll_area()->height(), room.available) << room.host_height;
        EXPECT_TRUE(dialog->scroll_area()->verticalScrollBar()->isVisible()) << room.host_height;
        // The overlay keeps to the window's rectangle even when the minimum room is more than the
        // host can hold.
        EXPECT_EQ(dialog->geometry(), host.window.rect());
        dialog->close();
    }
}

TEST(FirstRunDialog, AShortBodyIsShownWholeAndATallHostIsNotCappedAt520) {
    Host host(1366, 2400);
    auto* dialog = new FirstRunDialog(&host.window, {});
    dialog->show_centered();
    QCoreApplication::processEvents();
    const int width = dialog->scroll_area()->viewport()->width();
    // Makes sure the viewport has a real width, so that the height below is compared at that width
    // and not at the fallback measure.
    ASSERT_GE(width, FirstRunDialog::MIN_MEASURE_WIDTH);
    EXPECT_EQ(dialog->scroll_area()->height(), dialog->body()->heightForWidth(width));
    EXPECT_FALSE(dialog->scroll_area()->verticalScrollBar()->isVisible());
    for (detail::Inspector* inspector : inspectors(*dialog)) press_header(inspector);
    QCoreApplication::processEvents();
    // With the inspectors open the body needs more than 520 pixels, and a host 2400 high has the
    // room, so no scroll bar may appear.
    EXPECT_GT(dialog->scroll_area()->height(), 520);
    EXPECT_FALSE(dialog->scroll_area()->verticalScrollBar()->isVisible());
    dialog->close();
}

TEST(FirstRunDialog, BeforeLayoutTheBodyIsMeasuredAt542) {
    Host host(1366, 2400);
    FirstRunDialog dialog(&host.window, {});
    // Without a layout pass the viewport is too narrow to measure wrapped text, and a height taken
    // from it would be far too large. Below the minimum the dialog measures at 542 instead.
    ASSERT_LT(dialog.scroll_area()->viewport()->width(), FirstRunDialog::MIN_MEASURE_WIDTH);
    dialog._reflow();
    EXPECT_EQ(dialog.scroll_area()->height(), dialog.body()->heightForWidth(542));
}

TEST(FirstRunDialog, FollowsHostResizesAndInspectorToggles) {
    Host host(1366, 1000);
    auto* dialog = new FirstRunDialog(&host.window, {});
    dialog->show_centered();
    QCoreApplication::processEvents();
    host.window.resize(1000, 700);
    // Checked without processing events in between, so the overlay must follow the host within the
    // resize itself.
    EXPECT_EQ(dialog->geometry(), QRect(0, 0, 1000, 700));
    QFrame* card = dialog->card();
    // A card 600 wide in a host 1000 wide leaves (1000 - 600) / 2 = 200 on either side.
    EXPECT_EQ(card->x(), 200);
    // The limit at 0 keeps the top of the card in view when it is taller than the host.
    EXPECT_EQ(card->y(), std::max(0, (700 - card->height()) / 2));

    host.window.resize(1366, 1000);
    // Lets the layout settle before the collapsed height is stored as the reference for the later
    // comparisons.
    QCoreApplication::processEvents();
    const int collapsed = card->height();
    detail::Inspector* first = inspectors(*dialog).at(0);
    press_header(first);
    // No events are processed after the press, so toggling must resize and centre the card again
    // at once.
    EXPECT_GT(card->height(), collapsed);
    EXPECT_EQ(card->y(), std::max(0, (1000 - card->height()) / 2));
    press_header(first);
    // Closing the inspector must restore the exact earlier height, so repeated toggling does not
    // make the card creep.
    EXPECT_EQ(card->height(), collapsed);
    dialog->close();
}

TEST(FirstRunDialog, ShowCenteredWithoutAParentDoesNothing) {
    QWidget host;
    FirstRunDialog dialog(&host, {});
    // Takes away the parent it was built with. There is then no host to fill and nothing to
    // disable, so the call must return without showing the dialog as a window of its own.
    dialog.setParent(nullptr);
    dialog.show_centered();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.disabled_behind().isEmpty());
}

// ---- the payload inspector ---------------------------------------------------

TEST(Inspector, TogglesFromItsHeaderAndReportsEachToggle) {
    for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        test::ScopedLayoutDirection scoped(direction);
        int calls = 0;
        QWidget window;
        // The callback counts toggles; the dialog needs such a report to fit its card to the new
        // height.
        auto* inspector = new detail::Inspector({{"Caption", "sample"}}, &window, [&] { ++calls; });
        window.resize(400, 300);
        window.show();
        auto* arrow = inspector->findChild<QLabel*>(QStringLiteral("firstRunInspectorArrow"));
        auto* header = inspector->findChild<QPushButton*>(QStringLiteral("firstRunInspectorBtn"));
        auto* body = inspector->findChild<QFrame*>(QStringLiteral("firstRunInspectorBody"));
        auto* label = inspector->findChild<QLabel*>(QStringLiteral("firstRunInspectorLabel"));
        ASSERT_TRUE(arrow && header && body && label);
        // The collapsed arrow points in the reading direction, left for right-to-left and right
        // otherwise. The open arrow points down in both.
        const QString collapsed = direction == Qt::RightToLeft ? QStringLiteral("\u25C2") : QStringLiteral("\u25B8");
        EXPECT_FALSE(inspector->is_open());
        EXPECT_FALSE(body->isVisible());
        EXPECT_EQ(arrow->text(), collapsed);
        EXPECT_EQ(header->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(label->text(), QStringLiteral("See exactly what's sent"));

        // A press on the arrow or the label lands on the header button.
        for (QLabel* part : {arrow, label}) {
            const QPoint at = part->mapTo(&window, part->rect().center());
            // childAt() passes over widgets that are transparent to the mouse. Getting the header
            // back shows that the labels on it do not swallow a press.
            EXPECT_EQ(window.childAt(at), header);
        }
        // The label's geometry is relative to its parent, the header, so its centre can serve
        // directly as a position in the header.
        QTest::mouseClick(header, Qt::LeftButton, {}, arrow->geometry().center());
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(body->isVisible());
        EXPECT_EQ(arrow->text(), QStringLiteral("\u25BE"));
        QTest::mouseClick(header, Qt::LeftButton, {}, label->geometry().center());
        EXPECT_EQ(calls, 2);
        EXPECT_FALSE(body->isVisible());
        EXPECT_EQ(arrow->text(), collapsed);
    }
    // Built with neither parent nor callback: a toggle must still flip the state when there is
    // nobody to report to.
    detail::Inspector silent(std::vector<std::pair<QString, QString>>{{"Caption", "sample"}});
    silent._toggle();
    EXPECT_TRUE(silent.is_open());
}

TEST(Inspector, SamplesAreShownAsStoredInTheMonospaceFamily) {
    // The property belongs to the application and outlives this test, so its value is saved here
    // and put back at the end.
    const QVariant previous = qApp->property("monoFamily");
    for (const QString& family : {QStringLiteral("JetBrains Mono"), QString()}) {
        // Set before the inspector is constructed, since the samples take their font while they
        // are being built.
        qApp->setProperty("monoFamily", family);
        detail::Inspector inspector(std::vector<std::pair<QString, QString>>{{"one", telemetry::SAMPLE_CRASH}, {"two", telemetry::SAMPLE_ANALYTICS}});
        const QList<LtrValueLabel*> samples = inspector.findChildren<LtrValueLabel*>();
        ASSERT_EQ(samples.size(), 2);
        EXPECT_EQ(samples[0]->text(), telemetry::SAMPLE_CRASH);
        EXPECT_EQ(samples[1]->text(), telemetry::SAMPLE_ANALYTICS);
        for (LtrValueLabel* sample : samples) {
            EXPECT_EQ(sample->objectName(), QStringLiteral("firstRunSample"));
            EXPECT_EQ(sample->layoutDirection(), Qt::LeftToRight);
            // An exact comparison: text can be selected with the mouse, and no keyboard or link
            // interaction is enabled.
            EXPECT_EQ(sample->textInteractionFlags(), Qt::TextSelectableByMouse);
            // Without a family name the sample keeps the font it inherits, and the size of 10
            // points is not applied either.
            if (family.isEmpty()) {
                EXPECT_EQ(sample->font(), inspector.font());
            } else {
                EXPECT_EQ(sample->font().family(), family);
                EXPECT_EQ(sample->font().pointSize(), 10);
            }
        }
    }
    qApp->setProperty("monoFamily", previous);
}

}  // namespace
}  // namespace kestrovan::ui
