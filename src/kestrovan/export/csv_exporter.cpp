// CSV export of the device list.
#include "kestrovan/export/csv_exporter.h"

#include <charconv>

#include <QDateTime>

#include "kestrovan/atomic_write.h"

namespace kestrovan::export_ {

namespace {

bool formula_start(QChar c) {
    switch (c.unicode()) {
    case u'=': case u'+': case u'-': case u'@':
    case 0xFF1D: case 0xFF0B: case 0xFF0D: case 0xFF20:  // their full-width forms
        return true;
    default:
        return false;
    }
}

// Covers the control characters below U+0020, and U+007F to U+009F; isSpace adds Unicode spaces
// such as U+00A0.
bool skipped_before_formula(QChar c) {
    const char16_t u = c.unicode();
    return c.isSpace() || u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

// Free text from the network or the user must not start a formula.
// Spreadsheets skip leading white space, so the first character that counts
// is the first one after white space and control characters.
QString defuse(const QString& cell) {
    if (cell.isEmpty()) return cell;
    // The loop below passes over tab and CR as skippable, so without this test a cell such as tab
    // then "abc" would go out without its apostrophe.
    if (cell.front() == u'\t' || cell.front() == u'\r') return QLatin1Char('\'') + cell;
    // The first character not skipped decides: "  =1+1" becomes "'  =1+1", while "a=b" stops at
    // "a" and stays as it is. A cell of skipped characters alone is also unchanged.
    for (const QChar c : cell) {
        if (skipped_before_formula(c)) continue;
        if (formula_start(c)) return QLatin1Char('\'') + cell;
        break;
    }
    return cell;
}

// Quotes a field only when it holds a comma, quote, CR or LF, and doubles inner quotes: a"b is
// written as "a""b". Scanning bytes is sound because UTF-8 never uses ASCII bytes inside a
// multi-byte character.
void append_field(QByteArray& out, const QString& field) {
    const QByteArray utf8 = field.toUtf8();
    const bool quote = utf8.contains(',') || utf8.contains('"') || utf8.contains('\r') || utf8.contains('\n');
    if (!quote) {
        out += utf8;
        return;
    }
    out += '"';
    for (char c : utf8) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void append_row(QByteArray& out, const std::array<QString, 9>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ',';
        append_field(out, fields[i]);
    }
    out += "\r\n";
}

// "%.1f" of the exact binary value (ties to even), independent of the locale.
QString latency_text(const std::optional<double>& latency) {
    if (!latency) return QString();
    // The longest finite double has 309 digits before the point, so with sign, point and one
    // decimal it fits, and the conversion's error code needs no test.
    char buf[512];
    // 2.25 is an exact tie and gives "2.2"; 0.35 is stored slightly below its decimal value and
    // gives "0.3".
    const auto res = std::to_chars(buf, buf + sizeof buf, *latency, std::chars_format::fixed, 1);
    return QString::fromLatin1(buf, res.ptr - buf);
}

// Separated by spaces rather than commas, so 22, 80 and 443 become "22 80 443" and need no
// quoting.
QString ports_text(const std::vector<int>& ports) {
    QString out;
    for (size_t i = 0; i < ports.size(); ++i) {
        if (i) out += QLatin1Char(' ');
        out += QString::number(ports[i]);
    }
    return out;
}

}  // namespace

QByteArray render_csv(const std::vector<DeviceEntry>& devices) {
    QByteArray out("\xEF\xBB\xBF");
    append_row(out, HEADERS);
    for (const DeviceEntry& d : devices) {
        // The order must match HEADERS. The array has a fixed size, so a forgotten last field
        // would compile and leave an empty cell.
        append_row(out, {d.status, d.ip, d.mac.value_or(QString()), defuse(d.vendor), d.os_hint, defuse(d.hostname),
                         latency_text(d.latency_ms), ports_text(d.ports), defuse(d.label)});
    }
    return out;
}

int write_csv(const std::vector<DeviceEntry>& devices, const QString& path) {
    platform::write_file_replacing(path.toStdString(), render_csv(devices));
    return static_cast<int>(devices.size());
}

QString suggested_filename(const QString& subnet, std::chrono::system_clock::time_point now) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const QString date = QDateTime::fromMSecsSinceEpoch(ms).date().toString(QStringLiteral("yyyy-MM-dd"));
    if (subnet.isEmpty()) return QStringLiteral("kestrovan_scan_") + date + QStringLiteral(".csv");
    QString cleaned = subnet;
    cleaned.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("kestrovan_") + cleaned + QLatin1Char('_') + date + QStringLiteral(".csv");
}

}  // namespace kestrovan::export_
