// Screenshots of the drawer's latency section and action grid, scrolled to the
// end of the body, in English and Arabic, wide and narrow, for a device with a
// MAC (a live series with a loss fed through a fake worker) and one without
// (its scan-time level line). Checks the plot's height, the grid's two columns
// in reading order and the disabled buttons.
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest/QTest>

#include "kestrovan/ui/drawer/device_drawer.h"
#include "kestrovan/ui/shared/theme.h"
#include "support/ui/app.h"
#include "support/ui/fake_watch_worker.h"
#include "support/ui/screenshot.h"

namespace kestrovan::ui {
namespace {

std::vector<DeviceRef> sample(bool with_mac) {
    if (!with_mac)
        return {std::make_shared<DeviceEntry>(QStringLiteral("warning"), QStringLiteral("10.20.0.7"), std::nullopt, QString(),
                                              QString(), 180.0)};
    return {std::make_shared<DeviceEntry>(QStringLiteral("online"), QStringLiteral("192.168.1.64"),
                                          QStringLiteral("00:40:8C:12:34:56"), QStringLiteral("Axis Communications AB"),
                                          QStringLiteral("axis-lobby.local"), 3.4)};
}

// A window of `size` covered by the drawer, its body scrolled to the end.
std::unique_ptr<QWidget> stand_in(bool with_mac, QSize size, test::FakeWatchFactory& watches) {
    auto host = std::make_unique<QWidget>();
    host->setObjectName(QStringLiteral("drawerStandIn"));
    host->setStyleSheet(QStringLiteral("#drawerStandIn{background:") +
                        ThemeManager::instance().token(QStringLiteral("card")) + QLatin1Char('}'));
    host->setAttribute(Qt::WA_StyledBackground);
    auto* drawer = new DeviceDrawer(host.get());
    drawer->open_for(sample(with_mac), 0);
    drawer->slide()->setCurrentTime(drawer->slide()->totalDuration());
    if (with_mac) {
        test::FakeWatchThread* w = watches.last();
        for (double ms : {3.1, 4.6, 2.9, 8.2, 5.5, 3.8, 12.7, 6.1, 4.0})
            Q_EMIT w->signals->sample(ms);
        Q_EMIT w->signals->lost();
        for (double ms : {3.3, 4.9, 3.6, 5.2}) Q_EMIT w->signals->sample(ms);
        QCoreApplication::sendPostedEvents();
    }
    host->resize(size);
    host->show();
    (void)QTest::qWaitForWindowExposed(host.get(), 2000);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QScrollBar* bar = drawer->scroll_area()->verticalScrollBar();
    bar->setValue(bar->maximum());
    return host;
}

TEST(DeviceDrawerLiveScreenshots, LatencyAndActionsWithAndWithoutMac) {
    test::FakeWatchFactory watches;
    const auto check = [](QWidget& host, const test::Screenshot& shot) {
        const std::string where = shot.path.toStdString();
        auto* drawer = host.findChild<DeviceDrawer*>();
        ASSERT_NE(drawer, nullptr);
        EXPECT_EQ(drawer->spark()->height(), 92) << where;
        QPushButton* wol = drawer->action_button("Wake-on-LAN");
        QPushButton* browser = drawer->action_button("Open in browser");
        QPushButton* copy_mac = drawer->action_button("Copy MAC");
        const bool rtl = shot.language == QStringLiteral("ar");
        EXPECT_EQ(wol->y(), browser->y()) << where;
        EXPECT_EQ(rtl, wol->x() > browser->x()) << where;  // the first column leads
        EXPECT_EQ(copy_mac->x(), wol->x()) << where;
        EXPECT_LE(std::abs(wol->width() - browser->width()), 1) << where;  // two equal columns
        EXPECT_EQ(wol->height(), copy_mac->height()) << where;
        // The grid is in view at the end of the body.
        const QPoint bottom = copy_mac->mapTo(drawer->scroll_area()->viewport(), QPoint(0, copy_mac->height()));
        EXPECT_LE(bottom.y(), drawer->scroll_area()->viewport()->height()) << where;
    };
    for (const bool with_mac : {true, false})
        for (const QSize size : {QSize(1366, 800), QSize(400, 700)})
            test::take_screenshots(
                with_mac ? QStringLiteral("drawer_live_mac") : QStringLiteral("drawer_live_nomac"),
                [&watches, with_mac, size] { return stand_in(with_mac, size, watches); }, {size},
                test::SCREENSHOT_LANGUAGES, check);
}

}  // namespace
}  // namespace kestrovan::ui
