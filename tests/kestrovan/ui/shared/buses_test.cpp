// The consent and site buses, and the listener rule for channel switches.
#include <optional>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "kestrovan/storage/db.h"
#include "kestrovan/storage/settings_store.h"
#include "kestrovan/storage/site_store.h"
#include "kestrovan/ui/shared/consent_bus.h"
#include "kestrovan/ui/shared/site_bus.h"
#include "kestrovan/ui/shared/widgets.h"

namespace kestrovan::ui {
namespace {

using storage::CURRENT_SITE_KEY;
using storage::SettingsStore;
using storage::SiteStore;

// Checks how the two buses pass a change between screens. The site bus writes the chosen site to
// its store and then emits it, while the consent bus just carries a channel name and its new
// state, leaving storing and following to the screens. Signal spies count the emissions, which
// shows both that a change arrives and that it does not echo.
class SiteBusTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString db = dir.filePath(QStringLiteral("kestrovan.db"));
    SiteStore store{db};
    // Holds a plain pointer to store, so store has to be declared first and outlive it.
    SiteBus bus{&store};
    QSignalSpy spy{&bus, &SiteBus::current_site_changed};

    // Opens the database through a separate store object, so the value comes from the file and not
    // from anything store might hold.
    std::optional<QString> stored() { return SettingsStore(db).get(CURRENT_SITE_KEY); }
};

TEST_F(SiteBusTest, SelectStoresBeforeItEmits) {
    std::optional<std::int64_t> seen_in_slot;
    QObject::connect(&bus, &SiteBus::current_site_changed, &bus,
                     [&](const QVariant&) { seen_in_slot = store.current_site_id(); });
    bus.select(5);
    EXPECT_EQ(stored(), QStringLiteral("5"));
    EXPECT_EQ(seen_in_slot, 5);
    ASSERT_EQ(spy.count(), 1);
    const QVariant value = spy.at(0).at(0);
    EXPECT_EQ(value.typeId(), QMetaType::LongLong);
    EXPECT_EQ(value.toLongLong(), 5);
}

TEST_F(SiteBusTest, NoneEmitsNullAndKeepsTheStoredSite) {
    bus.select(7);
    bus.select(std::nullopt);
    EXPECT_EQ(stored(), QStringLiteral("7"));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_TRUE(spy.at(1).at(0).isNull());
    // No site travels as an invalid QVariant, which a listener can tell apart from an id of 0.
    EXPECT_FALSE(spy.at(1).at(0).isValid());
}

TEST_F(SiteBusTest, WithoutAStoreItOnlyEmits) {
    SiteBus bare;
    QSignalSpy bare_spy(&bare, &SiteBus::current_site_changed);
    bare.select(9);
    ASSERT_EQ(bare_spy.count(), 1);
    EXPECT_EQ(bare_spy.at(0).at(0).toLongLong(), 9);
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(SiteBusTest, AStoreErrorReachesTheCallerAndNothingIsEmitted) {
    // Makes the write fail; since it comes before the emission, listeners hear nothing of a site
    // that was not stored.
    store.close();
    EXPECT_THROW(bus.select(3), storage::SqliteError);
    EXPECT_EQ(spy.count(), 0);
    // None touches no store, so it is still announced.
    EXPECT_NO_THROW(bus.select(std::nullopt));
    EXPECT_EQ(spy.count(), 1);
}

// One screen's side of the consent bus: a flip of its own switch is stored
// and announced; a flip from the bus is followed quietly.
struct Screen {
    ToggleSwitch crash{true};
    ChannelToggles toggles;
    int stored_flips = 0;

    // The slots keep this and the bus by reference, so a Screen must not be moved and the bus must
    // outlive it.
    explicit Screen(ConsentBus& bus) {
        toggles.insert(QStringLiteral("crash"), &crash);
        QObject::connect(&crash, &QAbstractButton::toggled, &crash, [this, &bus](bool on) {
            ++stored_flips;
            // This also comes back to the sender's own follower slot, where the switch already has
            // the new state and is left alone.
            Q_EMIT bus.channel_changed(QStringLiteral("crash"), on);
        });
        QObject::connect(&bus, &ConsentBus::channel_changed, &crash,
                         [this](const QString& channel, bool on) { follow_channel_change(toggles, channel, on); });
    }
};

TEST(ConsentBus, AFlipReachesTheOtherScreenOnce) {
    ConsentBus bus;
    Screen disclosure(bus);
    Screen settings(bus);
    QSignalSpy bus_spy(&bus, &ConsentBus::channel_changed);
    QSignalSpy followed(&settings.crash, &QAbstractButton::toggled);

    disclosure.crash.click();
    EXPECT_FALSE(settings.crash.isChecked());
    // One click gives one emission: had the follower's switch emitted toggled, its own slot would
    // have sent a second.
    ASSERT_EQ(bus_spy.count(), 1);
    EXPECT_EQ(bus_spy.at(0).at(0).toString(), QStringLiteral("crash"));
    EXPECT_FALSE(bus_spy.at(0).at(1).toBool());
    EXPECT_EQ(followed.count(), 0);
    EXPECT_EQ(settings.stored_flips, 0);
    EXPECT_EQ(disclosure.stored_flips, 1);
    // The follower's signals are live again afterwards, and it shows its new state.
    EXPECT_FALSE(settings.crash.signalsBlocked());
    ToggleSwitch off(false);
    // Compares pixels because a switch changed with its signals blocked could report the new state
    // and still be drawn in the old one.
    EXPECT_EQ(settings.crash.grab().toImage(), off.grab().toImage());
}

TEST(ConsentBus, FollowingLeavesMatchingMissingAndDeadTogglesAlone) {
    ToggleSwitch on(true);
    QSignalSpy spy(&on, &QAbstractButton::toggled);
    ChannelToggles toggles{{QStringLiteral("update"), &on}};
    {
        // Destroyed at the end of the block while the map still holds its entry, so following that
        // channel must notice the dead switch and skip it.
        ToggleSwitch gone;
        toggles.insert(QStringLiteral("analytics"), &gone);
    }
    // Already on, so there is nothing to change; the next call names a channel that has no entry.
    follow_channel_change(toggles, QStringLiteral("update"), true);
    follow_channel_change(toggles, QStringLiteral("crash"), false);
    follow_channel_change(toggles, QStringLiteral("analytics"), true);
    EXPECT_TRUE(on.isChecked());
    EXPECT_EQ(spy.count(), 0);
}

}  // namespace
}  // namespace kestrovan::ui
