// Store-backed scan-authorization provider.
#include <memory>

#include <QFile>

#include <gtest/gtest.h>

#include "kestrovan/storage/auth_provider.h"
#include "kestrovan/storage/label_store.h"
#include "kestrovan/storage/site_store.h"
#include "storage_test_util.h"
#include "support/scoped_env.h"

namespace kestrovan::storage {
namespace {

using testing::TempFolder;

// Points the default profile folder at a temporary one for one test.
class ScopedDataDir {
public:
    // The variable stays set for as long as this object lives, so it has to be created before a
    // store is opened at the default place.
    explicit ScopedDataDir(const QString& dir) : _env("LOCALAPPDATA", dir.toStdString()) {}

private:
    kestrovan::test::ScopedEnv _env;
};

TEST(StoreAuthorizationProvider, AcknowledgmentIsStoredWithItsTime) {
    TempFolder tmp;
    auto settings = std::make_shared<SettingsStore>(tmp.db());
    // The first reading is 08:00:00 and the next one second later. The second stamp is 08:00:01
    // only if is_authorized never reads the clock.
    testing::SteppingClock clock{testing::at_utc(2026, 6, 9, 8, 0, 0), std::chrono::seconds(1)};
    StoreAuthorizationProvider provider(settings, clock.clock());
    EXPECT_FALSE(provider.is_authorized());
    provider.record_acknowledgment();
    EXPECT_TRUE(provider.is_authorized());
    EXPECT_EQ(settings->get(QStringLiteral("scan_authorization")), QStringLiteral("2026-06-09T08:00:00+00:00"));
    provider.record_acknowledgment();
    EXPECT_EQ(settings->get(QStringLiteral("scan_authorization")), QStringLiteral("2026-06-09T08:00:01+00:00"));

    // A separate store on the same file sees the acknowledgment, so it lives in the database and
    // not in the provider.
    StoreAuthorizationProvider second(std::make_shared<SettingsStore>(tmp.db()));
    EXPECT_TRUE(second.is_authorized());
    testing::RawDb raw(tmp.db());
    // Two acknowledgments leave one row: the second replaces the first one's time.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM app_settings WHERE key = 'scan_authorization'"), "1");
}

TEST(StoreAuthorizationProvider, EmptyValueStillCountsAsAcknowledged) {
    TempFolder tmp;
    auto settings = std::make_shared<SettingsStore>(tmp.db());
    // What counts is that the key exists, not what it holds.
    settings->set(QStringLiteral("scan_authorization"), QString());
    EXPECT_TRUE(StoreAuthorizationProvider(settings).is_authorized());
}

TEST(StoreAuthorizationProvider, OpensItsOwnStoreOnlyWhenGivenNone) {
    TempFolder tmp;
    TempFolder home;
    ScopedDataDir scoped(home.dir.path());
    const QString default_db = home.path(QStringLiteral("Kestrovan/kestrovan.db"));
    {
        StoreAuthorizationProvider given(std::make_shared<SettingsStore>(tmp.db()));
        given.record_acknowledgment();
        // A provider that is given a store must not create the default database, even when it
        // records something.
        EXPECT_FALSE(QFile::exists(default_db));
    }
    // Without a store the constructor opens the default database at once, which creates the file
    // before anything is recorded.
    StoreAuthorizationProvider own;
    EXPECT_TRUE(QFile::exists(default_db));
    EXPECT_FALSE(own.is_authorized());
    own.record_acknowledgment();
    EXPECT_TRUE(SettingsStore(default_db).get(QStringLiteral("scan_authorization")).has_value());
}

TEST(StoreAuthorizationProvider, ClearingLocalDataKeepsTheAcknowledgment) {
    TempFolder tmp;
    StoreAuthorizationProvider provider(std::make_shared<SettingsStore>(tmp.db()));
    provider.record_acknowledgment();
    // Labels and sites share the database file with the settings, so clearing them must leave the
    // settings table alone.
    LabelStore(tmp.db()).clear_all();
    SiteStore(tmp.db()).clear_all();
    EXPECT_TRUE(provider.is_authorized());
}

TEST(StoreAuthorizationProvider, UnopenableDefaultDatabaseRaises) {
    TempFolder home;
    // A plain file takes the name of the profile folder, so the folder cannot be created and the
    // constructor has to throw.
    QFile blocker(home.path(QStringLiteral("Kestrovan")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScopedDataDir scoped(home.dir.path());
    EXPECT_THROW(StoreAuthorizationProvider(), StoreUnavailableError);
}

}  // namespace
}  // namespace kestrovan::storage
