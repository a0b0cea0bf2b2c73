// A child process for tests that need a fresh process: its own locale
// environment or its own fontconfig. Prints "key=value" lines.
//   kestrovan_ui_probe system-language
//   kestrovan_ui_probe fonts [FOLDER]   (an application, then load_font)
#include <cstdio>
#include <string>

#include <QApplication>
#include <QFontDatabase>
#include <QLocale>

#include "kestrovan/i18n.h"
#include "kestrovan/log.h"
#include "kestrovan/ui/shared/theme.h"

namespace {

// The value must hold no newline, since a reader that goes line by line would take the rest for
// another entry.
void print(const char* key, const QString& value) { std::printf("%s=%s\n", key, value.toUtf8().constData()); }

// Compares the application font before and after load_font and prints what changed, along with the
// log records made during that call.
int fonts(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform plugin while it is constructed; a
    // platform set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt gets the program name alone, so it does not parse the mode or the folder. QApplication
    // keeps a reference to this variable, which therefore has to outlive `app`.
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    const QFont before = QGuiApplication::font();
    const int sink = kestrovan::log::add_sink(
        [](const kestrovan::log::Record& r) {
            std::printf("log=%d %s %s\n", static_cast<int>(r.level), r.logger.c_str(), r.message.c_str());
        },
        kestrovan::log::Level::Debug, "kestrovan.ui");
    const QString mono = argc > 2 ? kestrovan::ui::load_font(QString::fromLocal8Bit(argv[2])) : kestrovan::ui::load_font();
    // The sink covers load_font only, so the "log=" lines come before all the results below.
    kestrovan::log::remove_sink(sink);
    const QFont font = QGuiApplication::font();
    print("result", mono);
    print("font_changed", font == before ? QStringLiteral("no") : QStringLiteral("yes"));
    print("families", font.families().join(QLatin1Char('|')));
    print("pixel_size", QString::number(font.pixelSize()));
    print("hinting", QString::number(font.hintingPreference()));
    print("strategy", QString::number(font.styleStrategy()));
    // Id 0 is the first font the application registered; with none registered the list is empty
    // and the value is blank.
    print("app_families", QFontDatabase::applicationFontFamilies(0).join(QLatin1Char('|')));
    QStringList known;
    for (const char* family : {"Inter", "JetBrains Mono", "Noto Sans Arabic"})
        if (QFontDatabase::hasFamily(QString::fromLatin1(family))) known << QString::fromLatin1(family);
    print("known", known.join(QLatin1Char('|')));
    return 0;
}

}  // namespace

// The language mode answers without creating an application object. A missing or unknown mode
// writes its usage to standard error and returns 2, leaving standard output empty.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "system-language") {
        print("locale", QLocale::system().name());
        print("system_language", kestrovan::system_language());
        return 0;
    }
    if (mode == "fonts") return fonts(argc, argv);
    std::fprintf(stderr, "usage: %s system-language | fonts [FOLDER]\n", argv[0]);
    return 2;
}
