// The scan page asks through the real authorization dialog: Cancel stores
// nothing and starts nothing, Accept stores the acknowledgment once and
// starts the scan, and later scans ask nothing. Scripted scans, no traffic.
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include "kestrovan/scan_service.h"
#include "kestrovan/storage/label_store.h"
#include "kestrovan/storage/settings_store.h"
#include "kestrovan/ui/dialogs/auth_dialog.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "scan_page_fixture.h"
#include "support/ui/scripted_scan.h"

namespace kestrovan::ui {
namespace {

// Clicks `button` in the next modal dialog once it is up, from inside its exec().
void answer_next_modal(const char* button, int* shown) {
    QTimer::singleShot(0, [button, shown] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return answer_next_modal(button, shown);
        ASSERT_TRUE(qobject_cast<AuthorizationDialog*>(modal));
        ++*shown;
        auto* b = modal->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_TRUE(b) << button;
        b->click();
    });
}

class ScanAuthorizationTest : public ScanPageFixture {};

TEST_F(ScanAuthorizationTest, ThePageAsksThroughTheRealDialogOncePerProfile) {
    auto settings_store = settings();
    auto labels = std::make_shared<storage::LabelStore>(tmp.filePath(QStringLiteral("profile.db")));
    auto service = std::make_shared<ScanService>(ScanService::Stores{.settings = settings_store, .labels = labels});
    test::ScopedScanScript script({.hosts = {test::scripted_host(QStringLiteral("10.20.0.9"),
                                                                 QStringLiteral("AA:00:00:00:00:09"))}});
    QWidget host;
    host.resize(1600, 900);
    auto* page = new ScanPage({.scan_service = service, .settings_store = settings_store});
    page->setParent(&host);
    page->resize(host.size());
    host.show();
    QCoreApplication::processEvents();
    auto* scan = page->findChild<QPushButton*>(QStringLiteral("scanSiteButton"));
    ASSERT_TRUE(scan);
    const auto idle = [scan]() -> bool { return scan->text() == QLatin1String("Scan Site"); };
    const auto wait_idle = [&idle]() -> bool { return QTest::qWaitFor(idle, 10000); };
    int shown = 0;

    for (int i = 0; i < 2; ++i) {  // a new dialog each time, nothing stored
        answer_next_modal("authCancelButton", &shown);
        scan->click();
        EXPECT_EQ(shown, i + 1);
        EXPECT_EQ(script.workers(), 0);
        EXPECT_FALSE(settings_store->get(QStringLiteral("scan_authorization")).has_value());
    }

    answer_next_modal("authAcceptButton", &shown);
    scan->click();
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(script.workers(), 1);
    const auto stamp = settings_store->get(QStringLiteral("scan_authorization"));
    ASSERT_TRUE(stamp.has_value());
    EXPECT_TRUE(stamp->endsWith(QStringLiteral("+00:00"))) << stamp->toStdString();
    ASSERT_TRUE(wait_idle());

    scan->click();  // authorized: no dialog, a second run
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(script.workers(), 2);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(settings_store->get(QStringLiteral("scan_authorization")), stamp);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(host.findChildren<AuthorizationDialog*>().isEmpty());  // every dialog deleted
}

}  // namespace
}  // namespace kestrovan::ui
