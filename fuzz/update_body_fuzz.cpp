// The update check's reply: the GET body decoder, then the manifest reader.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include "kestrovan/telemetry/channels.h"
#include "kestrovan/telemetry/transport.h"

using namespace kestrovan::telemetry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::optional<QJsonObject> manifest;
    try {
        manifest = decode_json_body(body);
    } catch (const TransportError&) {
        return 0;
    }
    // Whatever was accepted is strict UTF-8 and an object only when the body is one.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    (void)QString(utf8.decode(body));
    if (utf8.hasError()) __builtin_trap();
    if (manifest && !QJsonDocument::fromJson(body).isObject()) __builtin_trap();
    if (!manifest) return 0;
    for (const char* installed : {"1.0.2", "0.1.0-beta", "dev", ""}) {
        const std::optional<UpdateInfo> info = parse_update_response(*manifest, QString::fromLatin1(installed));
        if (!info) continue;
        // An update is only ever a text version strictly newer than the installed one.
        if (!manifest->value(QLatin1String("latest_version")).isString()) __builtin_trap();
        if (!is_newer(info->latest_version, QString::fromLatin1(installed))) __builtin_trap();
        if (info->latest_version != manifest->value(QLatin1String("latest_version")).toString()) __builtin_trap();
    }
    return 0;
}
