/*
 * Renders widgets to PNG files, one for each pair of language and size. The series function
 * installs a language, builds a new widget per size and hands it to take_screenshot, which shows,
 * settles, grabs and saves it. Both work out the path with the same function, and they agree
 * because the scope makes current_language() the language of the loop.
 */
#include "support/ui/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QtTest/QTest>

#include "support/ui/app.h"

namespace kestrovan::test {

QString screenshot_path(const QString& name, const QString& language, QSize size) {
    return QStringLiteral(KESTROVAN_BUILD_DIR "/screenshots/") + name + QLatin1Char('_') + language +
           QLatin1Char('_') + QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height()) +
           QStringLiteral(".png");
}

QImage take_screenshot(QWidget& widget, const QString& name, QSize size) {
    widget.resize(size);
    widget.show();
    (void)QTest::qWaitForWindowExposed(&widget, 2000);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const QImage image = widget.grab().toImage();
    // Named after the requested size: a widget whose minimum width is 900, asked for 800 x 500, is
    // still saved as 800x500.
    const QString path = screenshot_path(name, current_language(), size);
    // QImage::save creates no folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    image.save(path, "PNG");
    return image;
}

std::vector<Screenshot> take_screenshots(const QString& name, const std::function<std::unique_ptr<QWidget>()>& make,
                                         const std::vector<QSize>& sizes, const QStringList& languages,
                                         const ScreenshotCheck& check) {
    std::vector<Screenshot> shots;
    for (const QString& language : languages) {
        // Entered before make(), so widgets are built in this language; it ends with each turn,
        // before the next language is installed.
        ScopedLanguage scope(language);
        for (QSize size : sizes) {
            std::unique_ptr<QWidget> widget = make();
            QImage image = take_screenshot(*widget, name, size);
            shots.push_back({language, size, screenshot_path(name, language, size), std::move(image)});
            // The reference is good only during the call, as a later push_back may move the shots.
            if (check) check(*widget, shots.back());
        }
    }
    return shots;
}

}  // namespace kestrovan::test
