// The bundled fonts and the one text-rendering preference.
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>

#include "kestrovan/log.h"
#include "kestrovan/ui/shared/theme.h"

namespace kestrovan::ui {
namespace {

const log::Logger LOG("kestrovan.ui.theme");

// Registration order; each family as static faces in five weights.
const QList<QStringList> FONT_PATTERNS{
#ifdef Q_OS_WIN
    {QStringLiteral("Inter-*.ttf")},
#else
    // Debian ships Inter's static faces as OpenType only.
    {QStringLiteral("Inter-*.ttf"), QStringLiteral("Inter-*.otf")},
#endif
    {QStringLiteral("JetBrainsMono-*.ttf")},
    {QStringLiteral("NotoSansArabic-*.ttf")},
};

const QStringList APP_FONT_FAMILIES{
    QStringLiteral("Inter"),     QStringLiteral("Noto Sans Arabic"), QStringLiteral("Segoe UI"),
    QStringLiteral("Geeza Pro"), QStringLiteral("Tahoma"),           QStringLiteral("Arial"),
};

constexpr int APP_FONT_PIXEL_SIZE = 13;
const QString MONO_FAMILY = QStringLiteral("JetBrains Mono");
const QString MONO_FALLBACK = QStringLiteral("Courier New");

}  // namespace

QString load_font(const std::optional<QString>& folder) {
    // Qt's font database aborts the process when used before a GUI application
    // exists; without one nothing is registered and no family is known.
    const bool have_gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (have_gui) {
        const QDir dir(folder.value_or(fonts_dir()));
        for (const QStringList& patterns : FONT_PATTERNS) {
            for (const QString& name : dir.entryList(patterns, QDir::Files, QDir::Name)) {
                const QString path = dir.filePath(name);
                if (QFontDatabase::addApplicationFont(path) < 0)
                    LOG.warning("QFontDatabase rejected font file %s", path);
            }
        }
    }
    if (have_gui && QFontDatabase::hasFamily(QStringLiteral("Inter"))) {
        QFont font = QGuiApplication::font();
        font.setFamilies(APP_FONT_FAMILIES);
        font.setPixelSize(APP_FONT_PIXEL_SIZE);
        QGuiApplication::setFont(tune_text_rendering(font));
    } else {
        LOG.warning("Inter not registered (bundled fonts missing?); UI falls back to a system font");
    }
    if (have_gui && QFontDatabase::hasFamily(MONO_FAMILY)) return MONO_FAMILY;
    LOG.debug("JetBrains Mono not registered; using Courier New fallback");
    return MONO_FALLBACK;
}

QFont& tune_text_rendering(QFont& font) {
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    return font;
}

}  // namespace kestrovan::ui
