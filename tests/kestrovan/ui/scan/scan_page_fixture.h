// A scan page test's surroundings: a temporary profile folder as LOCALAPPDATA,
// one scripted adapter (eth0, 10.20.0.7/24) or none, and the outbound address
// fixed to it, so that no test reads the machine's own network.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "kestrovan/scan/host_seams.h"
#include "kestrovan/storage/settings_store.h"
#include "support/scoped_env.h"

namespace kestrovan::ui {

class ScanPageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        set_adapter(true);
    }

    void set_adapter(bool present) {
        auto e = std::make_shared<test::FakeEnumerator>();
        if (present) {
            e->up[QStringLiteral("eth0")] = true;
            e->add(QStringLiteral("eth0"), QStringLiteral("AA:BB:CC:00:00:01"),
                   {{QStringLiteral("10.20.0.7"), QStringLiteral("255.255.255.0")}});
        }
        enumerator.reset();
        enumerator = std::make_unique<test::EnumeratorGuard>(e);
    }

    std::shared_ptr<storage::SettingsStore> settings(const QString& file = QStringLiteral("profile.db")) {
        return std::make_shared<storage::SettingsStore>(tmp.filePath(file));
    }

    QTemporaryDir tmp;
    test::ScopedEnv appdata{"LOCALAPPDATA", tmp.path().toStdString()};
    std::unique_ptr<test::EnumeratorGuard> enumerator;
    test::LocalIpGuard outbound{QStringLiteral("10.20.0.7")};
};

}  // namespace kestrovan::ui
