// Stored time stamps as the user reads them: in the machine's local time and
// the default locale's short date and time formats. The program never changes
// the default locale, so these are the system's, whatever the interface
// language.
//
// Threads: any; pure functions of the text, the zone and the default locale.
#pragma once

#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QtGlobal>

namespace kestrovan::ui {

// Said in place of a stored time that cannot be read.
inline constexpr const char* UNKNOWN_TIME = QT_TRANSLATE_NOOP("kestrovan", "unknown time");

// `stored`, ISO-8601 text (an offset is converted, none is local time
// already), as a local date and time in whole seconds: a fraction is cut,
// never rounded up. None when the text is not a time.
std::optional<QDateTime> stored_local_time(const QString& stored);

// The short date, `separator` and the short time of `stored`. The time has
// seconds exactly when the locale's short time format has them, and then the
// stored ones. None when the text is not a time.
std::optional<QString> stored_time_text(const QString& stored, QStringView separator);

}  // namespace kestrovan::ui
