// The disclosure over the main window, collapsed and with an inspector open,
// and the authorization dialog over the window (a separate window, so it is
// grabbed from the screen).
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "kestrovan/ui/dialogs/auth_dialog.h"
#include "kestrovan/ui/dialogs/first_run_dialog.h"
#include "kestrovan/ui/shell/main_window.h"
#include "support/ui/app.h"
#include "support/ui/screenshot.h"

namespace kestrovan::ui {
namespace {

std::unique_ptr<QWidget> window_with_disclosure(bool open_inspector) {
    auto window = std::make_unique<MainWindow>();
    auto* dialog = new FirstRunDialog(window.get(), {});
    dialog->show_centered();
    if (open_inspector)
        dialog->findChild<QPushButton*>(QStringLiteral("firstRunInspectorBtn"))->click();
    return window;
}

void expect_card_inside(QWidget& widget, const test::Screenshot& shot) {
    auto* dialog = widget.findChild<FirstRunDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->geometry(), widget.rect());
    EXPECT_TRUE(widget.rect().contains(dialog->card()->geometry())) << shot.path.toStdString();
}

TEST(FirstRunScreenshots, DisclosureCollapsedAndOpen) {
    const std::vector<QSize> sizes{{1366, 1000}, {1366, 660}};
    EXPECT_EQ(test::take_screenshots(
                  "first_run", [] { return window_with_disclosure(false); }, sizes, test::SCREENSHOT_LANGUAGES,
                  expect_card_inside)
                  .size(),
              4u);
    EXPECT_EQ(test::take_screenshots(
                  "first_run_inspector", [] { return window_with_disclosure(true); }, sizes,
                  test::SCREENSHOT_LANGUAGES, expect_card_inside)
                  .size(),
              4u);
}

TEST(FirstRunScreenshots, AuthorizationDialogOverTheWindow) {
    const QSize size(1366, 660);
    for (const QString& language : test::SCREENSHOT_LANGUAGES) {
        test::ScopedLanguage scoped(language);
        MainWindow window;
        window.setGeometry(QRect(QPoint(0, 0), size));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        AuthorizationDialog dialog(&window);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.geometry().center() == window.geometry().center(); }, 5000))
            << dialog.geometry().center().x() << "," << dialog.geometry().center().y();
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        const QString path = test::screenshot_path(QStringLiteral("auth_dialog"), language, size);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(screen.copy(QRect(QPoint(0, 0), size)).save(path)) << path.toStdString();
    }
}

}  // namespace
}  // namespace kestrovan::ui
