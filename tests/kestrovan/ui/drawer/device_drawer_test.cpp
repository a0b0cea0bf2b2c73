// The device drawer offscreen: the shell (clamping, shared records, the slide
// state table, geometry, mouse and keys), the render of header and identity,
// the label section with its handler, details and protocols, and plain text.
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollArea>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest/QTest>

#include "kestrovan/scan/enrichment/classify.h"
#include "kestrovan/scan/enrichment/ports.h"
#include "kestrovan/slot_guard.h"
#include "kestrovan/telemetry/consent.h"
#include "kestrovan/telemetry/service.h"
#include "kestrovan/ui/drawer/device_drawer.h"
#include "kestrovan/ui/shared/theme.h"
#include "kestrovan/ui/shared/toast.h"
#include "kestrovan/ui/shared/widgets.h"
#include "support/log_capture.h"
#include "support/ui/app.h"

namespace kestrovan::ui {
namespace {

// The window stand-in: records the keys that reach it.
class Host final : public QWidget {
public:
    // Key codes in order of arrival. A key lands here when the drawer leaves it unhandled, so the
    // list shows which keys the drawer consumed.
    std::vector<int> keys;

protected:
    // Qt offers an ignored key event to the parent widget. The base class is not called, so the
    // event counts as accepted and goes no further.
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

// The host name "cam-1" and the vendor "Axis" are fixed here, and many expected strings below are
// built on them. Pass std::nullopt for an absent MAC; an empty QString is a different input, and
// both are tested.
DeviceRef device(QString ip, std::optional<QString> mac = QStringLiteral("AA:BB:CC:00:00:01"),
                 QString status = QStringLiteral("online")) {
    auto dev = std::make_shared<DeviceEntry>(std::move(status), std::move(ip), std::move(mac), QStringLiteral("Axis"),
                                             QStringLiteral("cam-1"), 4.0);
    return dev;
}

// Every call makes new records, so a test may change them freely. The MACs must differ, because
// RecordingHandler updates the first record that matches.
std::vector<DeviceRef> three() {
    return {device(QStringLiteral("10.0.0.1"), QStringLiteral("AA:BB:CC:00:00:01")),
            device(QStringLiteral("10.0.0.2"), QStringLiteral("AA:BB:CC:00:00:02")),
            device(QStringLiteral("10.0.0.3"), QStringLiteral("AA:BB:CC:00:00:03"))};
}

// Ends the running slide at once, as its 280 ms would.
void finish(DeviceDrawer& d) {
    // Setting the time to the total duration ends a running animation and makes it report that it
    // finished. A slide that is not running is left alone, so a second call does nothing.
    if (d.slide()->state() == QAbstractAnimation::Running) d.slide()->setCurrentTime(d.slide()->totalDuration());
}

// Expected colours are read from the active theme, so a changed palette does not break the style
// sheet comparisons.
const QString& token(const char* name) { return ThemeManager::instance().token(QString::fromLatin1(name)); }

// The search starts at the window and not at the given widget, since the toast is looked up among
// the window's children. An empty result means either that there is no toast or that it is hidden.
QString toast_text(QWidget& w) {
    Toast* shown = w.window()->findChild<Toast*>();
    return shown != nullptr && !shown->isHidden() ? shown->label()->text() : QString();
}

class DeviceDrawerTest : public ::testing::Test {
protected:
    // The host must be shown, because a child's isVisible() is false while its parent is hidden.
    // The 1366 px width is the source of the literal 1366 - 420 in the tests.
    void SetUp() override {
        host.resize(1366, 800);
        host.show();
    }
    void TearDown() override {
        // The window's toast outlives a test; hide it so the next one starts clean.
        if (Toast* shown = host.findChild<Toast*>()) shown->hide();
    }
    // The drawer has the host as its Qt parent but is owned by the returned pointer. It has to be
    // destroyed before the host, which holds for locals of a test body; its destructor then takes
    // it off the host's child list, so it is not deleted twice.
    std::unique_ptr<DeviceDrawer> make(DeviceDrawer::LabelHandler handler = {}) {
        return std::make_unique<DeviceDrawer>(&host, std::move(handler));
    }
    // Returns a drawer already at rest. Tests that look at the start or the middle of a slide use
    // make() and open_for() instead.
    std::unique_ptr<DeviceDrawer> opened(const std::vector<DeviceRef>& devs, int index = 0,
                                         DeviceDrawer::LabelHandler handler = {}) {
        auto d = make(std::move(handler));
        d->open_for(devs, index);
        finish(*d);
        return d;
    }

    Host host;
};

// ---- shell -------------------------------------------------------------------

TEST_F(DeviceDrawerTest, IndexIsClampedAndTheDrawerKeepsTheCallersRecordsNotItsList) {
    auto d = make();
    EXPECT_EQ(d->current_device(), nullptr);
    EXPECT_FALSE(d->is_open());
    EXPECT_TRUE(d->isHidden());

    std::vector<DeviceRef> devs = three();
    // With three records the index is held to 0..2, so 99 selects the last one and -5 the first.
    d->open_for(devs, 99);
    EXPECT_EQ(d->current_device(), devs[2]);  // the very record, not a copy
    d->open_for(devs, -5);
    EXPECT_EQ(d->current_device(), devs[0]);
    EXPECT_EQ(d->ip_label()->text(), QStringLiteral("10.0.0.1"));

    // The caller's list is emptied and refilled below. If the drawer referred to that list it
    // would now see one device; it must still hold three, with this same record at index 1, where
    // _next() lands.
    const DeviceRef second = devs[1];
    devs.clear();
    devs.push_back(device(QStringLiteral("10.9.9.9")));
    ASSERT_EQ(d->devices().size(), 3u);
    EXPECT_EQ(d->devices()[1], second);

    second->hostname = QStringLiteral("renamed");  // a change to a shared record ...
    EXPECT_EQ(d->host_label()->text(), QStringLiteral("cam-1 \u00B7 Axis"));
    d->_next();  // ... shows at the next render
    EXPECT_EQ(d->host_label()->text(), QStringLiteral("renamed \u00B7 Axis"));

    finish(*d);
    d->open_for({}, 0);  // an empty list changes nothing, also while open
    EXPECT_TRUE(d->is_open());
    EXPECT_EQ(d->current_device(), second);
    EXPECT_EQ(d->devices().size(), 3u);
    // The same empty call is repeated from the closed state, where it must not open the drawer
    // either.
    d->close_drawer();
    finish(*d);
    d->open_for({}, 0);
    EXPECT_FALSE(d->is_open());
    EXPECT_TRUE(d->isHidden());
}

TEST_F(DeviceDrawerTest, ClosedFiresOnceAfterTheSlideAndReversalsFollowTheStateTable) {
    auto d = opened(three());
    // Attached after the first opening has finished, so it counts emissions from here on.
    QSignalSpy closed(d.get(), &DeviceDrawer::closed);
    EXPECT_EQ(d->panel()->x(), 1366 - 420);

    d->close_drawer();
    EXPECT_FALSE(d->is_open());  // at once ...
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(closed.count(), 0);
    d->close_drawer();  // a second request while closing is nothing
    finish(*d);
    EXPECT_EQ(closed.count(), 1);  // ... the signal after the slide
    EXPECT_TRUE(d->isHidden());
    d->close_drawer();
    EXPECT_EQ(closed.count(), 1);

    // Re-open while closing: the closing slide is abandoned, nothing is emitted.
    d->open_for(d->devices(), 1);
    finish(*d);
    d->close_drawer();
    d->slide()->setCurrentTime(100);
    // The second opening starts from x = 1366, off the edge, although the closing panel had not
    // got that far. Closing during an opening behaves differently and starts from the panel's
    // current position, as tested further down.
    d->open_for(d->devices(), 1);
    EXPECT_EQ(d->slide()->startValue().toPoint(), QPoint(1366, 0));
    finish(*d);
    // The close that was cut short at 100 ms must not be counted, now or when the opening slide
    // ends.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(d->is_open());
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->panel()->pos(), QPoint(1366 - 420, 0));

    // Close while opening: the slide turns back from where the panel is.
    d->close_drawer();
    finish(*d);
    d->open_for(d->devices(), 0);
    // Half of the 280 ms. With the OutCubic curve the panel has covered 1 - 0.5^3 = 0.875 of its
    // 420 px, so x is near 998, between the rest position 946 and the edge 1366.
    d->slide()->setCurrentTime(140);
    const QPoint midway = d->panel()->pos();
    ASSERT_GT(midway.x(), 1366 - 420);
    ASSERT_LT(midway.x(), 1366);
    d->close_drawer();
    EXPECT_EQ(d->slide()->startValue().toPoint(), midway);
    EXPECT_EQ(d->slide()->endValue().toPoint(), QPoint(1366, 0));
    EXPECT_EQ(closed.count(), 2);  // the abandoned opening slide reported nothing
    finish(*d);
    EXPECT_EQ(closed.count(), 3);
}

TEST_F(DeviceDrawerTest, PanelWidthSideAndSlideEndsByDirection) {
    // start_x is just outside the window on the panel's side: the window width for left to right,
    // minus the panel width for right to left. At width 400 the panel of 368 therefore slides from
    // 400 to 32, or from -368 to 0.
    struct Case {
        Qt::LayoutDirection direction;
        int width, expected_w, start_x, rest_x;
    };
    const Case cases[] = {
        {Qt::LeftToRight, 1366, 420, 1366, 1366 - 420},
        {Qt::LeftToRight, 400, 368, 400, 400 - 368},
        {Qt::RightToLeft, 1366, 420, -420, 0},
        {Qt::RightToLeft, 400, 368, -368, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // Set before the drawer is made, so that construction and opening both happen under this
        // direction. Being declared first, it also outlives the drawer, and the old direction
        // returns after the drawer is gone.
        test::ScopedLayoutDirection scope(c.direction);
        host.resize(c.width, 700);
        auto d = make();
        // The slide is deliberately not finished yet, so the checks that follow see the panel at
        // its starting point.
        d->open_for(three(), 0);
        EXPECT_EQ(d->geometry(), QRect(0, 0, c.width, 700));
        EXPECT_EQ(d->panel()->size(), QSize(c.expected_w, 700));
        EXPECT_EQ(d->panel()->pos(), QPoint(c.start_x, 0));
        EXPECT_EQ(d->slide()->startValue().toPoint(), QPoint(c.start_x, 0));
        EXPECT_EQ(d->slide()->endValue().toPoint(), QPoint(c.rest_x, 0));
        EXPECT_EQ(d->slide()->duration(), SLIDE_MS);
        EXPECT_EQ(d->slide()->easingCurve().type(), QEasingCurve::OutCubic);
        finish(*d);
        EXPECT_EQ(d->panel()->pos(), QPoint(c.rest_x, 0));
        d->close_drawer();
        // Closing leaves by the side the panel came in from, so its end equals the opening's
        // start_x.
        EXPECT_EQ(d->slide()->endValue().toPoint(), QPoint(c.direction == Qt::RightToLeft ? -c.expected_w : c.width, 0));
    }
}

TEST_F(DeviceDrawerTest, ScrimPressClosesWithAnyButtonPanelPressAndOtherKeysDoNot) {
    // A press on the scrim closes the drawer, so each button gets a new one. The panel begins at x
    // = 946, which puts the point (20, 400) on the scrim.
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        auto d = opened(three());
        QTest::mousePress(d.get(), button, {}, d->panel()->geometry().center());
        EXPECT_TRUE(d->is_open());
        QTest::mousePress(d.get(), button, {}, QPoint(20, 400));
        EXPECT_FALSE(d->is_open()) << button;
    }

    // Starts in the middle of the list, so that there is room to step both ways.
    auto d = opened(three(), 1);
    QTest::keyClick(d.get(), Qt::Key_A);
    QTest::keyClick(d.get(), Qt::Key_F5);
    EXPECT_EQ(host.keys, (std::vector<int>{Qt::Key_A, Qt::Key_F5}));  // passed on to the window
    // Up and Down step and stop at the ends; they never wrap.
    QTest::keyClick(d.get(), Qt::Key_Up);
    EXPECT_EQ(d->index(), 0);
    QTest::keyClick(d.get(), Qt::Key_Up);
    EXPECT_EQ(d->index(), 0);
    // From index 0 three steps down give 1, 2 and again 2.
    QTest::keyClick(d.get(), Qt::Key_Down);
    QTest::keyClick(d.get(), Qt::Key_Down);
    QTest::keyClick(d.get(), Qt::Key_Down);
    EXPECT_EQ(d->index(), 2);
    EXPECT_EQ(d->ip_label()->text(), QStringLiteral("10.0.0.3"));
    d->prev_button()->click();
    EXPECT_EQ(d->index(), 1);
    EXPECT_TRUE(d->prev_button()->isEnabled() && d->next_button()->isEnabled());
    // Still the two keys from above. The drawer consumes Up and Down even at an end of the list,
    // where the index does not change.
    EXPECT_EQ(host.keys.size(), 2u);

    // The open drawer follows the window's resizes.
    host.resize(1000, 600);
    // The geometry is read without running the event loop, so the drawer has to follow within the
    // resize itself.
    EXPECT_EQ(d->geometry(), QRect(0, 0, 1000, 600));
    EXPECT_EQ(d->panel()->geometry(), QRect(1000 - 420, 0, 420, 600));

    // Escape in the label editor, which does not take it, still closes.
    QTest::keyClick(d->label_input(), Qt::Key_Escape);
    EXPECT_FALSE(d->is_open());
    d->close_button()->click();  // already closing: nothing
    finish(*d);
    host.resize(1200, 700);  // a closed drawer does not follow
    // The last size it took while open, 1000 by 600, is still in place.
    EXPECT_EQ(d->geometry(), QRect(0, 0, 1000, 600));
}

// Keys that a focused button of the body does not take step devices; the
// label editor keeps them; each opening starts at the top of the body.
TEST_F(DeviceDrawerTest, UpAndDownStepFromAnyFocusButTheLabelEditorAndOpeningsStartAtTheTop) {
    auto d = opened(three(), 1);
    // Finds the first button of that name; the test needs some button in the body that has no use
    // for the arrow keys.
    QPushButton* action = d->findChild<QPushButton*>(QStringLiteral("drawerActionBtn"));
    ASSERT_NE(action, nullptr);
    action->setFocus(Qt::TabFocusReason);
    // The key is sent to the button, and the drawer has to pick it up from there. The index goes
    // from 1 to 2, then by two steps up to 0.
    QTest::keyClick(action, Qt::Key_Down);
    EXPECT_EQ(d->index(), 2);
    QTest::keyClick(action, Qt::Key_Up);
    QTest::keyClick(action, Qt::Key_Up);
    EXPECT_EQ(d->index(), 0);
    d->save_button()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(d->save_button(), Qt::Key_Down);
    EXPECT_EQ(d->index(), 1);

    d->label_input()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(d->label_input(), Qt::Key_Down);
    QTest::keyClick(d->label_input(), Qt::Key_Up);
    EXPECT_EQ(d->index(), 1);

    // Scrolled to the actions, closed, opened again: the address shows.
    host.resize(1000, 360);
    // At a height of 360 the body no longer fits and the bar gets a range. The range is up to date
    // only after the layout has run, hence the processEvents() before it is read.
    QScrollBar* bar = d->scroll_area()->verticalScrollBar();
    QApplication::processEvents();
    // Without a range the bar could not leave 0, and the final check would pass without proving
    // anything.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    d->close_drawer();
    finish(*d);
    d->open_for(three(), 0);
    finish(*d);
    EXPECT_EQ(bar->value(), 0);
}

// ---- header and identity -----------------------------------------------------

TEST_F(DeviceDrawerTest, PillIpColourAndHostLineFollowTheRecord) {
    // bg and fg are names of theme tokens and not colours; word is the text expected in the pill.
    struct Case {
        const char* status;
        const char* bg;
        const char* fg;
        const char* word;
    };
    // The last row is a status the drawer does not know: it gets the colours of "offline", and its
    // own text with each word capitalised.
    const Case cases[] = {
        {"online", "green_soft", "green", "Online"},      {"warning", "amber_soft", "amber", "Slow"},
        {"conflict", "red_soft", "red", "Conflict"},      {"offline", "gray_pill", "gray_pill_ink", "Offline"},
        {"mystery box", "gray_pill", "gray_pill_ink", "Mystery Box"},
    };
    auto d = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The same drawer is opened again without closing, so every case also checks that the
        // style of the previous one was replaced.
        d->open_for({device(QStringLiteral("10.0.0.7"), QStringLiteral("AA:BB:CC:00:00:07"), QString::fromLatin1(c.status))}, 0);
        // The whole style sheet is compared as text, so a change of radius or spacing in the
        // drawer needs the same change here.
        EXPECT_EQ(d->pill()->styleSheet(),
                  QStringLiteral("#drawerStatusPill{background:") + token(c.bg) + QStringLiteral(";border-radius:11px}"));
        EXPECT_EQ(d->pill_dot()->styleSheet(),
                  QStringLiteral("#drawerStatusDot{background:") + token(c.fg) + QStringLiteral(";border-radius:3px}"));
        // Only the colour at the start is checked; the font rules after it may vary.
        EXPECT_TRUE(d->pill_text()->styleSheet().startsWith(QStringLiteral("#drawerStatusText{color:") + token(c.fg) + ';'));
        EXPECT_EQ(d->pill_text()->text(), QString::fromLatin1(c.word));
        // Wrapped in QByteArray because == on two char pointers would compare addresses and not
        // text. Of the five statuses, "conflict" alone turns the address red.
        const char* ip_token = QByteArray(c.status) == "conflict" ? "red" : "blue";
        EXPECT_EQ(d->ip_label()->styleSheet(),
                  QStringLiteral("#drawerIp{color:") + token(ip_token) +
                      QStringLiteral(";font-family:'JetBrains Mono',monospace;font-size:22px;font-weight:700}"));
    }

    // The record is edited in place below, and each edit needs another open_for() because the
    // labels are filled only when the drawer renders. An empty host name becomes a dash, while an
    // empty vendor leaves the separator with nothing after it.
    const DeviceRef dev = device(QStringLiteral("10.0.0.8"));
    d->open_for({dev}, 0);
    EXPECT_EQ(d->host_label()->text(), QStringLiteral("cam-1 \u00B7 Axis"));
    dev->hostname.clear();
    d->open_for({dev}, 0);
    EXPECT_EQ(d->host_label()->text(), QStringLiteral("\u2014 \u00B7 Axis"));
    dev->hostname = QStringLiteral("cam-1");
    dev->vendor.clear();
    d->open_for({dev}, 0);
    EXPECT_EQ(d->host_label()->text(), QStringLiteral("cam-1 \u00B7 "));  // kept: no dash for the vendor
}

// ---- label section -----------------------------------------------------------

TEST_F(DeviceDrawerTest, LabelEditorPlaceholderAndChipByLabelKindAndMac) {
    const std::vector<int> camera_ports{554};
    // The expected chip text comes from the same function as the suggestion, so rewording it does
    // not break this test.
    const QString suggested = scan::suggest_label(camera_ports, QStringLiteral("Axis")).label;
    // The two checks guard the table below. With an empty suggestion the "suggestion only" row
    // would be no different from the "nothing" row.
    ASSERT_FALSE(suggested.isEmpty());
    ASSERT_TRUE(scan::suggest_label({}, {}).label.isEmpty());

    // A confirmed label goes into the editor and leaves no chip. An automatic label goes into the
    // chip and wins over the suggestion from ports and vendor, which appears when there is no
    // label at all.
    struct Case {
        const char* kind;
        QString label;
        bool confirmed;
        std::vector<int> ports;
        QString vendor;
        QString editor;      // with a MAC
        QString chip;        // with a MAC; empty: row hidden
    };
    const Case cases[] = {
        {"confirmed", QStringLiteral("Lobby cam"), true, camera_ports, QStringLiteral("Axis"), QStringLiteral("Lobby cam"), {}},
        {"automatic", QStringLiteral("Printer"), false, camera_ports, QStringLiteral("Axis"), {}, QStringLiteral("Printer")},
        {"suggestion only", {}, false, camera_ports, QStringLiteral("Axis"), {}, suggested},
        {"nothing", {}, false, {}, {}, {}, {}},
    };
    auto d = make();
    for (const Case& c : cases) {
        for (const bool with_mac : {true, false}) {
            SCOPED_TRACE(std::string(c.kind) + (with_mac ? " with MAC" : " without MAC"));
            const DeviceRef dev = device(QStringLiteral("10.0.0.9"), with_mac ? std::optional(QStringLiteral("AA:BB:CC:00:00:09"))
                                                                              : std::optional(QString()));
            dev->label = c.label;
            dev->label_confirmed = c.confirmed;
            dev->ports = c.ports;
            dev->vendor = c.vendor;
            // Planted text: opening must overwrite the editor even when there is nothing to show
            // in it.
            d->label_input()->setText(QStringLiteral("left over"));
            d->open_for({dev}, 0);
            // A confirmed label is shown with or without a MAC; without one it is merely not
            // editable.
            EXPECT_EQ(d->label_input()->text(), c.confirmed ? c.label : QString());
            EXPECT_EQ(d->label_input()->placeholderText(),
                      with_mac ? QStringLiteral("click to label…") : QStringLiteral("Needs a MAC address to label"));
            EXPECT_EQ(d->label_input()->isEnabled(), with_mac);
            EXPECT_EQ(d->save_button()->isEnabled(), with_mac);
            const bool chip = with_mac && !c.chip.isEmpty();
            // isHidden() reads the row's own flag, so the answer does not depend on whether its
            // parents are on screen.
            EXPECT_EQ(!d->suggestion_row()->isHidden(), chip);
            if (chip) EXPECT_EQ(d->suggestion_chip()->text(), c.chip);
        }
    }

    // An absent MAC counts as none, like an empty one.
    const DeviceRef none = device(QStringLiteral("10.0.0.10"), std::nullopt);
    d->open_for({none}, 0);
    EXPECT_FALSE(d->save_button()->isEnabled());
}

// The scan page's handler, as the drawer relies on it: stores, then updates
// the first record with that MAC.
struct RecordingHandler {
    // MAC and label of each call, in order, noted before the lookup, so a call whose MAC matches
    // no record is counted too.
    std::vector<std::pair<QString, QString>> calls;
    // Holds the same shared records as the drawer. That is how a change made by the handler
    // reaches the drawer's next render.
    std::vector<DeviceRef> table;

    // The lambda keeps a pointer to this object, so the object must stay in place and outlive the
    // drawer that holds the handler. Declare it before the drawer, as the test does.
    DeviceDrawer::LabelHandler fn() {
        return [this](const QString& mac, const QString& label) {
            calls.emplace_back(mac, label);
            for (const DeviceRef& dev : table)
                if (dev->mac == mac) {
                    // An empty label clears both fields, which turns the record back into an
                    // unlabelled one. The loop then stops, so a second record with the same MAC
                    // would stay as it is.
                    dev->label = label;
                    dev->label_confirmed = !label.isEmpty();
                    break;
                }
        };
    }
};

// A telemetry service on a temporary profile with usage statistics allowed.
class UsageEvents {
public:
    // Both consent keys are stored before the service is created, so it finds them whenever it
    // reads them. The service is then installed for the whole process, which is why one such
    // object at a time is enough.
    UsageEvents() {
        _settings = std::make_shared<storage::SettingsStore>(_dir.filePath(QStringLiteral("settings.db")));
        _settings->set(telemetry::KEY_DISCLOSED, QStringLiteral("1"));
        _settings->set(telemetry::KEY_ANALYTICS, QStringLiteral("1"));
        _store = std::make_shared<telemetry::TelemetryStore>(_dir.filePath(QStringLiteral("telemetry.db")));
        telemetry::init(std::make_shared<telemetry::TelemetryService>(
            telemetry::TelemetryService::Options{.settings = _settings, .store = _store}));
    }
    // Runs before the members are destroyed, so the stores and their directory still exist while
    // the service shuts down.
    ~UsageEvents() { telemetry::shutdown(); }
    // A copy would shut the service down a second time, while the original is still in use.
    UsageEvents(const UsageEvents&) = delete;
    UsageEvents& operator=(const UsageEvents&) = delete;

    // Counts the events still pending in the store. The count grows over a test, so the expected
    // numbers are totals and not differences.
    int overrides() {
        int n = 0;
        for (const auto& row : _store->pending_events()) n += row.name == QStringLiteral("override_used");
        return n;
    }

private:
    // Declared first: the paths of both stores come from it, and it is destroyed after the two
    // pointers have been released.
    QTemporaryDir _dir;
    std::shared_ptr<storage::SettingsStore> _settings;
    std::shared_ptr<telemetry::TelemetryStore> _store;
};

TEST_F(DeviceDrawerTest, SaveTrimsEmptyRemovesReturnSavesAndAStepDropsAnEdit) {
    // Made before any save, so that the events have a service to go to.
    UsageEvents usage;
    RecordingHandler handler;
    handler.table = three();
    // Port 554 together with the vendor "Axis" yields a suggestion, which the chip checks below
    // need.
    handler.table[0]->ports = {554};
    auto d = opened(handler.table, 0, handler.fn());
    const QString mac = *handler.table[0]->mac;

    d->label_input()->setText(QStringLiteral("  Lobby cam \t"));
    d->save_button()->click();
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0], std::make_pair(mac, QStringLiteral("Lobby cam")));
    EXPECT_EQ(d->label_input()->text(), QStringLiteral("Lobby cam"));  // re-rendered from the updated record
    EXPECT_TRUE(d->suggestion_row()->isHidden());
    EXPECT_EQ(toast_text(*d), QStringLiteral("Label saved"));
    EXPECT_EQ(host.findChild<Toast*>()->label()->textFormat(), Qt::PlainText);
    // One event for this save. The removal below adds another, so removing a label counts as an
    // override as well.
    EXPECT_EQ(usage.overrides(), 1);

    d->label_input()->setText(QStringLiteral("   "));
    QTest::keyClick(d->label_input(), Qt::Key_Return);  // Return works like Save
    ASSERT_EQ(handler.calls.size(), 2u);
    EXPECT_EQ(handler.calls[1], std::make_pair(mac, QString()));  // an empty save asks for removal
    EXPECT_EQ(d->label_input()->text(), QString());
    EXPECT_FALSE(d->suggestion_row()->isHidden());  // the suggestion comes back
    EXPECT_EQ(usage.overrides(), 2);

    d->suggestion_chip()->click();  // copies, saves nothing
    EXPECT_EQ(d->label_input()->text(), d->suggestion_chip()->text());
    // Asks the host for its focus widget, because hasFocus() would also require the window to be
    // active.
    EXPECT_EQ(host.focusWidget(), d->label_input());
    EXPECT_EQ(handler.calls.size(), 2u);

    // Stepping to the next device and back renders record 0 again, which has no label by now. The
    // typed text is gone, and the handler was not called for it.
    d->label_input()->setText(QStringLiteral("unsaved"));
    d->_next();
    d->_prev();
    EXPECT_EQ(d->label_input()->text(), QString());
    EXPECT_EQ(handler.calls.size(), 2u);
}

TEST_F(DeviceDrawerTest, NoHandlerOrAThrowingHandlerShowsNothingAsSaved) {
    UsageEvents usage;
    {
        // Opened without a handler. The block ends this drawer's life before the next one is
        // placed on the same host.
        auto d = opened(three());
        d->label_input()->setText(QStringLiteral("Lobby"));
        d->save_button()->click();
        EXPECT_EQ(toast_text(*d), QString());
        EXPECT_EQ(usage.overrides(), 0);
        EXPECT_EQ(d->label_input()->text(), QString());  // still re-rendered from the record
    }

    std::vector<std::exception_ptr> offered;
    // The reporter refers to the local vector, so it has to be taken off again before the test
    // returns.
    set_failure_reporter([&offered](std::exception_ptr e) { offered.push_back(e); });
    test::LogCapture logs(log::Level::Error);
    auto d = opened(three(), 0, [](const QString&, const QString&) { throw std::runtime_error("database is locked"); });
    d->label_input()->setText(QStringLiteral("Lobby"));
    // Save and then Return run into the same exception. Each attempt is logged, giving two
    // messages, but the reporter is offered the failure once.
    d->save_button()->click();
    QTest::keyClick(d->label_input(), Qt::Key_Return);
    set_failure_reporter({});
    EXPECT_EQ(toast_text(*d), QString());
    EXPECT_EQ(usage.overrides(), 0);
    EXPECT_EQ(d->label_input()->text(), QStringLiteral("Lobby"));  // no re-render
    EXPECT_EQ(offered.size(), 1u);  // one report for the same failure at the same place
    const auto errors = logs.messages(log::Level::Error);
    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("database is locked"), std::string::npos);
    EXPECT_TRUE(d->is_open());  // the program lives on
}

// ---- details and protocols ---------------------------------------------------

QStringList texts(QWidget& root, const char* name) {
    QStringList out;
    // Searches the whole subtree and includes hidden labels, as well as replaced ones that Qt has
    // not deleted yet.
    for (QLabel* label : root.findChildren<QLabel*>(QString::fromLatin1(name))) out << label->text();
    return out;
}

// Detail rows as "key=value" in layout order.
QStringList detail_rows(DeviceDrawer& d) {
    QStringList out;
    for (int i = 0; i < d.details_layout()->count(); ++i) {
        // Rows are taken from the layout and not from the child list, where replaced rows can
        // linger until their deferred deletion.
        QWidget* row = d.details_layout()->itemAt(i)->widget();
        const auto labels = row->findChildren<QLabel*>();
        // Relies on each row creating its key label before its value label.
        out << labels.at(0)->text() + QLatin1Char('=') + labels.at(1)->text();
    }
    return out;
}

// Gives each row as port and name, for example "80 HTTP". Any other widget in the layout appears
// under its object name, so a stray placeholder between the rows would make the comparison fail.
QStringList proto_rows(DeviceDrawer& d) {
    QStringList out;
    for (int i = 0; i < d.protocols_layout()->count(); ++i) {
        QWidget* row = d.protocols_layout()->itemAt(i)->widget();
        if (row->objectName() != QStringLiteral("drawerProtoRow")) {
            out << row->objectName();
            continue;
        }
        out << row->findChild<QLabel*>(QStringLiteral("drawerProtoPort"))->text() + QLatin1Char(' ') +
                   row->findChild<QLabel*>(QStringLiteral("drawerProtoName"))->text();
    }
    return out;
}

TEST_F(DeviceDrawerTest, DetailsAndOneProtocolRowPerPortInStoredOrder) {
    // Checks the premise for the odd device: port 45678 has no name of its own and gets the
    // general one.
    ASSERT_EQ(scan::protocol_name(45678), QStringLiteral("Open port"));
    const DeviceRef web = device(QStringLiteral("10.0.0.20"));
    web->ports = {80, 443, 554};
    web->os_hint = QStringLiteral("Linux-based");
    const DeviceRef odd = device(QStringLiteral("10.0.0.21"), std::nullopt);
    // Unsorted and with a duplicate. Both the port list and the protocol rows must keep it as
    // 45678, 22, 45678.
    odd->ports = {45678, 22, 45678};
    odd->hostname.clear();
    odd->vendor.clear();
    const DeviceRef many = device(QStringLiteral("10.0.0.22"));
    // Five ports followed by a device with none, to show that old rows are removed and not just
    // added to.
    many->ports = {21, 22, 23, 80, 443};
    const DeviceRef bare = device(QStringLiteral("10.0.0.23"));

    auto d = opened({web, odd, many, bare});
    EXPECT_EQ(detail_rows(*d), (QStringList{QStringLiteral("MAC address=AA:BB:CC:00:00:01"), QStringLiteral("Vendor=Axis"),
                                            QStringLiteral("Hostname=cam-1"), QStringLiteral("OS hint=Linux-based"),
                                            QStringLiteral("Open ports=80 | 443 | 554")}));
    EXPECT_EQ(proto_rows(*d), (QStringList{QStringLiteral("80 HTTP"), QStringLiteral("443 HTTPS"), QStringLiteral("554 RTSP")}));

    d->_next();
    // The vendor is left empty where the other missing values get a dash.
    EXPECT_EQ(detail_rows(*d), (QStringList{QStringLiteral("MAC address=\u2014"), QStringLiteral("Vendor="),
                                            QStringLiteral("Hostname=\u2014"), QStringLiteral("OS hint=\u2014"),
                                            QStringLiteral("Open ports=45678 | 22 | 45678")}));
    EXPECT_EQ(proto_rows(*d), (QStringList{QStringLiteral("45678 Open port"), QStringLiteral("22 SSH"),
                                           QStringLiteral("45678 Open port")}));

    d->_next();
    // Replaced rows are deleted later, through the event queue. Without this call the search by
    // name could still find rows of the earlier devices and count more than five.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(d->findChildren<QFrame*>(QStringLiteral("drawerProtoRow")).size(), 5);
    d->_next();  // five ports to none
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(d->findChildren<QFrame*>(QStringLiteral("drawerProtoRow")).size(), 0);
    EXPECT_EQ(texts(*d, "drawerProtoEmpty"), QStringList{QStringLiteral("\u2014")});
    // A missing value still has its row, so the number of detail rows is five for every device
    // here.
    EXPECT_EQ(d->findChildren<QFrame*>(QStringLiteral("drawerDetailRow")).size(), 5);  // old rows gone
    EXPECT_EQ(detail_rows(*d).last(), QStringLiteral("Open ports=\u2014"));
}

TEST_F(DeviceDrawerTest, UnderRightToLeftMonoValuesAndPortsStayLeftToRight) {
    // In force before the drawer is built, and restored after it is destroyed.
    test::ScopedLayoutDirection rtl(Qt::RightToLeft);
    const DeviceRef dev = device(QStringLiteral("10.0.0.30"));
    dev->ports = {80, 443};
    auto d = opened({dev});
    EXPECT_EQ(d->ip_label()->layoutDirection(), Qt::LeftToRight);
    for (QLabel* mono : d->findChildren<QLabel*>(QStringLiteral("drawerDetailMono"))) {
        EXPECT_EQ(mono->layoutDirection(), Qt::LeftToRight) << mono->text().toStdString();
        // In a widget laid out left to right, Qt does not mirror AlignLeft, so the text really
        // sits on the left.
        EXPECT_EQ(mono->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    }
    QLabel* vendor = d->findChild<QLabel*>(QStringLiteral("drawerDetailVal"));
    // The contrast to the mono values: the vendor is ordinary text and follows the application's
    // direction.
    EXPECT_EQ(vendor->layoutDirection(), Qt::RightToLeft);
    for (QLabel* port : d->findChildren<QLabel*>(QStringLiteral("drawerProtoPort"))) {
        EXPECT_EQ(port->layoutDirection(), Qt::LeftToRight);
        EXPECT_EQ(port->width(), 44);
    }
    // AlignAbsolute stops Qt from mirroring AlignRight, which under right to left would otherwise
    // put the line on the left.
    EXPECT_EQ(d->host_label()->alignment(), Qt::AlignVCenter | Qt::AlignRight | Qt::AlignAbsolute);
}

// ---- long values -----------------------------------------------------------------

// A peer may answer with a host name of up to 255 characters, and vendors
// and OS hints run long too: the values wrap inside the panel, the body never
// grows wider than it, and each value stays whole for selection and copy.
TEST_F(DeviceDrawerTest, LongValuesWrapInsideThePanelAndStaySelectable) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        test::ScopedLayoutDirection dir(direction);
        for (const int length : {72, 255}) {
            SCOPED_TRACE(std::to_string(length) + (direction == Qt::RightToLeft ? " rtl" : " ltr"));
            const DeviceRef dev = device(QStringLiteral("192.168.100.254"));
            QString name;
            // Each pass adds ten characters, a digit and "hostlabel", so 72 is cut from 80 and 255
            // from 260. There is no space anywhere, so wrapping at word boundaries alone would not
            // be enough.
            for (int i = 0; name.size() < length; ++i) name += QString::number(i % 10) + QStringLiteral("hostlabel");
            dev->hostname = name.left(length);
            dev->vendor = QStringLiteral("Hangzhou Hikvision Digital Technology Co.,Ltd. Building Automation Division");
            // Ninety letters without a break, for the same reason.
            dev->os_hint = QString(90, QChar('L'));
            dev->ports = {80, 443, 554, 8000};
            auto d = opened({dev});
            // Lets the layouts settle before sizes and positions are read.
            QCoreApplication::processEvents();
            QWidget* body = d->scroll_area()->widget();
            const int viewport_w = d->scroll_area()->viewport()->width();
            // A body wider than the viewport would be cut off or need sideways scrolling.
            EXPECT_LE(body->width(), viewport_w);
            const QRect panel = d->panel()->geometry();
            for (QWidget* w : std::initializer_list<QWidget*>{d->save_button(), d->label_input(), d->host_label()}) {
                // The panel's rectangle is in the drawer's coordinates. The drawer fills the host
                // from (0, 0), so positions mapped to the host can be compared with it directly.
                const QRect on_host(w->mapTo(&host, QPoint(0, 0)), w->size());
                EXPECT_TRUE(panel.contains(on_host))
                    << w->objectName().toStdString() << " at " << on_host.x() << "+" << on_host.width();
            }
            for (const char* name : {"drawerDetailMono", "drawerDetailVal"})
                for (QLabel* value : d->findChildren<QLabel*>(QString::fromLatin1(name))) {
                    const QRect on_host(value->mapTo(&host, QPoint(0, 0)), value->size());
                    EXPECT_TRUE(panel.contains(on_host)) << value->text().toStdString();
                }
            // Whole, and wrapped onto more than one line.
            EXPECT_EQ(d->host_label()->text(), dev->hostname + QStringLiteral(" \u00B7 ") + dev->vendor);
            QLabel* host_value = nullptr;
            // Finding the label by its exact text also shows that the name was neither shortened
            // nor given extra characters to make it wrap; otherwise the pointer stays null.
            for (QLabel* mono : d->findChildren<QLabel*>(QStringLiteral("drawerDetailMono")))
                if (mono->text() == dev->hostname) host_value = mono;
            ASSERT_NE(host_value, nullptr);
            // Two text lines less 2 px of tolerance. With a line height of 15 the label must be
            // taller than 28, which a single line is not.
            EXPECT_GT(host_value->height(), 2 * host_value->fontMetrics().height() - 2);
            // A double-click selects the whole value; Ctrl+C copies it.
            QTest::mouseDClick(host_value, Qt::LeftButton, {}, host_value->rect().center());
            QTest::keyClick(host_value, Qt::Key_C, Qt::ControlModifier);
            // The copied text must be the full name, without line breaks where the label wrapped
            // it.
            EXPECT_EQ(QGuiApplication::clipboard()->text(), dev->hostname);
            d->close_drawer();
            finish(*d);
        }
    }
}

// ---- plain text ----------------------------------------------------------------

TEST_F(DeviceDrawerTest, DeviceTextIsNeverReadAsMarkup) {
    const DeviceRef dev = device(QStringLiteral("10.0.0.40"));
    // QLabel's default format guesses from the text, and a string like this one would be shown as
    // bold with an image.
    dev->hostname = QStringLiteral("<b>x</b><img src=a.png>");
    dev->vendor = QStringLiteral("<a href=\"x\">y</a>");
    dev->os_hint = QStringLiteral("<font color=red>Linux</font>");
    dev->label = QStringLiteral("<i>auto</i>");
    dev->ports = {80};
    auto d = opened({dev});
    EXPECT_EQ(d->host_label()->text(), QStringLiteral("<b>x</b><img src=a.png> \u00B7 <a href=\"x\">y</a>"));
    const auto labels = d->findChildren<QLabel*>();
    // Makes sure that the loop really has labels to look at, so an empty search cannot pass.
    ASSERT_GT(labels.size(), 15);
    // text() returns the source string in either format, so the text comparison above would not
    // notice markup being interpreted. The format of every label in the drawer is therefore
    // checked as well.
    for (QLabel* label : labels) EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    EXPECT_TRUE(texts(*d, "drawerDetailVal").contains(dev->vendor));

    // Captions: upper case after translation, spaced on the font.
    EXPECT_EQ(texts(*d, "drawerEyebrow"),
              (QStringList{QStringLiteral("DEVICE"), QStringLiteral("LABEL"), QStringLiteral("PROTOCOLS"),
                           QStringLiteral("LATENCY"), QStringLiteral("ACTIONS")}));
    for (QLabel* caption : d->findChildren<QLabel*>(QStringLiteral("drawerEyebrow"))) {
        EXPECT_EQ(caption->font().letterSpacingType(), QFont::AbsoluteSpacing);
        // 0.4 px is 25.6 sixty-fourths and is stored as a whole number of them, so the value read
        // back is 0.391 or 0.406, both within the tolerance of 1/64.
        EXPECT_NEAR(caption->font().letterSpacing(), 0.4, 1.0 / 64);  // kept in 1/64 px
    }
}

}  // namespace
}  // namespace kestrovan::ui
