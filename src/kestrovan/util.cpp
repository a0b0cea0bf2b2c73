#include "kestrovan/util.h"

#include <QRegularExpression>
#include <QStringConverter>
#include <QStringDecoder>

namespace kestrovan {

namespace {

const QRegularExpression& latency_re() {
    // Unicode meaning of \d, \w, \s and \b: the text is decoded console output.
    static const QRegularExpression re(QStringLiteral(R"((?<![\w.])(\d+(?:[.,]\d+)?)\s*ms\b)"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

}  // namespace

std::optional<QString> _resolve_console_encoding() {
    if (QStringConverter::encodingForName("oem")) return QStringLiteral("oem");
    return std::nullopt;
}

const std::optional<QString> CONSOLE_ENCODING = _resolve_console_encoding();

QString decode_console_output(const QByteArray& bytes) {
    const auto& enc = CONSOLE_ENCODING;
    auto which = enc ? QStringConverter::encodingForName(enc->toLatin1().constData()) : std::nullopt;
    // Stateless: a sequence cut short at the end becomes U+FFFD instead of vanishing.
    QStringDecoder decoder(which.value_or(QStringConverter::Utf8), QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

std::optional<double> parse_ping_latency_ms(const std::optional<QString>& output) {
    if (!output || output->isEmpty()) return std::nullopt;
    const QRegularExpressionMatch m = latency_re().match(*output);
    if (!m.hasMatch()) return std::nullopt;
    // Digits of any script count by their decimal value (by code point: some
    // scripts' digits lie outside the BMP).
    QString number;
    for (const char32_t c : m.capturedView(1).toUcs4()) {
        if (c == U',' || c == U'.') number += u'.';
        else if (const int d = QChar::digitValue(c); d >= 0 && d <= 9) number += QChar(u'0' + d);
        else return std::nullopt;
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace kestrovan
