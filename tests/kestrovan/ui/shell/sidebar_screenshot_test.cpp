/*
 * Renders the sidebar with its site switcher open, once per screenshot language, and saves each
 * result as a PNG. Each pass builds a fresh sidebar, clicks the header chevron to open the popup,
 * checks its place and composes both grabs into one image. A few sampled pixels then confirm that
 * both parts were really drawn.
 */
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "kestrovan/ui/shared/theme.h"
#include "kestrovan/ui/shell/sidebar.h"
#include "support/ui/app.h"
#include "support/ui/screenshot.h"

namespace kestrovan::ui {
namespace {

// The popup is a window of its own: the shot paints it over the rail where it
// hangs.
TEST(SidebarScreenshots, RailWithTheSwitcherOpen) {
    const QSize size(232, 800);
    for (const QString& lang : test::SCREENSHOT_LANGUAGES) {
        SCOPED_TRACE(lang.toStdString());
        test::ScopedLanguage language(lang);
        Sidebar bar({.on_navigate = [](const QString&) {}});
        bar.resize(size);
        bar.show();
        (void)QTest::qWaitForWindowExposed(&bar, 2000);
        bar.set_active("toolkit");
        QTest::mouseClick(bar.header_chevron(), Qt::LeftButton);
        SwitcherPopup* popup = nullptr;
        for (SwitcherPopup* p : bar.findChildren<SwitcherPopup*>())
            if (p->isVisible()) popup = p;
        ASSERT_TRUE(popup);
        QCoreApplication::processEvents();
        // Exact placement is compared under X11 alone. The popup keeps 10 px from the rail's
        // leading edge: in Arabic 232 - 212 - 10 = 10, so both languages share one left edge at
        // this width.
        if (QGuiApplication::platformName() == "xcb") {
            const QPoint origin = lang == "ar" ? bar.mapToGlobal(QPoint(232, 54)) - QPoint(212 + 10, 0)
                                               : bar.mapToGlobal(QPoint(10, 54));
            EXPECT_EQ(popup->pos(), origin);
        }

        QImage shot = bar.grab().toImage();
        {
            // The painter must end before the image is saved, so it lives in its own block.
            QPainter painter(&shot);
            painter.drawImage(bar.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab().toImage());
        }
        const QString path = test::screenshot_path("sidebar_switcher", lang, size);
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(shot.save(path, "PNG"));
        // The rail is dark, the popup a light card under the header.
        EXPECT_EQ(shot.pixelColor(116, 700).rgb(), token_color("sidebar").rgb());
        EXPECT_EQ(shot.pixelColor(116, 60).rgb(), token_color("card").rgb());
        popup->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
}  // namespace kestrovan::ui
