// Screenshots of the open device drawer over a white stand-in window, in
// English and Arabic, wide and narrow: an online device with a label and
// ports, a conflict, a device without MAC. Checks the panel's width and side
// and the scrim's colour over white.
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/drawer/device_drawer.h"
#include "kestrovan/ui/shared/theme.h"
#include "support/ui/screenshot.h"

namespace kestrovan::ui {
namespace {

// One width lies on each side of the 457 px threshold used in the check. At 1366 the panel is 420
// wide; at 400 it is 368, which leaves a 32 px strip of scrim to sample.
const std::vector<QSize> SIZES{{1366, 800}, {400, 700}};

// Builds new records on each call, so no state passes from one screenshot to the next. A name that
// matches none of the comparisons, "online" among them, falls through to the camera.
std::vector<DeviceRef> sample(const QString& which) {
    auto cam = std::make_shared<DeviceEntry>(QStringLiteral("online"), QStringLiteral("192.168.1.64"),
                                             QStringLiteral("00:40:8C:12:34:56"), QStringLiteral("Axis Communications AB"),
                                             QStringLiteral("axis-lobby.local"), 3.4);
    cam->label = QStringLiteral("Lobby camera");
    cam->label_confirmed = true;
    cam->ports = {80, 443, 554};
    cam->os_hint = QStringLiteral("Linux-based");
    auto conflict = std::make_shared<DeviceEntry>(QStringLiteral("conflict"), QStringLiteral("192.168.1.20"),
                                                  QStringLiteral("3C:52:82:AA:10:02"), QStringLiteral("HP Inc."),
                                                  QStringLiteral("printer-2"), 12.0);
    conflict->label = QStringLiteral("Printer");
    conflict->ports = {80, 631, 9100};
    auto nomac = std::make_shared<DeviceEntry>(QStringLiteral("warning"), QStringLiteral("10.20.0.7"), std::nullopt,
                                               QString(), QString(), 180.0);
    nomac->ports = {22};
    // A peer that answers with a 255-character host name, a long vendor and OS hint.
    auto longname = std::make_shared<DeviceEntry>(
        QStringLiteral("online"), QStringLiteral("192.168.100.254"), QStringLiteral("BC:AD:28:00:11:22"),
        QStringLiteral("Hangzhou Hikvision Digital Technology Co.,Ltd. Building Automation Division"),
        QStringLiteral("entrance-gate-north-camera-").repeated(10).left(255), 41.0);
    longname->os_hint = QStringLiteral("Linux / embedded (TTL 64, a long answer from the probe)");
    longname->ports = {80, 443, 554, 8000};
    if (which == QStringLiteral("longname")) return {longname};
    if (which == QStringLiteral("conflict")) return {conflict};
    if (which == QStringLiteral("nomac")) return {nomac};
    return {cam};
}

// A white window with a title, covered by the open drawer.
std::unique_ptr<QWidget> stand_in(const QString& which) {
    auto host = std::make_unique<QWidget>();
    host->setObjectName(QStringLiteral("drawerStandIn"));
    // The selector names the host, so the background rule does not spread to the title or the
    // drawer's own widgets.
    host->setStyleSheet(QStringLiteral("#drawerStandIn{background:") + ThemeManager::instance().token(QStringLiteral("card")) +
                        QLatin1Char('}'));
    host->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(host.get());
    column->setContentsMargins(28, 24, 28, 24);
    auto* title = new QLabel(t("Devices"));
    title->setObjectName(QStringLiteral("pageTitle"));
    title->setAlignment(leading_align() | Qt::AlignVCenter);
    column->addWidget(title, 0, Qt::AlignTop);
    column->addStretch(1);
    // The drawer is a child of the host and stays out of its layout, so it lies over the page and
    // is deleted with the host. Returning the host alone is therefore enough.
    auto* drawer = new DeviceDrawer(host.get());
    drawer->open_for(sample(which), 0);
    // Jumping to the end of the slide puts the panel at rest, so the picture does not depend on
    // timing.
    drawer->slide()->setCurrentTime(drawer->slide()->totalDuration());
    return host;
}

TEST(DeviceDrawerScreenshots, OnlineConflictAndNoMacOverAWhiteWindow) {
    // The lambda returns void because ASSERT_NE needs that; a missing drawer ends the check for
    // this shot and not the whole test.
    const auto check = [](QWidget& host, const test::Screenshot& shot) {
        const std::string where = shot.path.toStdString();
        auto* drawer = host.findChild<DeviceDrawer*>();
        ASSERT_NE(drawer, nullptr);
        EXPECT_EQ(drawer->geometry(), host.rect()) << where;
        const int w = shot.size.width() >= 457 ? 420 : 368;
        const bool rtl = shot.language == QStringLiteral("ar");
        // At 1366 px left to right the panel starts at 1366 - 420 = 946; under Arabic it starts at
        // 0.
        EXPECT_EQ(drawer->panel()->geometry(), QRect(rtl ? 0 : shot.size.width() - w, 0, w, shot.size.height())) << where;
        // The scrim over white: 255 blended with (16, 18, 24) at 71/255.
        const QPoint scrim(rtl ? shot.size.width() - 6 : 5, shot.size.height() - 6);
        // The sampled pixel is near the bottom corner opposite the panel, clear of the title.
        // White keeps 255 - 71 = 184 per channel, and the scrim adds 16 * 71 / 255 = 4.5, 5.0 and
        // 6.7, hence 188, 189 and 191 with 2 of slack for rounding.
        const QColor c = shot.image.pixelColor(scrim);
        EXPECT_LE(std::abs(c.red() - 188), 2) << where;
        EXPECT_LE(std::abs(c.green() - 189), 2) << where;
        EXPECT_LE(std::abs(c.blue() - 191), 2) << where;
    };
    for (const QString& which : {QStringLiteral("online"), QStringLiteral("conflict"), QStringLiteral("nomac"),
                                 QStringLiteral("longname")})
        test::take_screenshots(
            QStringLiteral("drawer_") + which, [which] { return stand_in(which); }, SIZES, test::SCREENSHOT_LANGUAGES,
            check);
}

}  // namespace
}  // namespace kestrovan::ui
