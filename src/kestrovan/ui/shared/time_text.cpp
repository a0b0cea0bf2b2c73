/*
 * Turns stored ISO text into local time without its fraction, and that into locale text; a text
 * that does not parse comes out of both functions as none.
 */
#include "kestrovan/ui/shared/time_text.h"

#include <QLocale>
#include <QRegularExpression>

namespace kestrovan::ui {

std::optional<QDateTime> stored_local_time(const QString& stored) {
    // Qt rounds a longer fraction to milliseconds (17.9999 would read as 18):
    // keep three digits, which the seconds below drop.
    static const QRegularExpression long_fraction(QStringLiteral("(:\\d\\d\\.\\d{3})\\d+"));
    QString text = stored.trimmed();
    // Only a fraction of four or more digits is cut: "08:30:17.9999+02:00" becomes
    // "08:30:17.999+02:00", the offset kept.
    text.replace(long_fraction, QStringLiteral("\\1"));
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) return std::nullopt;
    const QDateTime local = parsed.toLocalTime();
    if (!local.isValid()) return std::nullopt;
    const QTime time = local.time();
    // Drops the milliseconds, so 17.999 is shown as 17.
    return QDateTime(local.date(), QTime(time.hour(), time.minute(), time.second()));
}

std::optional<QString> stored_time_text(const QString& stored, QStringView separator) {
    const std::optional<QDateTime> local = stored_local_time(stored);
    if (!local) return std::nullopt;
    const QLocale locale;
    QString text = locale.toString(local->date(), QLocale::ShortFormat);
    text += separator;
    text += locale.toString(local->time(), QLocale::ShortFormat);
    return text;
}

}  // namespace kestrovan::ui
