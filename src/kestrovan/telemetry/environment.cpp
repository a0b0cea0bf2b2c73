/*
 * Turns the raw answers of the platform queries into OS and locale strings. os_label() and
 * locale_tag() run the queries inside a try and pass the results to mapping functions that depend
 * only on their arguments; a throw ends in a fallback string. The slug is derived from the label,
 * so both follow one build check.
 */
#include "kestrovan/telemetry/environment.h"

#include <clocale>

#include <QRegularExpression>

#include "kestrovan/version.h"

namespace kestrovan::telemetry {

QString app_version() { return kestrovan::app_version(); }

QString os_label_for_build(std::optional<long> build) {
    if (!build) return QStringLiteral("unknown");
    // Build 0 is present, not absent, so it gives "Windows 10", as 21999 does; 22000 gives
    // "Windows 11".
    return *build >= WINDOWS_11_FIRST_BUILD ? QStringLiteral("Windows 11") : QStringLiteral("Windows 10");
}

QString os_slug_for_label(const QString& label) {
    const QString lower = label.toLower();
    if (lower.startsWith(QLatin1String("windows 11"))) return QStringLiteral("win11");
    if (lower.startsWith(QLatin1String("windows 10"))) return QStringLiteral("win10");
    // The label "unknown" lands here.
    return QStringLiteral("other");
}

QString os_label() {
    try {
        return os_label_for_build(platform::windows_build());
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

QString os_slug() { return os_slug_for_label(os_label()); }

std::optional<QString> language_region(const QString& runtime_name) {
    static const QRegularExpression stop(QStringLiteral("[.@]"));
    QString name = runtime_name;
    const qsizetype cut = name.indexOf(stop);
    if (cut >= 0) name.truncate(cut);
    // Tested after the cut, so "C.UTF-8" becomes "C" and counts as absent.
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX")) return std::nullopt;
    return name.replace(QLatin1Char('_'), QLatin1Char('-'));
}

QString locale_tag_from(const std::optional<QString>& user_locale, const char* process_locale) {
    if (user_locale && !user_locale->isEmpty()) return *user_locale;
    if (!process_locale) return FALLBACK_LOCALE;
    return language_region(QString::fromLocal8Bit(process_locale)).value_or(FALLBACK_LOCALE);
}

QString locale_tag() {
    try {
        // A null locale argument makes setlocale read the current setting without changing it.
        return locale_tag_from(platform::user_locale_name(), std::setlocale(LC_CTYPE, nullptr));
    } catch (...) {
        return FALLBACK_LOCALE;
    }
}

}  // namespace kestrovan::telemetry
