// CSV export: the exact bytes, a strict RFC 4180 round trip, the atomic write
// and the dated file name.
#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kestrovan/export/csv_exporter.h"

// Every fsync of this test binary passes through here; while a test records,
// it notes what each synced descriptor names and whether the watched file
// existed at that moment.
namespace fsync_log {
// Atomic because fsync reads it before taking the mutex, possibly from another thread.
std::atomic<bool> recording{false};
// Guards watched and calls.
std::mutex m;
std::string watched;
std::vector<std::pair<std::string, bool>> calls;  // (synced path, watched file present)
}  // namespace fsync_log

// A definition in the executable comes before the C library's in dynamic symbol lookup, so calls
// made by the code under test land here. The real result is passed back, which leaves callers'
// error handling unchanged.
extern "C" int fsync(int fd) {
    using Fn = int (*)(int);
    // RTLD_NEXT skips this definition and finds the next one; a plain lookup could return this
    // function and recurse. The static keeps the result after the first call.
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fsync"));
    if (fsync_log::recording) {
        char target[4096] = {};
        // The link under /proc/self/fd names the file behind the descriptor. readlink adds no
        // terminator, so its return value gives the length, and a failure is logged as an empty
        // path.
        const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        std::lock_guard lock(fsync_log::m);
        // Presence is noted before the real sync runs, so it shows the folder's state at the
        // moment of the call.
        fsync_log::calls.emplace_back(n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string(),
                                      std::filesystem::exists(fsync_log::watched));
    }
    return real(fd);
}

namespace kestrovan::export_ {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CRLF and the byte-order mark as they are. A file that cannot be opened reads
// as an empty string.
std::string read_all(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The constructor used here takes six values, so OS hint, ports and label are assigned afterwards.
// The char pointers are read as UTF-8.
DeviceEntry entry(const char* status, const char* ip, std::optional<QString> mac, const QString& vendor,
                  const char* os, const QString& host, std::optional<double> latency, std::vector<int> ports,
                  const QString& label) {
    DeviceEntry d(QString::fromUtf8(status), QString::fromUtf8(ip), std::move(mac), vendor, host, latency);
    d.os_hint = QString::fromUtf8(os);
    d.ports = std::move(ports);
    d.label = label;
    return d;
}

// A strict RFC 4180 reader: CRLF record ends, quoted fields with doubled
// quotes, no bare CR/LF or quote outside a quoted field. Absent on any breach.
std::optional<std::vector<std::vector<std::string>>> parse_rfc4180(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    size_t i = 0;
    const size_t n = text.size();
    // Empty text is valid and holds no records, which differs from the nullopt given for malformed
    // text.
    if (n == 0) return records;
    while (true) {
        // Each pass of this loop reads one field, then decides by the next character whether the
        // record goes on, ends, or is malformed.
        field.clear();
        if (i < n && text[i] == '"') {
            ++i;
            while (true) {
                // The text ended inside an open quoted field.
                if (i >= n) return std::nullopt;
                if (text[i] == '"') {
                    // Two quotes stand for one and the field goes on; a single quote closes it. So
                    // "a""b" in the text yields a"b.
                    if (i + 1 < n && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        } else {
            // Stops at CR without judging it; the check after the field requires LF to follow, so
            // a bare CR is refused there.
            while (i < n && text[i] != ',' && text[i] != '\r') {
                if (text[i] == '"' || text[i] == '\n') return std::nullopt;
                field += text[i++];
            }
        }
        record.push_back(field);
        // A comma promises another field, so "a," before CRLF gives two fields, the second one
        // empty.
        if (i < n && text[i] == ',') {
            ++i;
            continue;
        }
        if (i + 1 < n && text[i] == '\r' && text[i + 1] == '\n') {
            i += 2;
            records.push_back(std::move(record));
            // A moved-from vector has an unspecified state, so it is cleared before the next
            // record uses it.
            record.clear();
            // Only text that stops exactly after a CRLF is complete; otherwise another record must
            // follow.
            if (i == n) return records;
            continue;
        }
        return std::nullopt;  // a record must end with CRLF
    }
}

TEST(CsvExporter, GoldenBytes) {
    const std::vector<DeviceEntry> devices = {
        entry("online", "192.168.1.10", QStringLiteral("AA:BB:CC:DD:EE:FF"), QStringLiteral("Brother industries, LTD."),
              "Linux", QStringLiteral("printer"), 12.345, {80, 443, 554}, QStringLiteral("Front \"desk\"")),
        entry("offline", "192.168.1.11", std::nullopt, QString(), "", QStringLiteral("=HYPERLINK(\"http://x\",\"y\")"),
              std::nullopt, {}, QStringLiteral("two\nlines")),
        entry("warning", "10.0.0.3", QString(), QStringLiteral("-Acme"), "Windows", QStringLiteral("@host"), 0.25, {22},
              QStringLiteral("+1 label")),
        entry("conflict", "10.0.0.4", QStringLiteral("11:22:33:44:55:66"), QStringLiteral("Acme"), "",
              QStringLiteral("\tcmd"), 3.0, {}, QStringLiteral("caf\u00e9")),
        entry("online", "10.0.0.5", QStringLiteral("11:22:33:44:55:67"), QStringLiteral("A-B"), "",
              QStringLiteral("h-5"), 0.0, {}, QString()),
    };
    // The apostrophe is added before quoting, so the HYPERLINK cell has it inside the quotes.
    // Ports are joined by spaces and need no quoting, and an absent MAC and a null one both give
    // an empty cell. Latency 0.25 becomes 0.2, while 0.0 is still printed, unlike an absent
    // latency.
    const std::string want =
        "\xEF\xBB\xBF"
        "Status,IP Address,MAC Address,Vendor,OS Hint,Hostname,Latency (ms),Ports,Label\r\n"
        "online,192.168.1.10,AA:BB:CC:DD:EE:FF,\"Brother industries, LTD.\",Linux,printer,12.3,80 443 554,"
        "\"Front \"\"desk\"\"\"\r\n"
        "offline,192.168.1.11,,,,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",,,\"two\nlines\"\r\n"
        "warning,10.0.0.3,,'-Acme,Windows,'@host,0.2,22,'+1 label\r\n"
        "conflict,10.0.0.4,11:22:33:44:55:66,Acme,,'\tcmd,3.0,,caf\xC3\xA9\r\n"
        "online,10.0.0.5,11:22:33:44:55:67,A-B,,h-5,0.0,,\r\n";

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    // The return value counts devices, not lines: 5 here, without the header.
    EXPECT_EQ(write_csv(devices, path), 5);
    EXPECT_EQ(read_all(path), want);
    // Rendering in memory must give the same bytes as the written file.
    EXPECT_EQ(render_csv(devices).toStdString(), want);
}

TEST(CsvExporter, FormulaGuardLooksPastLeadingBlanksAndKnowsFullWidthForms) {
    struct Case {
        const char* what;
        QString text;
        bool prefixed;
    } cases[] = {
        {"plain", QStringLiteral("printer"), false},
        {"equals", QStringLiteral("=1+1"), true},
        {"minus", QStringLiteral("-2"), true},
        {"line feed first", QStringLiteral("\n=1+1"), true},
        {"space first", QStringLiteral(" =1+1"), true},
        {"spaces and tab", QStringLiteral("  \t+SUM(A1)"), true},
        {"no-break and ideographic space", QStringLiteral("\u00a0\u3000@cmd"), true},
        {"control characters first", QStringLiteral("\x01\x1b\u0085=1"), true},
        {"full-width equals", QStringLiteral("\uFF1D1+1"), true},
        {"full-width plus", QStringLiteral("\uFF0B1"), true},
        {"full-width minus", QStringLiteral(" \uFF0D1"), true},
        {"full-width at", QStringLiteral("\uFF20A1"), true},
        {"tab first, then text", QStringLiteral("\tcmd"), true},
        {"formula sign later", QStringLiteral("a=1"), false},
        {"spaces then text", QStringLiteral("  office =1"), false},
        {"only blanks", QStringLiteral("  "), false},
    };
    for (const auto& c : cases) {
        // The numbers are zero-based column positions, used both to choose the field to fill and
        // to find its cell in the parsed row.
        for (int column : {3, 5, 8}) {  // Vendor, Hostname, Label
            DeviceEntry d = entry("online", "10.0.0.1", std::nullopt, {}, "", {}, std::nullopt, {}, {});
            (column == 3 ? d.vendor : column == 5 ? d.hostname : d.label) = c.text;
            // The first 3 bytes are the byte-order mark. Parsing is needed because a text such as
            // "\n=1+1" puts a line break inside its quoted cell.
            const auto rows = parse_rfc4180(render_csv({d}).toStdString().substr(3));
            ASSERT_TRUE(rows) << c.what;
            const QString cell = QString::fromStdString((*rows)[1][static_cast<std::size_t>(column)]);
            // A guarded cell is the apostrophe plus the whole original text; the leading blanks
            // are kept, not trimmed.
            EXPECT_EQ(cell, c.prefixed ? QLatin1Char('\'') + c.text : c.text) << c.what << " in column " << column;
        }
    }
    // Cells that are not free text stay as they are.
    DeviceEntry d = entry("-online", "=10.0.0.1", QStringLiteral("+AA:BB"), {}, "@os", {}, -1.5, {}, {});
    // Together with the latency of -1.5 this gives numeric cells that start with a minus sign,
    // which must not gain an apostrophe.
    d.ports = {-1};
    EXPECT_EQ(render_csv({d}).toStdString().substr(3),
              "Status,IP Address,MAC Address,Vendor,OS Hint,Hostname,Latency (ms),Ports,Label\r\n"
              "-online,=10.0.0.1,+AA:BB,,@os,,-1.5,-1,\r\n");
}

TEST(CsvExporter, FolderIsFlushedAfterTheRename) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scan.csv"));
    {
        // The lock ends with this block because the fsync above takes the same mutex; holding it
        // across write_csv would deadlock.
        std::lock_guard lock(fsync_log::m);
        fsync_log::calls.clear();
        fsync_log::watched = path.toStdString();
    }
    fsync_log::recording = true;
    write_csv({}, path);
    fsync_log::recording = false;
    std::lock_guard lock(fsync_log::m);
    // The exact count is asserted before the two entries are indexed.
    ASSERT_EQ(fsync_log::calls.size(), 2u);
    // First the temporary file, before it has its name; then the folder, once it has.
    EXPECT_NE(fsync_log::calls[0].first, path.toStdString());
    // The final name must not exist yet at the first sync: the content reaches the disk before the
    // rename makes it visible.
    EXPECT_FALSE(fsync_log::calls[0].second);
    // The path from /proc has its symbolic links resolved, so the temporary folder's path is made
    // canonical before the comparison.
    EXPECT_EQ(fsync_log::calls[1].first, fs::canonical(dir.path().toStdString()).string());
    EXPECT_TRUE(fsync_log::calls[1].second);
}

TEST(CsvExporter, EmptyListWritesBomAndHeaderOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.csv"));
    EXPECT_EQ(write_csv({}, path), 0);
    EXPECT_EQ(read_all(path), "\xEF\xBB\xBFStatus,IP Address,MAC Address,Vendor,OS Hint,Hostname,Latency (ms),Ports,Label\r\n");
}

// 0.25 is exact in binary, a true tie, and goes to the even digit: 0.2. The double for 0.35 lies
// just below the tie and gives 0.3, while that for 0.45 lies just above and gives 0.5. Rounding
// the decimal text instead would get some of these wrong.
TEST(CsvExporter, LatencyRoundsTheExactBinaryValueHalfToEven) {
    struct Case {
        double value;
        const char* want;
    } cases[] = {{12.345, "12.3"}, {0.25, "0.2"}, {0.35, "0.3"}, {0.45, "0.5"}, {3, "3.0"}, {0, "0.0"},
                 {999.95, "1000.0"}, {1.05, "1.1"}, {1234567.0, "1234567.0"}};
    for (const auto& c : cases) {
        const QByteArray csv = render_csv({entry("online", "1", std::nullopt, {}, "", {}, c.value, {}, {})});
        // Splitting on bare line feeds and commas works here because no cell in this row needs
        // quoting. Row 1 is the device and position 6 its latency.
        const QList<QByteArray> rows = csv.split('\n');
        ASSERT_GE(rows.size(), 2);
        EXPECT_EQ(rows[1].split(',').at(6).toStdString(), c.want) << c.value;
        char ref[64];
        // Checks the table itself against the C library's formatting of the same double.
        std::snprintf(ref, sizeof ref, "%.1f", c.value);
        EXPECT_STREQ(ref, c.want);
    }
}

TEST(CsvExporter, RandomTextSurvivesAStrictReader) {
    const std::vector<QString> alphabet = {
        QStringLiteral("a"),  QStringLiteral("Z"),  QStringLiteral(" "),  QStringLiteral(","), QStringLiteral("\""),
        QStringLiteral("\r"), QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("'"), QStringLiteral("="),
        QStringLiteral("+"),  QStringLiteral("-"),  QStringLiteral("@"),  QStringLiteral("\t"), QStringLiteral(";"),
        QString::fromUtf8("\u00e9"), QString::fromUtf8("\u4e2d"), QString::fromUtf8("\U0001F600"), QStringLiteral("0")};
    // The fixed seed gives the same sequence of numbers in every run, so a failure can be
    // repeated.
    std::mt19937 rng(4180);
    const auto random_text = [&] {
        QString s;
        // Between 0 and 11 pieces, so empty fields occur too; the CRLF piece adds two characters.
        const int len = static_cast<int>(rng() % 12);
        for (int i = 0; i < len; ++i) s += alphabet[rng() % alphabet.size()];
        return s;
    };
    // The first character after white space and control characters decides.
    const auto guarded = [](const QString& s) {
        // A leading tab or CR is guarded whatever follows, so "\tcmd" gets an apostrophe. A
        // leading line feed is only skipped: "\na" stays as it is.
        if (!s.isEmpty() && QStringLiteral("\t\r").contains(s.front())) return QStringLiteral("'") + s;
        for (const QChar c : s) {
            // Blanks are passed over until a deciding character: " \n=1" reaches "=" and is
            // prefixed, while " a=1" stops at "a" and is not. A text of blanks alone runs out of
            // the loop unchanged.
            if (c.isSpace() || c.unicode() < 0x20) continue;
            // The four ASCII signs are enough here, because the alphabet above contains no
            // full-width forms.
            if (QStringLiteral("=+-@").contains(c)) return QStringLiteral("'") + s;
            break;
        }
        return s;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<DeviceEntry> devices;
        for (int k = 0; k < 4; ++k) {
            // About two devices in three get a MAC, which may itself be an empty text.
            DeviceEntry d(random_text(), random_text(), rng() % 3 ? std::optional<QString>(random_text()) : std::nullopt,
                          random_text(), random_text(), std::nullopt);
            d.os_hint = random_text();
            d.label = random_text();
            devices.push_back(d);
        }
        const QByteArray bytes = render_csv(devices);
        ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        const auto records = parse_rfc4180(bytes.mid(3).toStdString());
        ASSERT_TRUE(records) << "not RFC 4180: " << bytes.toStdString();
        // One more record than devices, for the header. A line break left unquoted in a cell would
        // add records or make the parse fail.
        ASSERT_EQ(records->size(), devices.size() + 1);
        for (size_t k = 0; k < devices.size(); ++k) {
            const auto& r = (*records)[k + 1];
            const DeviceEntry& d = devices[k];
            ASSERT_EQ(r.size(), 9u);
            // Status, address, MAC and OS hint are compared without the guard, although their
            // random text may start with a formula sign: they must be quoted where needed but
            // never prefixed.
            EXPECT_EQ(r[0], d.status.toStdString());
            EXPECT_EQ(r[1], d.ip.toStdString());
            // An absent MAC and an empty one cannot be told apart in the output.
            EXPECT_EQ(r[2], d.mac.value_or(QString()).toStdString());
            EXPECT_EQ(r[3], guarded(d.vendor).toStdString());
            EXPECT_EQ(r[4], d.os_hint.toStdString());
            EXPECT_EQ(r[5], guarded(d.hostname).toStdString());
            EXPECT_EQ(r[8], guarded(d.label).toStdString());
        }
    }
}

TEST(CsvExporter, FailedExportLeavesNoFileAndRaises) {
    QTemporaryDir dir;
    const std::vector<DeviceEntry> one = {entry("online", "10.0.0.1", std::nullopt, {}, "", {}, 1.0, {}, {})};
    // The missing parent must be reported and not created.
    EXPECT_THROW(write_csv(one, dir.filePath(QStringLiteral("missing/out.csv"))), fs::filesystem_error);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing"))));

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken")));
    // Caught by hand instead of with EXPECT_THROW so that the error code can be checked: it must
    // carry a real OS error.
    try {
        write_csv(one, dir.filePath(QStringLiteral("taken")));
        FAIL();
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(e.code().value(), 0);
    }
    // Hidden entries are listed too, so a temporary file left behind under a dotted name would be
    // noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("taken")});
}

// A write that fails half-way (file size limit in a child process) must leave
// the earlier file as it was and no temporary file behind.
TEST(CsvExporter, WriteFailingMidwayKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scan.csv"));
    {
        std::ofstream out(path.toStdString(), std::ios::binary);
        out << "previous export";
    }
    // A row here is 61 bytes, so 2000 rows come to roughly 120 kB, far beyond the 4096-byte limit
    // set below.
    std::vector<DeviceEntry> many;
    for (int i = 0; i < 2000; ++i)
        many.push_back(entry("online", "10.0.0.1", QStringLiteral("AA:BB:CC:DD:EE:FF"), QStringLiteral("Vendor"), "",
                             QStringLiteral("host"), 1.0, {80}, QStringLiteral("label")));
    // The size limit and the ignored signal apply to the child alone, so the parent can go on
    // writing files.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Passing the limit normally raises SIGXFSZ, which ends the process; with the signal
        // ignored, the write fails with EFBIG instead.
        struct rlimit lim {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        // The exit code carries the outcome to the parent: 0 for EFBIG, 2 for another filesystem
        // error, 1 if the export did not throw.
        try {
            write_csv(many, path);
        } catch (const fs::filesystem_error& e) {
            ::_exit(e.code().value() == EFBIG ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // WEXITSTATUS has a meaning only after a normal exit, so a child ended by a signal must stop
    // the test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failing write was not reported as the OS error";
    EXPECT_EQ(read_all(path), "previous export");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("scan.csv")});

    // A successful export replaces it whole.
    EXPECT_EQ(write_csv({}, path), 0);
    // The first 9 bytes are the 3 of the byte-order mark and the 6 letters of "Status".
    EXPECT_EQ(read_all(path).substr(0, 9), "\xEF\xBB\xBFStatus");
}

// Sets the time zone for the whole process and puts the earlier one back at the end of the scope,
// so later tests see the zone they started with.
class ScopedTz {
public:
    // The old value is read in the initialisers, before the body overwrites it. _had tells an
    // unset variable from an empty one, because qgetenv returns an empty array for both.
    explicit ScopedTz(const char* tz) : _old(qgetenv("TZ")), _had(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", tz);
        // Makes the C library take up the changed variable.
        tzset();
    }
    ~ScopedTz() {
        if (_had) qputenv("TZ", _old);
        else qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray _old;
    bool _had;
};

// Builds the instant from calendar parts in UTC, without using the local zone.
std::chrono::system_clock::time_point utc(int y, unsigned m, unsigned d, int h, int mi) {
    using namespace std::chrono;
    return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{mi};
}

TEST(SuggestedFilename, UsesTheLocalDate) {
    const auto t = utc(2026, 6, 8, 10, 30);  // 00:30 on 9 June at UTC+14
    {
        // In POSIX zone strings the sign is reversed: "UTC-14" is 14 hours ahead of UTC, so 10:30
        // on 8 June becomes 00:30 on 9 June.
        ScopedTz tz("UTC-14");
        EXPECT_EQ(suggested_filename(QString(), t), QStringLiteral("kestrovan_scan_2026-06-09.csv"));
        // Dots become underscores and the slash a hyphen, since a slash would split the file name
        // into folders.
        EXPECT_EQ(suggested_filename(QStringLiteral("192.168.1.0/24"), t),
                  QStringLiteral("kestrovan_192_168_1_0-24_2026-06-09.csv"));
    }
    {
        // 11 hours behind UTC, the same instant is 23:30 on 7 June, so the two zones move the date
        // in opposite directions.
        ScopedTz tz("UTC+11");
        EXPECT_EQ(suggested_filename(QString(), t), QStringLiteral("kestrovan_scan_2026-06-07.csv"));
        EXPECT_EQ(suggested_filename(QStringLiteral("10.0.0.0/16"), t),
                  QStringLiteral("kestrovan_10_0_0_0-16_2026-06-07.csv"));
    }
    // Without arguments the date is not fixed by the test, so only the text around it is checked.
    EXPECT_TRUE(suggested_filename().startsWith(QStringLiteral("kestrovan_scan_")));
    EXPECT_TRUE(suggested_filename().endsWith(QStringLiteral(".csv")));
}

}  // namespace
}  // namespace kestrovan::export_
