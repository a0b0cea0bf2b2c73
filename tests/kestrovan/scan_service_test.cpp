// ScanService on private profile databases; no worker is started here.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

#include "kestrovan/scan/core/pipeline.h"
#include "kestrovan/scan_service.h"
#include "support/scoped_env.h"

using namespace kestrovan;

namespace {

// Points the per-user data folder at a temporary one for the test's lifetime.
class ScopedDataDir {
public:
    // Mirrors the path that the stores build under LOCALAPPDATA when no path is given.
    QString db_path() const { return _dir.path() + QStringLiteral("/Kestrovan/kestrovan.db"); }

private:
    // Must be declared before _env, whose initialiser reads the path. Members are destroyed in
    // reverse, so the variable is dealt with before the folder is deleted.
    QTemporaryDir _dir;
    kestrovan::test::ScopedEnv _env{"LOCALAPPDATA", _dir.path().toStdString()};
};

}  // namespace

TEST(ScanService, WithoutArgumentsOpensItsOwnStoresOnTheDefaultDatabase) {
    // Has to exist before the service, which would otherwise open the real profile of the user
    // running the tests.
    ScopedDataDir data;
    ScanService service;
    ASSERT_TRUE(service.labels());
    EXPECT_EQ(service.labels()->path(), data.db_path());
    EXPECT_EQ(service.authorization()->settings().path(), data.db_path());
    EXPECT_TRUE(QFileInfo::exists(data.db_path()));
    EXPECT_EQ(service.labels().get(), service.labels().get());  // the same object every time
}

// Each store falls back on its own: the label store that was passed in is used as the same object,
// while the settings left out open on the default database.
TEST(ScanService, GivenLabelStoreIsKeptAndTheProviderOpensItsOwnSettings) {
    ScopedDataDir data;
    QTemporaryDir other;
    auto labels = std::make_shared<storage::LabelStore>(other.path() + QStringLiteral("/labels.db"));
    ScanService service({.labels = labels});
    EXPECT_EQ(service.labels(), labels);
    EXPECT_EQ(service.authorization()->settings().path(), data.db_path());
}

// The inner block destroys the first service and its stores, so the second one can learn of the
// acknowledgment only from the file.
TEST(ScanService, AcknowledgmentIsStoredAndSurvivesARestart) {
    QTemporaryDir dir;
    const QString db = dir.path() + QStringLiteral("/kestrovan.db");
    {
        ScanService service({.settings = std::make_shared<storage::SettingsStore>(db),
                             .labels = std::make_shared<storage::LabelStore>(db)});
        EXPECT_FALSE(service.is_authorized());
        service.record_acknowledgment();
        EXPECT_TRUE(service.is_authorized());
    }
    ScanService again({.settings = std::make_shared<storage::SettingsStore>(db),
                       .labels = std::make_shared<storage::LabelStore>(db)});
    EXPECT_TRUE(again.is_authorized());
}

TEST(ScanService, CreateWorkerWiresTheGateAndTheLabelStore) {
    QTemporaryDir dir;
    const QString db = dir.path() + QStringLiteral("/kestrovan.db");
    auto labels = std::make_shared<storage::LabelStore>(db);
    ScanService service({.settings = std::make_shared<storage::SettingsStore>(db), .labels = labels});

    // With no arguments the subnet stays empty and the timeout is 1000 ms, which the worker holds
    // as 1.0 s.
    std::unique_ptr<scan::ScanWorker> plain(service.create_worker());
    EXPECT_FALSE(plain->subnet());
    EXPECT_EQ(plain->parent(), nullptr);
    EXPECT_TRUE(plain->quick_ports());
    EXPECT_DOUBLE_EQ(plain->ping_timeout(), 1.0);
    EXPECT_EQ(plain->authorization(), service.authorization());
    EXPECT_TRUE(plain->has_label_lookup());
    EXPECT_FALSE(plain->isRunning());

    QObject owner;
    // A plain pointer is enough here: owner is the QObject parent and deletes the worker. 250 ms
    // becomes 0.25 s.
    auto* worker = service.create_worker(QStringLiteral("10.1.2.0/24"), &owner, false, 250);
    EXPECT_EQ(worker->parent(), &owner);
    EXPECT_EQ(worker->subnet(), QStringLiteral("10.1.2.0/24"));
    EXPECT_FALSE(worker->quick_ports());
    EXPECT_DOUBLE_EQ(worker->ping_timeout(), 0.25);
}

// The look-up reads the store at the moment each host is labelled: a label
// saved while the scan runs applies to the hosts labelled after the save.
TEST(ScanService, LabelSavedDuringAScanAppliesToLaterHosts) {
    QTemporaryDir dir;
    const QString db = dir.path() + QStringLiteral("/kestrovan.db");
    auto labels = std::make_shared<storage::LabelStore>(db);
    ScanService service({.settings = std::make_shared<storage::SettingsStore>(db), .labels = labels});
    service.record_acknowledgment();

    const QString first = QStringLiteral("AA:BB:CC:00:00:01");
    const QString second = QStringLiteral("AA:BB:CC:00:00:02");
    std::unique_ptr<scan::ScanWorker> worker(service.create_worker(QStringLiteral("10.4.7.0/28")));
    // Replaces discovery and enrichment so that the scan needs no network. With has_npcap false
    // the hosts come from sendarp_discover, and the empty local_macs map supplies no adapter of
    // this machine.
    scan::ScanWorkerOverrides ov;
    ov.env.has_npcap = [] { return false; };
    ov.local_macs = scan::IpMacMap{};
    ov.sendarp_discover = [&]() -> scan::Task<std::vector<scan::Discovered>> {
        co_return std::vector<scan::Discovered>{{QStringLiteral("10.4.7.1"), first, std::nullopt, std::nullopt},
                                                {QStringLiteral("10.4.7.2"), second, std::nullopt, std::nullopt}};
    };
    // Returns an entry without a label, so a label seen later can come only from the worker's
    // look-up in the store.
    ov.enrich = [](QString ip, std::optional<QString> mac, std::optional<int>,
                   std::optional<double> latency) -> scan::Task<DeviceEntry> {
        co_return DeviceEntry(QStringLiteral("online"), ip, mac, QString(), QString(), latency);
    };
    worker->set_overrides(ov);
    std::vector<DeviceEntry> found;
    // The direct connection makes the save happen inside the emit for the first host, before the
    // worker goes on to the second. A queued slot would run too late, because this thread is
    // blocked in wait().
    QObject::connect(
        worker.get(), &scan::ScanWorker::device_found, worker.get(),
        [&](const DeviceEntry& e) {
            found.push_back(e);
            // The user saves labels after the first host was labelled.
            if (found.size() == 1) {
                // The first host's entry has already been emitted, so saving its label now must
                // not change what was reported.
                labels->set(first, QStringLiteral("Too late"));
                labels->set(second, QStringLiteral("Rack switch"));
            }
        },
        Qt::DirectConnection);
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_TRUE(found[0].label.isEmpty());
    EXPECT_FALSE(found[0].label_confirmed);
    // A copy of the labels taken when the scan began would leave this one empty, as "Rack switch"
    // was saved only after the first host.
    EXPECT_EQ(found[1].label, QStringLiteral("Rack switch"));
    EXPECT_TRUE(found[1].label_confirmed);
}
