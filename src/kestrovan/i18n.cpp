/*
 * Turns source texts into the interface language and fits them to its reading direction. At
 * start-up a language code is resolved from the saved choice or the system locale, then
 * install_language loads the catalogues and sets the layout direction. Later lookups go through
 * the installed translators, and the direction helpers read the layout direction from the
 * application, so installation has to come before the first text is built.
 */
#include "kestrovan/i18n.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>

#include "kestrovan/paths.h"

namespace kestrovan {

// Both the saved choice and the system locale are checked against these codes. A new language also
// needs its kestrovan_<code>.qm file and, if written right to left, an entry in RTL_LANGUAGES.
const std::vector<std::pair<QString, QString>> LANGUAGES{
    {QStringLiteral("en"), QStringLiteral("English")},
    {QStringLiteral("es"), QStringLiteral("Español")},
    {QStringLiteral("fr"), QStringLiteral("Français")},
    {QStringLiteral("ar"), QStringLiteral("العربية")},
};
const QStringList RTL_LANGUAGES{QStringLiteral("ar")};

namespace {

constexpr char16_t LRI = u'\u2066';
constexpr char16_t PDI = u'\u2069';

bool is_language_code(const QString& code) {
    for (const auto& entry : LANGUAGES)
        if (entry.first == code) return true;
    return false;
}

// Never called: tells the catalogue extraction which sources are plurals.
[[maybe_unused]] void _register_plurals() {
    QCoreApplication::translate("kestrovan", "%n device(s)", "", 3);
    QCoreApplication::translate("kestrovan", "%n conflict(s)", "", 3);
    QCoreApplication::translate("kestrovan", "%n warning(s)", "", 3);
    QCoreApplication::translate("kestrovan", "%n labeled", "", 3);
    QCoreApplication::translate("kestrovan", "%n device(s) share", "", 3);
}

}  // namespace

QString t(const char* source) { return QCoreApplication::translate(CONTEXT, source); }

QString fmt_list(const QString& tmpl, const QStringList& args) {
    // One pass over the template: an inserted value is never read again, so a
    // "%1" inside a host name or a label stays as it is. A placeholder takes
    // the longest run of its digits that names an argument, as filling from
    // the highest number down would ("%10" with fewer than ten arguments is
    // "%1" then "0"); no number starts with 0.
    const qsizetype n = args.size();
    QString out;
    out.reserve(tmpl.size());
    qsizetype i = 0;
    while (i < tmpl.size()) {
        const QChar c = tmpl[i];
        // A percent sign at the end, or before anything but 1 to 9, is plain text, as in "100%" or
        // "%0".
        if (c != QLatin1Char('%') || i + 1 >= tmpl.size() || tmpl[i + 1] < QLatin1Char('1') ||
            tmpl[i + 1] > QLatin1Char('9')) {
            out += c;
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        qsizetype best_end = -1, best = 0, value = 0;
        // Stops once value exceeds n, as more digits can only make it larger; this also keeps a
        // long run of digits from overflowing. With two arguments "%12" first matches 1, then
        // reads 12 and stops, giving the first argument followed by "2".
        while (end < tmpl.size() && tmpl[end].isDigit() && tmpl[end] <= QLatin1Char('9') && value <= n) {
            value = value * 10 + (tmpl[end].unicode() - '0');
            ++end;
            if (value >= 1 && value <= n) {
                best = value;
                best_end = end;
            }
        }
        // With two arguments "%5" matches none: only the percent sign is copied here, and the next
        // turn copies the 5.
        if (best_end < 0) {
            out += c;
            ++i;
            continue;
        }
        out += args[best - 1];
        // Resumes after the matched digits, not at `end`, so digits read beyond the match are
        // still copied.
        i = best_end;
    }
    return out;
}

// Without the isolate, surrounding right-to-left text could reorder the parts of an address or
// path on screen.
QString ltr(const QString& text) {
    if (!app_is_rtl()) return text;
    return QChar(LRI) + text + QChar(PDI);
}

// Qt mirrors a plain AlignRight to the left edge in a right-to-left layout; AlignAbsolute prevents
// that.
Qt::Alignment leading_align() {
    return app_is_rtl() ? (Qt::AlignRight | Qt::AlignAbsolute) : Qt::Alignment(Qt::AlignLeft);
}

bool is_rtl(const QString& language) { return RTL_LANGUAGES.contains(language, Qt::CaseSensitive); }

bool app_is_rtl() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    return QGuiApplication::layoutDirection() == Qt::RightToLeft;
}

// "fr_CA" gives "fr"; "de_DE" gives "de", which is not listed, so the default is used.
QString system_language() {
    const QString name = QLocale::system().name();
    const QString code = name.section(QLatin1Char('_'), 0, 0).toLower();
    return is_language_code(code) ? code : QString::fromLatin1(DEFAULT_LANGUAGE);
}

QString resolve_language(const std::optional<QString>& saved) {
    if (saved && is_language_code(*saved)) return *saved;
    return system_language();
}

QString qm_dir() { return join_path(ui_assets_dir(), QStringLiteral("i18n")); }

// The application keeps only raw pointers to the translators. Moving a unique_ptr into the list
// leaves its object in place, so those pointers stay valid. A catalogue that fails to load is
// skipped, and its texts stay in the source language.
std::vector<std::unique_ptr<QTranslator>> install_language(QCoreApplication& app, const QString& language) {
    std::vector<std::unique_ptr<QTranslator>> installed;
    auto ours = std::make_unique<QTranslator>();
    if (ours->load(join_path(qm_dir(), QStringLiteral("kestrovan_") + language + QStringLiteral(".qm")))) {
        app.installTranslator(ours.get());
        installed.push_back(std::move(ours));
    }
    auto qt = std::make_unique<QTranslator>();
    if (qt->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        app.installTranslator(qt.get());
        installed.push_back(std::move(qt));
    }
    // Set even when no catalogue was loaded, so the direction follows the language code alone.
    QGuiApplication::setLayoutDirection(is_rtl(language) ? Qt::RightToLeft : Qt::LeftToRight);
    return installed;
}

}  // namespace kestrovan
