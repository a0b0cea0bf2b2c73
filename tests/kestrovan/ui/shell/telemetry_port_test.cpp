// The shell's port onto the telemetry service: it forwards to the module's
// instance, so the track_* functions reach the same spool, shows only a found
// update, and its shutdown removes the instance.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "kestrovan/telemetry/consent.h"
#include "kestrovan/telemetry/service.h"
#include "kestrovan/telemetry/store.h"
#include "kestrovan/ui/shell/telemetry_port.h"
#include "support/scoped_env.h"

namespace kestrovan::ui {
namespace {

TEST(TelemetryServicePort, ForwardsToTheModuleInstanceAndShowsNoFailedCheck) {
    QTemporaryDir dir;
    test::ScopedEnv appdata("LOCALAPPDATA", dir.path().toStdString());
    test::ScopedEnv preview("KESTROVAN_TELEMETRY_PREVIEW", nullptr);
    auto settings = std::make_shared<storage::SettingsStore>(dir.filePath(QStringLiteral("kestrovan.db")));

    const std::shared_ptr<TelemetryPort> port = make_telemetry_service(settings);
    ASSERT_NE(telemetry::instance(), nullptr);
    EXPECT_TRUE(port->should_show_disclosure());  // a fresh profile in a build with channels
    EXPECT_TRUE(port->is_enabled(telemetry::UPDATE));
    EXPECT_FALSE(port->is_enabled(telemetry::ANALYTICS));
    port->set_enabled(telemetry::ANALYTICS, true);
    port->mark_disclosure_completed();
    EXPECT_FALSE(port->should_show_disclosure());

    port->run_startup_tasks();        // this launch's event
    telemetry::track_export_used();   // the module function reaches the same service
    // The build sets no update host: the check fails, and a failure shows nothing.
    EXPECT_EQ(port->check_for_updates(), std::nullopt);
    EXPECT_TRUE(settings->get(telemetry::KEY_UPDATE_LAST).has_value());

    port->shutdown();
    EXPECT_EQ(telemetry::instance(), nullptr);
    telemetry::TelemetryStore spool;
    const auto rows = spool.pending_events();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, telemetry::EVENT_APP_LAUNCHED);
    EXPECT_EQ(rows[1].name, telemetry::EVENT_EXPORT_USED);
}

}  // namespace
}  // namespace kestrovan::ui
