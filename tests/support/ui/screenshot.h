// Screenshot harness: renders a widget at a named size in a language and
// writes <build>/screenshots/<name>_<lang>_<W>x<H>.png for a person to look at.
// Under the xvfb CTest the widgets are real X11 windows with the staged fonts.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace kestrovan::test {

// Standard sizes of the interface's views.
inline const std::vector<QSize> SCREENSHOT_SIZES{{800, 500}, {1280, 800}};
// Languages every visual view is checked in: left to right and right to left.
inline const QStringList SCREENSHOT_LANGUAGES{QStringLiteral("en"), QStringLiteral("ar")};

// <build>/screenshots/<name>_<lang>_<W>x<H>.png
QString screenshot_path(const QString& name, const QString& language, QSize size);

// Shows `widget` at `size`, lets layouts and style sheets settle, grabs it and
// writes the PNG under current_language(). Returns the grabbed image (the
// widget's real size, which a minimum size may make larger than `size`).
QImage take_screenshot(QWidget& widget, const QString& name, QSize size);

struct Screenshot {
    QString language;
    QSize size;
    QString path;
    QImage image;
};

// Runs on each shot while its widget is alive and its language installed:
// the place for geometry and pixel checks at computed points.
using ScreenshotCheck = std::function<void(QWidget& widget, const Screenshot& shot)>;

// For each language (outer) and size (inner): switches to the language,
// builds a fresh widget with `make`, shoots it and runs `check`; restores the
// language after.
std::vector<Screenshot> take_screenshots(const QString& name, const std::function<std::unique_ptr<QWidget>()>& make,
                                         const std::vector<QSize>& sizes = SCREENSHOT_SIZES,
                                         const QStringList& languages = SCREENSHOT_LANGUAGES,
                                         const ScreenshotCheck& check = {});

}  // namespace kestrovan::test
