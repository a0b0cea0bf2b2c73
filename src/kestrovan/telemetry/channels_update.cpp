// The update manifest: its address and reading its answer.
#include <QJsonArray>
#include <QJsonValue>
#include <QVariant>

#include "kestrovan/telemetry/channels.h"

namespace kestrovan::telemetry {

namespace {

// JSON truth: false, null, 0, "", [] and {} are false; the text "false" is true.
bool truthy(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Bool: return v.toBool();
    case QJsonValue::Double: return v.toDouble() != 0.0;
    case QJsonValue::String: return !v.toString().isEmpty();
    case QJsonValue::Array: return !v.toArray().isEmpty();
    case QJsonValue::Object: return !v.toObject().isEmpty();
    default: return false;
    }
}

// A text as it stands, an integer as its digits, anything else "".
QString as_text(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) {
        const QVariant variant = v.toVariant();
        if (variant.metaType().id() == QMetaType::LongLong) return QString::number(variant.toLongLong());
    }
    return QString();
}

}  // namespace

QString update_query(const QString& version, const QString& slug, const QString& base) {
    return base + QStringLiteral("?v=") + version + QStringLiteral("&os=") + slug;
}

std::optional<UpdateInfo> parse_update_response(const QJsonObject& data, const QString& current_version) {
    const QJsonValue latest = data.value(QLatin1String("latest_version"));
    if (!latest.isString()) return std::nullopt;
    if (!is_newer(latest.toString(), current_version)) return std::nullopt;
    return UpdateInfo{latest.toString(), as_text(data.value(QLatin1String("download_url"))),
                      as_text(data.value(QLatin1String("notes"))), as_text(data.value(QLatin1String("published"))),
                      truthy(data.value(QLatin1String("mandatory")))};
}

}  // namespace kestrovan::telemetry
