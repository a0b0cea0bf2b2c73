#include "kestrovan/i18n.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>

#include "kestrovan/paths.h"

namespace kestrovan {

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
    QString out = tmpl;
    for (qsizetype i = args.size(); i >= 1; --i)
        out.replace(QLatin1Char('%') + QString::number(i), args[i - 1]);
    return out;
}

QString ltr(const QString& text) {
    if (!app_is_rtl()) return text;
    return QChar(LRI) + text + QChar(PDI);
}

Qt::Alignment leading_align() {
    return app_is_rtl() ? (Qt::AlignRight | Qt::AlignAbsolute) : Qt::Alignment(Qt::AlignLeft);
}

bool is_rtl(const QString& language) { return RTL_LANGUAGES.contains(language, Qt::CaseSensitive); }

bool app_is_rtl() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    return QGuiApplication::layoutDirection() == Qt::RightToLeft;
}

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
    QGuiApplication::setLayoutDirection(is_rtl(language) ? Qt::RightToLeft : Qt::LeftToRight);
    return installed;
}

}  // namespace kestrovan
