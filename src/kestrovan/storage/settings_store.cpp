// Settings store and the time-out parser.
#include "kestrovan/storage/settings_store.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include <QList>

namespace kestrovan::storage {

namespace {

// Reads and writes text settings in the app_settings table and turns stored text into flags and
// time-outs. Each access goes to the database under the object's lock; the shared lookup _select
// leaves locking to its callers, as the mutex is not recursive. The time-out path does not touch
// the store: parse_timeout_ms passes the text to read_number, which checks its shape before
// std::from_chars converts it, and then cuts and clamps the result.
bool is_space(char32_t c) { return (c >= 0x1c && c <= 0x1f) || QChar::isSpace(c); }

// Parses the lenient decimal form into a double; false for anything else.
bool read_number(const QString& text, double* out) {
    const QList<uint> cps = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = cps.size();
    while (begin < end && is_space(cps[begin])) ++begin;
    while (end > begin && is_space(cps[end - 1])) --end;
    if (begin == end) return false;

    // Normalise to ASCII: digits of any script become 0-9.
    std::string ascii;
    ascii.reserve(static_cast<size_t>(end - begin));
    for (qsizetype i = begin; i < end; ++i) {
        const char32_t c = cps[i];
        // An Arabic-Indic three becomes '3' here, so the steps below deal with ASCII only.
        if (QChar::isDigit(c)) {
            const int d = QChar::digitValue(c);
            if (d < 0 || d > 9) return false;
            ascii.push_back(static_cast<char>('0' + d));
        } else if (c < 0x80) {
            ascii.push_back(static_cast<char>(c));
        } else {
            return false;
        }
    }

    bool negative = false;
    std::string_view body(ascii);
    // std::from_chars accepts no leading '+', so the sign is taken off here and put back at the
    // end. The shape check then refuses a second sign: "+-5" leaves "-5", which does not start
    // with a digit or a point.
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    std::string lower(body);
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower == "inf" || lower == "infinity") {
        *out = negative ? -HUGE_VAL : HUGE_VAL;
        return true;
    }
    if (lower == "nan") {
        *out = std::nan("");
        return true;
    }

    // digits [. digits] | . digits, then an optional exponent.
    size_t i = 0;
    size_t int_digits = 0;
    size_t frac_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++int_digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++frac_digits;
    }
    // One side of the point needs a digit: "5." and ".5" pass, "." does not.
    if (int_digits + frac_digits == 0) return false;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        size_t j = i + 1;
        if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
        size_t exp_digits = 0;
        while (j < body.size() && body[j] >= '0' && body[j] <= '9') ++j, ++exp_digits;
        // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
        if (exp_digits == 0) return false;
        i = j;
    }
    if (i != body.size()) return false;

    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (ptr != body.data() + body.size()) return false;
    // std::from_chars leaves value unchanged in this case, so the result has to be worked out from
    // the text.
    if (ec == std::errc::result_out_of_range) {
        // Overflow or underflow: the decimal exponent of the first significant
        // digit tells them apart (it is far above or far below zero).
        const auto e = body.find_first_of("eE");
        const std::string_view mantissa = body.substr(0, e);
        const auto point = mantissa.find('.');
        const std::string_view int_part = mantissa.substr(0, point);
        const std::string_view frac_part =
            point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
        long long magnitude = 0;
        bool zero = false;
        if (const auto nz = int_part.find_first_not_of('0'); nz != std::string_view::npos) {
            // In "0012e400" the first nonzero digit is at index 2 of 4, which gives 4 - 2 - 1 = 1,
            // the power of ten of that digit.
            magnitude = static_cast<long long>(int_part.size() - nz) - 1;
        } else if (const auto fz = frac_part.find_first_not_of('0'); fz != std::string_view::npos) {
            // "0.001" has two zeros after the point, which gives -2 - 1 = -3.
            magnitude = -static_cast<long long>(fz) - 1;
        } else {
            zero = true;
        }
        long long exponent = 0;
        if (e != std::string_view::npos) {
            size_t j = e + 1;
            const bool neg_exp = j < body.size() && body[j] == '-';
            if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
            // The cap keeps a very long exponent from overflowing long long; its sign still
            // decides the outcome.
            for (; j < body.size(); ++j) exponent = std::min(exponent * 10 + (body[j] - '0'), 1'000'000'000'000LL);
            if (neg_exp) exponent = -exponent;
        }
        // "1e400" gives 0 + 400 and becomes infinity; "0.001e-400" gives -3 - 400 and becomes 0.
        value = (zero || magnitude + exponent < 0) ? 0.0 : HUGE_VAL;
    } else if (ec != std::errc()) {
        return false;
    }
    *out = negative ? -value : value;
    return true;
}

}  // namespace

int parse_timeout_ms(const std::optional<QString>& value, int default_ms) {
    if (!value) return default_ms;
    double number = 0.0;
    // NaN has to stop here: it fails both comparisons below and would reach the cast to int, which
    // is undefined for it.
    if (!read_number(*value, &number) || std::isnan(number)) return default_ms;
    // "2500.9" gives 2500, "-3" gives 100 and "1e400" gives 10000. The clamping is done on the
    // double, so the cast only gets values that an int can hold.
    const double whole = std::trunc(number);
    if (whole < SCAN_TIMEOUT_MIN_MS) return SCAN_TIMEOUT_MIN_MS;
    if (whole > SCAN_TIMEOUT_MAX_MS) return SCAN_TIMEOUT_MAX_MS;
    return static_cast<int>(whole);
}

bool read_flag(const std::optional<QString>& value, bool default_value) {
    // An absent value equals neither literal and falls through to the default.
    if (value == QLatin1String("1")) return true;
    if (value == QLatin1String("0")) return false;
    return default_value;
}

SettingsStore::SettingsStore(std::optional<QString> db_path) : _path(db_path ? *db_path : default_db_path()) {
    _conn = open_db(_path, [this](Connection& conn) { _init_db(conn); });
}

void SettingsStore::_init_db(Connection& conn) {
    std::lock_guard guard(_lock);
    conn.exec("CREATE TABLE IF NOT EXISTS app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    conn.commit();
}

std::optional<QString> SettingsStore::_select(const QString& key) {
    Statement st = _conn.prepare("SELECT value FROM app_settings WHERE key = ?");
    st.bind_text(1, key);
    if (st.step()) return st.text(0);
    return std::nullopt;
}

std::optional<QString> SettingsStore::get(const QString& key) {
    std::lock_guard guard(_lock);
    return _select(key);
}

std::optional<QString> SettingsStore::get(const QString& key, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock guard(_lock, std::defer_lock);
    // The deadline bounds the wait for the lock, not the query after it. A deadline already past
    // still gets one attempt.
    if (!guard.try_lock_until(deadline)) throw LockTimeoutError();
    return _select(key);
}

void SettingsStore::set(const QString& key, const QString& value) {
    std::lock_guard guard(_lock);
    WriteTransaction tx(_conn);
    Statement st = _conn.prepare(
        "INSERT INTO app_settings (key, value) VALUES (?, ?) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    st.bind_text(1, key).bind_text(2, value);
    st.run();
    tx.commit();
}

bool SettingsStore::get_bool(const QString& key, bool default_value) {
    const std::optional<QString> value = get(key);
    if (!value) return default_value;
    // Unlike in read_flag, other text such as "yes" is false here even when the default is true.
    return *value == QLatin1String("1");
}

bool SettingsStore::get_bool(const QString& key, bool default_value, std::chrono::steady_clock::time_point deadline) {
    const std::optional<QString> value = get(key, deadline);
    if (!value) return default_value;
    return *value == QLatin1String("1");
}

void SettingsStore::set_bool(const QString& key, bool value) {
    set(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void SettingsStore::close() {
    std::lock_guard guard(_lock);
    _conn.close();
}

}  // namespace kestrovan::storage
