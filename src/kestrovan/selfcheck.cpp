/*
 * Collects the results of the checks as members of one JSON object and then judges that object by
 * reading the same members back, so a check counts through the key and value type it was added
 * with. run_selfcheck prepares the standard streams, has the report built, takes the exit code
 * from its "ok" member, writes the file and last prints a copy. An exception that escapes a check
 * skips the ones after it, is recorded as "error" and leaves the verdict false, so a report still
 * comes out. Some members, such as those on Qt's own translations, inform the reader without
 * weighing on the verdict.
 */
#include "kestrovan/selfcheck.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QTranslator>

#include "kestrovan/atomic_write.h"
#include "kestrovan/scan/enrichment/reference.h"
#include "kestrovan/storage/db.h"
#include "kestrovan/util.h"

namespace kestrovan {

using telemetry::JsonObject;
using telemetry::JsonValue;

namespace {

// The verdict needs a non-empty vendor for this address, so the vendor table in the data folder
// has to cover it.
const QString SAMPLE_MAC = QStringLiteral("00:00:0C:11:22:33");
// The decimal comma is the point of this line: the verdict expects exactly 1.5, so a parser that
// stopped at the comma and answered 1 would fail the build.
const QString SAMPLE_PING_LINE = QStringLiteral("Respuesta desde 10.0.0.1: bytes=32 tiempo=1,5 ms TTL=64");
// A lone 0x81 is a UTF-8 continuation byte without a lead byte, hence invalid there. The check
// asks that decoding it neither throws nor yields empty text.
const QByteArray UNDECODABLE_BYTE("\x81", 1);
// Each entry is one required font, and the patterns inside an entry are alternatives: one match
// for any of them is enough.
const QStringList FONT_PATTERNS[] = {
    // Debian ships Inter as OpenType only.
    {QStringLiteral("Inter-*.ttf"), QStringLiteral("Inter-*.otf")},
    {QStringLiteral("JetBrainsMono-*.ttf")},
    {QStringLiteral("NotoSansArabic-*.ttf")},
};

// "<kind>: <message>", one line.
QString describe(const std::exception_ptr& failure) {
    QString kind;
    QString message;
    // std::system_error derives from std::exception, so its handler has to stand first or the
    // "OSError" kind would be lost.
    try {
        std::rethrow_exception(failure);
    } catch (const std::system_error& e) {
        kind = QStringLiteral("OSError");
        message = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        kind = QStringLiteral("RuntimeError");
        message = QString::fromUtf8(e.what());
    } catch (...) {
        kind = QStringLiteral("Exception");
        message = QStringLiteral("unknown failure");
    }
    // Each break character becomes one space, so "a\r\nb" turns into "a", two spaces and "b".
    message.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return kind + QStringLiteral(": ") + message;
}

// Covers the Unicode separators and control characters as well as CR and LF. CR LF needs no
// special case, because the caller stops at the first break it meets.
bool is_line_break(char16_t c) {
    switch (c) {
    case u'\n': case u'\r': case u'\v': case u'\f': case 0x1c: case 0x1d: case 0x1e:
    case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

// The first line of the version file, trimmed; raises when the file cannot be
// read, is not UTF-8 or is empty.
QString read_oui_snapshot(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::system_error(std::make_error_code(std::errc::io_error),
                                "cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Naming QString as the type makes the decoding happen here. The decoder's call returns a lazy
    // object, and with auto the error flag below would be read before any byte was decoded.
    const QString text = decoder(bytes);
    if (decoder.hasError()) throw std::runtime_error("manuf.version is not valid UTF-8 text");
    if (text.isEmpty()) throw std::runtime_error("manuf.version is empty");
    // A text that begins with a break, such as "\nabc", passes the empty test above and gives an
    // empty string here; the verdict then rejects it as an empty "oui_snapshot".
    qsizetype end = 0;
    while (end < text.size() && !is_line_break(text.at(end).unicode())) ++end;
    return storage::strip_space(text.left(end));
}

// Matches names without opening the files, and fails as soon as one entry of FONT_PATTERNS has no
// match.
bool fonts_present(const QString& assets_dir) {
    const QDir fonts(QDir(assets_dir).filePath(QStringLiteral("fonts")));
    if (!QFileInfo(fonts.path()).isDir()) return false;
    for (const QStringList& patterns : FONT_PATTERNS) {
        // Without QDir::CaseSensitive the name filters match case-insensitively.
        const QStringList hits =
            fonts.entryList(patterns, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (hits.isEmpty()) return false;
    }
    return true;
}

// Works on its own copy, so the caller's list keeps its order while the catalogue members are
// added in code order.
QStringList sorted(QStringList codes) {
    std::sort(codes.begin(), codes.end());
    return codes;
}

// Null stands both for a missing member and for one of another type: a count stored as an integer
// is not found when asked for as a double. The pointer leads into the report, so read it before
// the report changes.
template <typename T>
const T* member_as(const JsonObject& report, const QString& key) {
    const JsonValue* v = report.find(key);
    return v ? std::get_if<T>(&v->storage()) : nullptr;
}

}  // namespace

JsonObject build_selfcheck_report(const SelfcheckRoots& roots) {
    JsonObject report;
    const auto add = [&report](const QString& key, JsonValue value) { report.add(key, std::move(value)); };
    add(QStringLiteral("frozen"), false);
    // Stays false unless the checks run through to selfcheck_verdict and it approves.
    bool verdict = false;
    try {
        add(QStringLiteral("version"), roots.version);
        const QDir data(roots.data_dir);
        add(QStringLiteral("data_dir"), roots.data_dir);
        for (const QString& name : SELFCHECK_DATA_FILES)
            add(QStringLiteral("data:") + name, QFileInfo::exists(data.filePath(name)));
        const QString version_file = data.filePath(QStringLiteral("manuf.version"));
        // A missing file is recorded as null and the checks go on, though the verdict fails
        // because null is not text. A file that exists but cannot be read or decoded throws and
        // ends the checks.
        if (QFileInfo::exists(version_file)) add(QStringLiteral("oui_snapshot"), read_oui_snapshot(version_file));
        else add(QStringLiteral("oui_snapshot"), nullptr);

        // The same load a normal start does, from the given folder.
        const auto reference = scan::ReferenceData::load(roots.data_dir);
        // The casts select the integer type that the verdict asks member_as for; a count stored as
        // another type would be taken as missing.
        add(QStringLiteral("quick_ports"), std::int64_t(reference->ports.quick_tcp_ports.size()));
        add(QStringLiteral("fingerprints"), std::int64_t(reference->fingerprints.categories.size()));
        add(QStringLiteral("label_rules"), std::int64_t(reference->fingerprints.label_rules.size()));
        add(QStringLiteral("vendor_sample"), scan::vendor_for_mac(reference->vendors, SAMPLE_MAC));

        const QDir assets(roots.assets_dir);
        add(QStringLiteral("qss_exists"), QFileInfo::exists(roots.qss_path));
        add(QStringLiteral("fonts_present"), fonts_present(roots.assets_dir));
        add(QStringLiteral("logo_exists"), QFileInfo::exists(assets.filePath(QStringLiteral("logo.svg"))));
        add(QStringLiteral("ico_exists"), QFileInfo::exists(assets.filePath(QStringLiteral("kestrovan.ico"))));

        add(QStringLiteral("qm_dir"), roots.qm_dir);
        JsonObject catalogues;
        // The translators are loaded just to see whether it works and are discarded at once. A
        // failed load is recorded as false, so the remaining languages are still tried.
        for (const QString& code : sorted(roots.languages)) {
            QTranslator translator;
            catalogues.add(code, translator.load(QStringLiteral("kestrovan_") + code, roots.qm_dir));
        }
        add(QStringLiteral("qm_catalogues"), std::move(catalogues));

        // Has its own handler so that a failure here becomes "qtbase_error" and the later checks
        // still run; the verdict reads none of these members.
        try {
            const QString qt_path = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
            add(QStringLiteral("qtbase_translations_path"), qt_path);
            JsonObject qt_catalogues;
            for (const QString& code : sorted(roots.languages)) {
                QTranslator translator;
                qt_catalogues.add(code,
                                  translator.load(QLocale(code), QStringLiteral("qtbase"), QStringLiteral("_"), qt_path));
            }
            add(QStringLiteral("qtbase_catalogues"), std::move(qt_catalogues));
        } catch (...) {
            add(QStringLiteral("qtbase_error"), describe(std::current_exception()));
        }

        // The verdict does not read this member, yet an exception from the call still fails the
        // build, since it skips everything below.
        add(QStringLiteral("user_data_dir"), roots.user_data_dir ? roots.user_data_dir() : QString());
        // Calling an empty std::function would throw as well; this gives the report a message that
        // says what is absent.
        if (!roots.is_newer) throw std::runtime_error("release-version ordering is not available");
        add(QStringLiteral("telemetry_version_compare"),
            roots.is_newer(QStringLiteral("0.2.0"), QStringLiteral("0.1.0")));
        add(QStringLiteral("console_encoding"), CONSOLE_ENCODING.value_or(QStringLiteral("<locale-default>")));
        // The argument is evaluated before add runs, so when decoding throws, the handler's false
        // is the first "console_decode_safe" added and not a second one.
        try {
            add(QStringLiteral("console_decode_safe"), !decode_console_output(UNDECODABLE_BYTE).isEmpty());
        } catch (...) {
            add(QStringLiteral("console_decode_safe"), false);
            add(QStringLiteral("console_decode_error"), describe(std::current_exception()));
        }
        // No result is stored as null, which the verdict does not accept as a double.
        const std::optional<double> latency = parse_ping_latency_ms(SAMPLE_PING_LINE);
        add(QStringLiteral("latency_parse_localized"), latency ? JsonValue(*latency) : JsonValue(nullptr));

        verdict = selfcheck_verdict(report, roots.languages);
    } catch (...) {
        add(QStringLiteral("error"), describe(std::current_exception()));
        verdict = false;
    }
    add(QStringLiteral("ok"), verdict);
    return report;
}

// Fails closed: a member that is absent or of an unexpected type counts like a failed check, so a
// report cut short by an exception cannot pass here either.
bool selfcheck_verdict(const JsonObject& report, const QStringList& languages) {
    const auto positive = [&](const char* key) {
        const std::int64_t* n = member_as<std::int64_t>(report, QString::fromLatin1(key));
        return n && *n > 0;
    };
    const auto is_true = [&](const QString& key) {
        const bool* b = member_as<bool>(report, key);
        return b && *b;
    };
    const auto non_empty = [&](const char* key) {
        const QString* s = member_as<QString>(report, QString::fromLatin1(key));
        return s && !s->isEmpty();
    };
    if (!positive("fingerprints") || !positive("label_rules") || !positive("quick_ports")) return false;
    if (!non_empty("vendor_sample")) return false;
    for (const QString& name : SELFCHECK_DATA_FILES)
        if (!is_true(QStringLiteral("data:") + name)) return false;
    if (!non_empty("oui_snapshot")) return false;
    for (const char* key : {"qss_exists", "fonts_present", "logo_exists", "ico_exists"})
        if (!is_true(QString::fromLatin1(key))) return false;
    const QString* version = member_as<QString>(report, QStringLiteral("version"));
    if (!version || *version == QStringLiteral("dev")) return false;
    const JsonObject* catalogues = member_as<JsonObject>(report, QStringLiteral("qm_catalogues"));
    if (!catalogues) return false;
    // Looks up each requested code, so extra catalogues do no harm, and an empty language list
    // passes once the object itself exists.
    for (const QString& code : languages)
        if (!member_as<bool>(*catalogues, code) || !*member_as<bool>(*catalogues, code)) return false;
    if (!is_true(QStringLiteral("telemetry_version_compare")) || !is_true(QStringLiteral("console_decode_safe")))
        return false;
    // The exact comparison is sound because 1.5 has an exact binary representation.
    const double* latency = member_as<double>(report, QStringLiteral("latency_parse_localized"));
    return latency && *latency == 1.5;
}

int run_selfcheck(const QString& out_path, const SelfcheckRoots& roots) {
    platform::prepare_standard_streams();
    JsonObject report = build_selfcheck_report(roots);
    const bool* ok = member_as<bool>(report, QStringLiteral("ok"));
    // Fixed before any output, so neither a failed file write nor a failed print alters the exit
    // code.
    const int code = ok && *ok ? 0 : 1;
    try {
        platform::write_file_replacing(QFile::encodeName(out_path).toStdString(),
                                       telemetry::to_indented_json(report, "\r\n"));
    } catch (...) {
        // Added after the file attempt, so in the printed copy this member follows "ok".
        report.add(QStringLiteral("write_error"), describe(std::current_exception()));
    }
    // Turning the report into text can throw too, for instance when memory runs out; the exit code
    // must still be returned.
    try {
        platform::write_standard_output(telemetry::to_indented_json(report) + '\n');
    } catch (...) {
    }
    return code;
}

}  // namespace kestrovan
