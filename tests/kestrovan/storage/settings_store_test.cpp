// Settings store, key constants and the time-out parser.
#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "kestrovan/storage/settings_store.h"
#include "storage_test_util.h"
#include "support/settings_lock.h"

namespace kestrovan::storage {
namespace {

using testing::RawDb;
using testing::TempFolder;

// Feeds the time-out parser a table of texts, then tests the settings store on real files. The
// parser always produces a number: unreadable text gives the default, and readable text is cut to
// a whole number and held between 100 and 10000. The store tests use a second store or a raw
// connection on the same file to see what was really written, and put obstacles in the way, such
// as a held lock or a refusing trigger, to check how a call fails and that the store works
// afterwards.
TEST(ParseTimeoutMs, LenientNumbersClampedToTheLimits) {
    struct Case {
        std::optional<QString> text;
        // 250.9 becomes 250, while 12.7 becomes 12 and is raised to 100. Infinity clamps to a
        // limit, but NaN has no order and falls back to 1000. A 1 with 400 zeros and e-10 is
        // 1e390, still beyond a double's range of about 1.8e308, so it ends at 10000.
        int want;
    } cases[] = {
        {std::nullopt, 1000},
        {QString(), 1000},
        {QStringLiteral("abc"), 1000},
        {QStringLiteral("12.7"), 100},
        {QStringLiteral("250.9"), 250},
        {QStringLiteral("  300\t\n"), 300},
        {QStringLiteral("1e3"), 1000},
        {QStringLiteral("+5E2"), 500},
        {QStringLiteral(".5e3"), 500},
        {QStringLiteral("2500."), 2500},
        {QStringLiteral("-5"), 100},
        {QStringLiteral("-0.9"), 100},
        {QStringLiteral("99999"), 10000},
        {QStringLiteral("1,5"), 1000},
        {QStringLiteral("nan"), 1000},
        {QStringLiteral("-NaN"), 1000},
        {QStringLiteral("inf"), 10000},
        {QStringLiteral("Infinity"), 10000},
        {QStringLiteral("-inf"), 100},
        {QStringLiteral("1e400"), 10000},
        {QStringLiteral("-1e400"), 100},
        {QStringLiteral("1e-400"), 100},
        {QStringLiteral("4500e-1"), 450},
        {QStringLiteral("0.") + QString(400, u'0') + QStringLiteral("1"), 100},        // underflows to 0
        {QStringLiteral("0.") + QString(400, u'0') + QStringLiteral("1e5"), 100},
        {QStringLiteral("1") + QString(400, u'0') + QStringLiteral("e-10"), 10000},   // still overflows
        {QStringLiteral("-1") + QString(400, u'0') + QStringLiteral("e-10"), 100},
        {QStringLiteral("1e-99999999999999999999999"), 100},
        {QStringLiteral("0e999"), 100},
        {QString::fromUtf8("\u0662\u0665\u0660"), 250},            // Arabic-Indic 250
        {QString::fromUtf8("\u06f1\u06f5\u06f0\u06f0"), 1500},     // Extended Arabic-Indic 1500
        {QString::fromUtf8("\uff17\uff10\uff10"), 700},            // full-width 700
        {QString::fromUtf8("\u00a0800\u3000"), 800},
        {QStringLiteral("."), 1000},
        {QStringLiteral("e3"), 1000},
        {QStringLiteral("1e"), 1000},
        {QStringLiteral("0x10"), 1000},
        {QStringLiteral("1 000"), 1000},
        {QString::fromUtf8("\u00b2"), 1000},  // superscript two is not a decimal digit
        {QStringLiteral("++5"), 1000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_timeout_ms(c.text), c.want) << (c.text ? c.text->toStdString() : "<none>");
}

TEST(ParseTimeoutMs, FallbackReturnsTheDefaultUnclamped) {
    // The fallback is returned as given, even outside the limits: 50 stays 50 and 50000 stays
    // 50000. A parsed 20 is still raised to 100, although the default is lower.
    EXPECT_EQ(parse_timeout_ms(QStringLiteral("junk"), 50), 50);
    EXPECT_EQ(parse_timeout_ms(std::nullopt, 50000), 50000);
    EXPECT_EQ(parse_timeout_ms(QStringLiteral("20"), 50), 100);
}

TEST(SettingsStore, TextAndBooleanValues) {
    TempFolder tmp;
    SettingsStore store(tmp.db());
    EXPECT_EQ(store.get(SCAN_SUBNET), std::nullopt);
    store.set(SCAN_SUBNET, QStringLiteral("10.0.0.0/24"));
    store.set(SCAN_SUBNET, QStringLiteral("192.168.1.0/24"));
    EXPECT_EQ(store.get(SCAN_SUBNET), QStringLiteral("192.168.1.0/24"));
    // Keys are case sensitive, so this is a different and absent setting.
    EXPECT_EQ(store.get(QStringLiteral("Scan.subnet")), std::nullopt);
    store.set(QStringLiteral("empty"), QString());
    // A null QString is stored as empty text, because the column is NOT NULL. Reading it gives an
    // empty value, which differs from the nullopt of a missing key.
    EXPECT_EQ(store.get(QStringLiteral("empty")), QString(""));

    struct Case {
        const char* stored;
        bool want;
    } cases[] = {{"1", true}, {"true", false}, {"yes", false}, {"0", false}, {"", false}, {" 1", false}};
    for (const auto& c : cases) {
        store.set(QStringLiteral("flag"), QString::fromLatin1(c.stored));
        // The default passed in is the opposite of the expected answer, so the test passes only if
        // the stored text decided it. Exactly "1" is true; " 1" with a space is false.
        EXPECT_EQ(store.get_bool(QStringLiteral("flag"), !c.want), c.want) << c.stored;
    }
    EXPECT_TRUE(store.get_bool(QStringLiteral("missing"), true));
    EXPECT_FALSE(store.get_bool(QStringLiteral("missing")));
    store.set_bool(SCAN_QUICK_PORTS, false);
    EXPECT_EQ(store.get(SCAN_QUICK_PORTS), QStringLiteral("0"));
    store.set_bool(SCAN_QUICK_PORTS, true);
    EXPECT_EQ(store.get(SCAN_QUICK_PORTS), QStringLiteral("1"));

    RawDb raw(tmp.db());
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM app_settings WHERE key = 'scan.subnet'"), "1");
    // Compares the table's definition word for word as SQLite keeps it, so a change to the column
    // types or constraints shows up here.
    EXPECT_EQ(raw.scalar("SELECT sql FROM sqlite_master WHERE name = 'app_settings'"),
              "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
}

TEST(SettingsStore, ValuesAreSharedBetweenOpenObjects) {
    TempFolder tmp;
    SettingsStore a(tmp.db());
    SettingsStore b(tmp.db());
    // Each object sees the other's write at its next read, so neither may answer from a cached
    // value.
    a.set(UI_LANGUAGE, QStringLiteral("fr"));
    EXPECT_EQ(b.get(UI_LANGUAGE), QStringLiteral("fr"));
    b.set(UI_LANGUAGE, QStringLiteral("ar"));
    EXPECT_EQ(a.get(UI_LANGUAGE), QStringLiteral("ar"));
}

TEST(SettingsStore, BoundedReadGivesUpOnAHeldLock) {
    using namespace std::chrono;
    TempFolder tmp;
    SettingsStore store(tmp.db());
    store.set(UI_LANGUAGE, QStringLiteral("fr"));
    // A function and not a fixed time, because each call needs a new deadline 50 ms ahead.
    const auto soon = [] { return steady_clock::now() + milliseconds(50); };
    EXPECT_EQ(store.get(UI_LANGUAGE, soon()), QStringLiteral("fr"));
    EXPECT_TRUE(store.get_bool(QStringLiteral("absent"), true, soon()));

    // Takes the store's own lock from outside, standing in for a call that is stuck. The bounded
    // reads must then throw and not return the default, since the value is unknown and not absent.
    std::unique_lock held(SettingsStoreTestAccess::lock(store));
    const auto start = steady_clock::now();
    EXPECT_THROW(store.get(UI_LANGUAGE, soon()), LockTimeoutError);
    EXPECT_THROW(store.get_bool(UI_LANGUAGE, true, soon()), LockTimeoutError);
    // The two waits add up to about 100 ms; two seconds leaves room for a slow machine and still
    // catches a read that ignores its deadline.
    EXPECT_LT(steady_clock::now() - start, seconds(2));
    held.unlock();
    EXPECT_EQ(store.get(UI_LANGUAGE, soon()), QStringLiteral("fr"));
}

TEST(SettingsStore, KeysAndValuesAreBoundNotSpliced) {
    TempFolder tmp;
    SettingsStore store(tmp.db());
    // Pasted into the SQL text, this would end the string literal and drop the table. It is used
    // as key and as value, since both have to be bound.
    const QString nasty = QStringLiteral("x'); DROP TABLE app_settings; --");
    store.set(nasty, nasty);
    EXPECT_EQ(store.get(nasty), nasty);
    EXPECT_EQ(store.get(QStringLiteral("x")), std::nullopt);
}

TEST(SettingsStore, FailedWriteIsRolledBackAndReleasesTheFile) {
    TempFolder tmp;
    SettingsStore store(tmp.db());
    store.set(QStringLiteral("k"), QStringLiteral("old"));
    {
        RawDb raw(tmp.db());
        // The trigger fires on UPDATE, so it relies on set changing an existing row in place; 'k'
        // is written beforehand for that reason.
        raw.exec(
            "CREATE TRIGGER refuse BEFORE UPDATE ON app_settings WHEN NEW.value = 'bad' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    EXPECT_THROW(store.set(QStringLiteral("k"), QStringLiteral("bad")), SqliteError);
    EXPECT_EQ(store.get(QStringLiteral("k")), QStringLiteral("old"));
    // No transaction was left open: another connection can still write.
    SettingsStore other(tmp.db());
    // SQLite allows one writer at a time, so this write would fail if the refused one had left its
    // transaction open.
    other.set(QStringLiteral("k"), QStringLiteral("new"));
    EXPECT_EQ(store.get(QStringLiteral("k")), QStringLiteral("new"));
}

}  // namespace
}  // namespace kestrovan::storage
