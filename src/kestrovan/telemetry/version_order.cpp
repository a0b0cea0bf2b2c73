// Release ordering: epoch, release, pre-, post- and development releases and
// local labels, with pre-releases before their release.
#include <compare>

#include <QRegularExpression>
#include <QStringList>

#include "kestrovan/telemetry/channels.h"

namespace kestrovan::telemetry {

namespace {

// Digits with leading zeros removed, so that length then text orders them.
struct Number {
    QString digits;
    // "007" becomes "7", while "000" and an empty text both become "0", so "rc" equals "rc0".
    // Keeping text avoids overflow for any length.
    static Number of(const QString& text) {
        qsizetype i = 0;
        while (i + 1 < text.size() && text[i] == QLatin1Char('0')) ++i;
        return {text.isEmpty() ? QStringLiteral("0") : text.mid(i)};
    }
    std::strong_ordering operator<=>(const Number& o) const {
        // Valid only without leading zeros: "9" is shorter than "10" and so smaller, though its
        // text would sort after it.
        if (digits.size() != o.digits.size()) return digits.size() <=> o.digits.size();
        const int c = digits.compare(o.digits);
        return c <=> 0;
    }
    bool operator==(const Number& o) const { return digits == o.digits; }
    bool is_zero() const { return digits == QLatin1String("0"); }
};

// A segment of a local label: numbers sort above words, words as lower-case text.
struct LocalPart {
    bool numeric;
    Number number;
    QString word;
    std::strong_ordering operator<=>(const LocalPart& o) const {
        // false sorts before true, so 1.0+abc comes before 1.0+1.
        if (numeric != o.numeric) return numeric <=> o.numeric;
        if (numeric) return number <=> o.number;
        const int c = word.compare(o.word);
        return c <=> 0;
    }
};

struct Version {
    Number epoch;
    std::vector<Number> release;  // trailing zeros removed
    // Pre-release phase: 0 dev-only (before every pre-release), 1..3 alpha,
    // beta, candidate, 4 none.
    int pre_phase = 4;
    Number pre_number;
    std::optional<Number> post;
    std::optional<Number> dev;
    std::optional<std::vector<LocalPart>> local;
};

const QRegularExpression& pattern() {
    // Groups: 1 epoch, 2 release, 3 and 4 pre-release label and number, 5 the bare "-N" post form,
    // 6 and 7 the named post form, 8 and 9 dev, 10 local. parse() relies on these positions, so a
    // new capturing group shifts them.
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*v?(?:([0-9]+)!)?([0-9]+(?:\.[0-9]+)*))"
                       R"((?:[-_.]?(alpha|a|beta|b|preview|pre|rc|c)[-_.]?([0-9]+)?)?)"
                       R"((?:-([0-9]+)|[-_.]?(post|rev|r)[-_.]?([0-9]+)?)?)"
                       R"((?:[-_.]?(dev)[-_.]?([0-9]+)?)?)"
                       R"((?:\+([a-z0-9]+(?:[-_.][a-z0-9]+)*))?\s*$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

std::optional<Version> parse(const QString& text) {
    const QRegularExpressionMatch m = pattern().match(text);
    if (!m.hasMatch()) return std::nullopt;
    Version v;
    v.epoch = Number::of(m.captured(1));
    // With trailing zeros dropped, 1, 1.0 and 1.0.0 all become [1] and compare equal; 0.0 becomes
    // an empty list.
    for (const QString& part : m.captured(2).split(QLatin1Char('.'))) v.release.push_back(Number::of(part));
    while (!v.release.empty() && v.release.back().is_zero()) v.release.pop_back();
    if (m.hasCaptured(3)) {
        const QString label = m.captured(3).toLower();
        // The first letter decides; pre, preview, c and rc all fall to phase 3.
        v.pre_phase = label.startsWith(QLatin1Char('a')) ? 1 : label.startsWith(QLatin1Char('b')) ? 2 : 3;
        v.pre_number = Number::of(m.captured(4));
    }
    // 1.0-2 and 1.0.post2 both give post 2; a plain 1.0.post gives 0.
    if (m.hasCaptured(5)) v.post = Number::of(m.captured(5));
    else if (m.hasCaptured(6)) v.post = Number::of(m.captured(7));
    if (m.hasCaptured(8)) v.dev = Number::of(m.captured(9));
    if (m.hasCaptured(10)) {
        std::vector<LocalPart> parts;
        // All three separators split alike, so +ubuntu-1 equals +Ubuntu.1.
        for (const QString& seg : m.captured(10).toLower().split(QRegularExpression(QStringLiteral("[-_.]")))) {
            bool numeric = !seg.isEmpty();
            for (const QChar c : seg) numeric = numeric && c >= QLatin1Char('0') && c <= QLatin1Char('9');
            parts.push_back(numeric ? LocalPart{true, Number::of(seg), {}} : LocalPart{false, {}, seg});
        }
        v.local = std::move(parts);
    }
    // 1.0.dev1 gets phase 0 and sorts before 1.0a1. 1.0a1.dev1 keeps phase 1 and 1.0.post1.dev1
    // keeps 4, as their dev part qualifies that pre- or post-release.
    if (v.pre_phase == 4 && !v.post && v.dev) v.pre_phase = 0;
    return v;
}

template <typename T>
std::strong_ordering compare_seq(const std::vector<T>& a, const std::vector<T>& b) {
    // The first difference decides; otherwise the longer list is greater, so 1.2 comes before
    // 1.2.1.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (const auto c = a[i] <=> b[i]; c != 0) return c;
    return a.size() <=> b.size();
}

// Fields are compared from most to least significant, and each is reached only when all before it
// are equal.
std::strong_ordering compare(const Version& a, const Version& b) {
    if (const auto c = a.epoch <=> b.epoch; c != 0) return c;
    if (const auto c = compare_seq(a.release, b.release); c != 0) return c;
    if (const auto c = a.pre_phase <=> b.pre_phase; c != 0) return c;
    if (a.pre_phase >= 1 && a.pre_phase <= 3)
        if (const auto c = a.pre_number <=> b.pre_number; c != 0) return c;
    if (a.post.has_value() != b.post.has_value()) return a.post.has_value() <=> b.post.has_value();
    if (a.post)
        if (const auto c = *a.post <=> *b.post; c != 0) return c;
    // The operands are swapped because a dev release comes before the same version without one:
    // 1.0a1.dev1 before 1.0a1. For post and local, having the part sorts later.
    if (a.dev.has_value() != b.dev.has_value()) return b.dev.has_value() <=> a.dev.has_value();
    if (a.dev)
        if (const auto c = *a.dev <=> *b.dev; c != 0) return c;
    if (a.local.has_value() != b.local.has_value()) return a.local.has_value() <=> b.local.has_value();
    if (a.local) return compare_seq(*a.local, *b.local);
    return std::strong_ordering::equal;
}

}  // namespace

bool is_newer(const QString& latest, const QString& current) {
    const std::optional<Version> a = parse(latest);
    const std::optional<Version> b = parse(current);
    // A text that does not parse, on either side, never counts as an update. Equal versions give
    // false too, while 1.10 is newer than 1.9.
    if (!a || !b) return false;
    return compare(*a, *b) > 0;
}

}  // namespace kestrovan::telemetry
