// Channel gate, switches, install id and the build and preview switches.
#include <memory>
#include <optional>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "kestrovan/telemetry/consent.h"
#include "../storage/storage_test_util.h"
#include "support/scoped_env.h"

namespace kestrovan::telemetry {
namespace {

using storage::SettingsStore;
using storage::testing::RawDb;
using storage::testing::TempFolder;

// Each test drives a Consent over a real settings database in its own temporary folder and checks
// both the answers and what is stored. Rows are counted and deleted through a separate raw
// connection, so a read that writes something shows up. Build constants and the preview variable
// reach Consent from outside the store, so the tests replace them through scoped objects. Their
// block must enclose the calls that depend on them.
const BuildConstants ALL_BUILT = {{QStringLiteral("TELEMETRY_UPDATE_CHANNEL"), true},
                                  {QStringLiteral("TELEMETRY_CRASH_CHANNEL"), true},
                                  {QStringLiteral("TELEMETRY_ANALYTICS_CHANNEL"), true}};

// Member order matters: the store opens a database inside the folder and the consent uses the
// store. Destruction runs the other way, so the folder goes last.
struct Profile {
    TempFolder folder;
    std::shared_ptr<SettingsStore> store = std::make_shared<SettingsStore>(folder.db());
    Consent consent{store};
    long rows() { return RawDb(folder.db()).count("app_settings"); }
};

TEST(ConsentGate, TruthTableOverChannelBuildDisclosureAndSwitch) {
    // nullopt leaves the row out, so the channel's default decides. "true" stands for a stored
    // value other than "1", which counts as off.
    const std::optional<QString> switches[] = {std::nullopt, QStringLiteral("1"), QStringLiteral("0"),
                                               QStringLiteral("true")};
    // The last two are unknown channels. "Update" differs from a plausible name only by its
    // capital, so the lookup must be exact.
    const QString channels[] = {UPDATE, CRASH, ANALYTICS, QStringLiteral("telemetry"), QStringLiteral("Update")};
    Profile p;
    RawDb raw(p.folder.db());
    // Gates that must be decided before the store is read run on a closed one.
    Profile closed;
    closed.store->close();
    for (const QString& channel : channels) {
        const bool known = SWITCH_KEY.contains(channel);
        for (const bool built : {false, true}) {
            BuildConstants table = ALL_BUILT;
            // An unknown channel keeps the full table in both rounds, so its refusal cannot be put
            // down to a constant that is off.
            if (known) table[BUILD_ATTR.at(channel)] = built;
            const ScopedBuildConstants scoped(table);
            for (const bool disclosed : {false, true}) {
                for (const auto& stored : switches) {
                    SCOPED_TRACE(::testing::Message() << channel.toStdString() << " built=" << built
                                                      << " disclosed=" << disclosed << " switch="
                                                      << (stored ? stored->toStdString() : "absent"));
                    // Deleting behind the store's back also tests that it keeps no stale value.
                    // For UPDATE, the undisclosed round ends with "true" stored and the disclosed
                    // one starts with no row: the default must give true, where a remembered
                    // "true" would give false.
                    raw.exec("DELETE FROM app_settings");
                    if (disclosed) p.store->set(KEY_DISCLOSED, QStringLiteral("1"));
                    if (known && stored) p.store->set(SWITCH_KEY.at(channel), *stored);
                    // Counted after the setup writes, so a difference can only come from may_send.
                    const long before = raw.count("app_settings");
                    // A stored value beats the default. The test of known keeps at() from being
                    // asked for a channel it lacks; an unknown channel with "1" stored gets on =
                    // true here, and want is still false.
                    const bool on = stored ? *stored == QStringLiteral("1") : known && DEFAULTS.at(channel);
                    const bool want = known && built && disclosed && on;
                    EXPECT_EQ(p.consent.may_send(channel), want);
                    EXPECT_EQ(raw.count("app_settings"), before) << "a read wrote a row";
                    if (!known || !built) EXPECT_FALSE(closed.consent.may_send(channel));
                }
            }
        }
    }
}

TEST(ConsentGate, FreshProfileDefaultsAndUnknownChannels) {
    Profile p;
    EXPECT_FALSE(p.consent.disclosure_completed());
    EXPECT_TRUE(p.consent.is_enabled(UPDATE));
    EXPECT_TRUE(p.consent.is_enabled(CRASH));
    EXPECT_FALSE(p.consent.is_enabled(ANALYTICS));
    EXPECT_FALSE(p.consent.has_install_id());
    EXPECT_EQ(p.consent.update_last_checked(), std::nullopt);
    EXPECT_EQ(p.rows(), 0);

    // may_send answers false for an unknown channel, but these calls throw. The trailing space in
    // "crash " is enough to make it unknown, and the failed set_enabled must not leave a row.
    EXPECT_THROW(p.consent.is_enabled(QStringLiteral("telemetry")), std::out_of_range);
    EXPECT_THROW(p.consent.set_enabled(QStringLiteral("Update"), true), std::out_of_range);
    EXPECT_THROW(channel_built(QStringLiteral("crash ")), std::out_of_range);
    EXPECT_EQ(p.rows(), 0);

    // Switches, disclosure and the throttle day round-trip through the store.
    p.consent.mark_disclosure_completed();
    // Off is written as "0" and not as a missing row, because a missing row would bring back the
    // default, which is on for this channel.
    p.consent.set_enabled(UPDATE, false);
    p.consent.set_update_last_checked(QStringLiteral("2026-07-15"));
    EXPECT_EQ(p.store->get(KEY_DISCLOSED), QStringLiteral("1"));
    EXPECT_EQ(p.store->get(KEY_UPDATE), QStringLiteral("0"));
    EXPECT_EQ(p.consent.update_last_checked(), QStringLiteral("2026-07-15"));
    EXPECT_FALSE(p.consent.may_send(UPDATE));
    p.consent.set_enabled(ANALYTICS, true);
    // With disclosure done and the switch on, only the build is left to decide. The table is not
    // replaced here, so the expectation holds whether or not the channel is built.
    EXPECT_EQ(p.consent.may_send(ANALYTICS), channel_built(ANALYTICS));
}

TEST(ConsentGate, BuildTableAndPreview) {
    {
        const ScopedBuildConstants none({});  // every constant absent counts as false
        EXPECT_FALSE(any_channel_built());
        test::ScopedEnv preview(PREVIEW_ENV, nullptr);
        EXPECT_FALSE(telemetry_active());
        // "0" and "false" force the preview just as "1" does: the value is not read as a boolean.
        // The empty string below does not force it.
        for (const char* value : {"0", "false", "1"}) {
            preview.set(value);
            EXPECT_TRUE(preview_forced()) << value;
            EXPECT_TRUE(telemetry_active()) << value;
        }
        preview.set("");
        EXPECT_FALSE(preview_forced());

        // A forced preview makes telemetry active but opens no channel. Disclosure is completed
        // first so that it cannot be the reason for the refusal.
        preview.set("0");
        Profile p;
        p.consent.mark_disclosure_completed();
        for (const QString& channel : CHANNELS) EXPECT_FALSE(p.consent.may_send(channel));
    }
    {
        BuildConstants one = ALL_BUILT;
        one[QStringLiteral("TELEMETRY_UPDATE_CHANNEL")] = false;
        one[QStringLiteral("TELEMETRY_CRASH_CHANNEL")] = false;
        const ScopedBuildConstants scoped(one);
        EXPECT_TRUE(any_channel_built());
        EXPECT_FALSE(channel_built(UPDATE));
        EXPECT_TRUE(channel_built(ANALYTICS));
    }
    // The real table follows the build options.
    EXPECT_EQ(build_constants().size(), 3u);
}

TEST(ConsentInstallId, CreatedReusedAndEmptyCountsAsAbsent) {
    static const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
    Profile p;
    const QString id = p.consent.install_id();
    EXPECT_TRUE(hex32.match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(p.store->get(KEY_INSTALL_ID), id);
    EXPECT_EQ(p.consent.install_id(), id);
    EXPECT_TRUE(p.consent.has_install_id());

    // An empty id must not be handed out: has_install_id reports none, and the next install_id
    // call makes a new one.
    p.store->set(KEY_INSTALL_ID, QString());
    EXPECT_FALSE(p.consent.has_install_id());
    const QString fresh = p.consent.install_id();
    EXPECT_TRUE(hex32.match(fresh).hasMatch());
    EXPECT_NE(fresh, id);
}

// The reset acts if analytics is on or an id already exists. With neither, it returns an empty
// string and stores nothing.
TEST(ConsentInstallId, GuardedReset) {
    {  // analytics off, no id: nothing stored
        Profile p;
        EXPECT_EQ(p.consent.reset_install_id_if_consented(), QString());
        EXPECT_EQ(p.rows(), 0);
    }
    {  // analytics off, an id stored: rotated
        Profile p;
        const QString old = p.consent.install_id();
        const QString fresh = p.consent.reset_install_id_if_consented();
        EXPECT_FALSE(fresh.isEmpty());
        EXPECT_NE(fresh, old);
        EXPECT_EQ(p.store->get(KEY_INSTALL_ID), fresh);
    }
    {  // analytics on, no id, before the disclosure: made
        Profile p;
        p.consent.set_enabled(ANALYTICS, true);
        const QString fresh = p.consent.reset_install_id_if_consented();
        EXPECT_EQ(fresh.size(), 32);
        EXPECT_EQ(p.store->get(KEY_INSTALL_ID), fresh);
        EXPECT_FALSE(p.consent.disclosure_completed());
    }
}

TEST(ConsentStore, DefaultStoreAndAnotherStoreSeeEachOthersWrites) {
    QTemporaryDir appdata;
    // Set before either consent is built, since the default store and default_db_path() both take
    // their location from it.
    test::ScopedEnv env("LOCALAPPDATA", appdata.path().toStdString());
    Consent by_default;
    auto other = std::make_shared<SettingsStore>(storage::default_db_path());
    Consent explicit_store(other);

    by_default.set_enabled(CRASH, false);
    // The crash switch defaults to on, so false here can only come from the other store's write.
    EXPECT_FALSE(explicit_store.is_enabled(CRASH));
    explicit_store.mark_disclosure_completed();
    EXPECT_TRUE(by_default.disclosure_completed());
    EXPECT_TRUE(by_default.settings().path().startsWith(appdata.path()));
}

}  // namespace
}  // namespace kestrovan::telemetry
