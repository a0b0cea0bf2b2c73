/*
 * Builds a throwaway installed tree on disk, runs the self-check against it and compares the
 * resulting JSON, either as exact text or member by member. Tree writes the files in its
 * constructor and roots() describes them, so a test damages the files or the roots first and
 * builds the report afterwards. The report tests call build_selfcheck_report in this process. The
 * output tests call run_selfcheck, and those that close, break or capture standard output do it in
 * a forked child, so the test runner keeps its own.
 */
#include "kestrovan/selfcheck.h"

#include <csignal>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTranslator>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrovan {
namespace {

using telemetry::JsonObject;
using telemetry::JsonValue;
using telemetry::to_indented_json;

// Adds the quotes but escapes nothing, so it matches the report's form only for plain ASCII text
// without quotes or backslashes. The temporary paths have to stay within that.
QByteArray quoted(const QString& ascii) { return '"' + ascii.toLatin1() + '"'; }

const QStringList LANGS = {QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("fr"), QStringLiteral("ar")};
// The magic number alone makes a catalogue QTranslator accepts.
const QByteArray QM_MAGIC("\x3c\xb8\x64\x18\xca\xef\x9c\x95\xcd\x21\x1c\xbf\x60\xa1\xbd\xdd", 16);

// Creates missing parent folders and truncates an existing file. The ASSERT leaves only this
// function, so after a failed open the caller carries on with the failure recorded.
void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// A file that cannot be opened reads the same as an empty one. A missing fixture would therefore
// be copied into the tree as an empty file and show up only in the report's counts.
QByteArray slurp(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A complete installed tree: the reference fixtures, every asset and catalogue.
struct Tree {
    QTemporaryDir dir;
    // Members initialise in the order they are declared, and each path here is built from an
    // earlier one, so dir has to stay first.
    QString root = dir.path();
    QString data = root + "/data";
    QString assets = root + "/kestrovan/ui/assets";

    Tree() {
        const QString fixtures = QStringLiteral(KESTROVAN_TEST_DATA_DIR "/enrichment/basic/");
        for (const char* name : {"protocol_ports.yaml", "device_fingerprints.json", "manuf"})
            put(data + "/" + name, slurp(fixtures + name));
        // The padding, the carriage return and the second line are there to be dropped: the report
        // must show just "2026-11-30 snapshot".
        put(data + "/manuf.version", "  2026-11-30 snapshot \r\nsecond line\n");
        put(assets + "/kestrovan.qss", "QWidget {}");
        put(assets + "/logo.svg", "<svg/>");
        put(assets + "/kestrovan.ico", "ico");
        // One file for each of the three font families. Inter comes as .otf and the others as
        // .ttf, so a healthy report also proves that both extensions count.
        for (const char* font : {"Inter-Regular.otf", "JetBrainsMono-Bold.ttf", "NotoSansArabic-Regular.ttf"})
            put(assets + "/fonts/" + font, "font");
        for (const QString& code : LANGS) put(assets + "/i18n/kestrovan_" + code + ".qm", QM_MAGIC);
    }

    SelfcheckRoots roots() const {
        SelfcheckRoots r;
        r.data_dir = data;
        r.assets_dir = assets;
        r.qss_path = assets + "/kestrovan.qss";
        r.qm_dir = assets + "/i18n";
        r.languages = LANGS;
        // True for this one ordered pair and false for the reverse or for equal versions, which is
        // enough for a healthy telemetry_version_compare.
        r.is_newer = [](const QString& a, const QString& b) { return a == "0.2.0" && b == "0.1.0"; };
        r.user_data_dir = [] { return QStringLiteral("/home/j\u00fcrgen/\U0001F600/Kestrovan"); };
        r.version = QStringLiteral("1.0.2");
        return r;
    }
};

QStringList keys(const JsonObject& report) {
    QStringList out;
    for (const auto& m : report.members) out << m.first;
    return out;
}

// A missing key is recorded as a failure but still yields a value, so the remaining checks run.
// The fallback is static because the function returns a reference, which must outlive the call.
const JsonValue& at(const JsonObject& report, const char* key) {
    static const JsonValue missing;
    const JsonValue* v = report.find(QString::fromLatin1(key));
    EXPECT_TRUE(v) << key;
    return v ? *v : missing;
}

// Asks for the exact stored type and converts nothing: an integer member read as a double fails.
// The T{} that comes back then only lets the test continue.
template <typename T>
T value_of(const JsonValue& v) {
    const T* p = std::get_if<T>(&v.storage());
    EXPECT_TRUE(p);
    return p ? *p : T{};
}

// Also pins "ok" as the last member, so every failure case checks that position too. The report
// must have at least one member, because back() on an empty list is undefined.
bool ok_of(const JsonObject& report) {
    EXPECT_EQ(report.members.back().first, "ok");
    return value_of<bool>(report.members.back().second);
}

TEST(SelfcheckReport, HealthyTreeGivesTheExactReport) {
    Tree tree;
    const JsonObject report = build_selfcheck_report(tree.roots());
    const QString qt_path = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QByteArray qt_members;
    // Whether Qt's own catalogues are installed differs between machines, so the expected flags
    // come from trying to load them here. The codes are in alphabetical order, as the report lists
    // them, and not in the order of LANGS. "fr" comes last and so takes no comma.
    for (const char* code : {"ar", "en", "es", "fr"}) {
        QTranslator t;
        const bool loaded = t.load(QLocale(QString::fromLatin1(code)), "qtbase", "_", qt_path);
        qt_members += QByteArray("    \"") + code + "\": " + (loaded ? "true" : "false") + (code[0] == 'f' ? "" : ",") + "\n";
    }
    // Comparing the whole text fixes the order of the members, the indentation and the absence of
    // a final newline. The counts and the vendor name follow from the fixture files, so changing a
    // fixture means changing them here.
    const QByteArray expected =
        "{\n"
        "  \"frozen\": false,\n"
        "  \"version\": \"1.0.2\",\n"
        "  \"data_dir\": " + quoted(tree.data) + ",\n"
        "  \"data:protocol_ports.yaml\": true,\n"
        "  \"data:device_fingerprints.json\": true,\n"
        "  \"data:manuf\": true,\n"
        "  \"data:manuf.version\": true,\n"
        "  \"oui_snapshot\": \"2026-11-30 snapshot\",\n"
        "  \"quick_ports\": 3,\n"
        "  \"fingerprints\": 12,\n"
        "  \"label_rules\": 17,\n"
        "  \"vendor_sample\": \"Cisco Systems, Inc\",\n"
        "  \"qss_exists\": true,\n"
        "  \"fonts_present\": true,\n"
        "  \"logo_exists\": true,\n"
        "  \"ico_exists\": true,\n"
        "  \"qm_dir\": " + quoted(tree.assets + "/i18n") + ",\n"
        "  \"qm_catalogues\": {\n"
        "    \"ar\": true,\n"
        "    \"en\": true,\n"
        "    \"es\": true,\n"
        "    \"fr\": true\n"
        "  },\n"
        "  \"qtbase_translations_path\": " + quoted(qt_path) + ",\n"
        "  \"qtbase_catalogues\": {\n" + qt_members + "  },\n"
        "  \"user_data_dir\": \"/home/j\\u00fcrgen/\\ud83d\\ude00/Kestrovan\",\n"
        "  \"telemetry_version_compare\": true,\n"
        "  \"console_encoding\": \"<locale-default>\",\n"
        "  \"console_decode_safe\": true,\n"
        "  \"latency_parse_localized\": 1.5,\n"
        "  \"ok\": true\n"
        "}";
    EXPECT_EQ(to_indented_json(report).toStdString(), expected.toStdString());
}

TEST(SelfcheckReport, IndentedJsonNestsAndEscapesLikeTheWireForm) {
    JsonObject inner;
    inner.add("x", 1.5).add("n", 2.0);
    JsonObject o;
    // Covers the quote, backslash, newline, a control character and a two-byte UTF-8 letter, then
    // the number forms: the integer prints as -3 while the double 2.0 keeps its decimal part. An
    // empty object stays on one line as {}.
    o.add("a", QString::fromUtf8("\"\\\n\x01\xc3\xa9")).add("i", -3).add("o", inner).add("e", JsonObject{});
    EXPECT_EQ(to_indented_json(o, "\r\n").toStdString(),
              "{\r\n  \"a\": \"\\\"\\\\\\n\\u0001\\u00e9\",\r\n  \"i\": -3,\r\n"
              "  \"o\": {\r\n    \"x\": 1.5,\r\n    \"n\": 2.0\r\n  },\r\n  \"e\": {}\r\n}");
}

// What differs from a healthy tree, and which members then show it.
struct FailureCase {
    const char* name;
    // Receives both the tree and the roots, so a case can damage files on disk or change only what
    // the self-check is told.
    std::function<void(Tree&, SelfcheckRoots&)> spoil;
    std::function<void(const JsonObject&)> check;
};

TEST(SelfcheckReport, EachFailureMakesTheVerdictFalse) {
    // Builds a check for one member. The inner lambda copies the key pointer and the wanted value
    // because it runs long after this call has returned; the keys are string literals, so the
    // pointer stays valid.
    const auto is = [](const char* key, JsonValue want) {
        return [key, want](const JsonObject& r) {
            EXPECT_EQ(at(r, key), want) << key;
        };
    };
    const FailureCase cases[] = {
        {"data folder missing", [](Tree& t, SelfcheckRoots&) { QDir(t.data).removeRecursively(); },
         [](const JsonObject& r) {
             for (const char* k : {"data:protocol_ports.yaml", "data:device_fingerprints.json", "data:manuf",
                                   "data:manuf.version"})
                 EXPECT_FALSE(value_of<bool>(at(r, k))) << k;
             EXPECT_TRUE(at(r, "oui_snapshot").is_null());
             // Without the data files the port count is 9 instead of the fixture's 3, while the
             // other two counts drop to 0. Missing files make the verdict false without adding an
             // "error" member.
             EXPECT_EQ(value_of<std::int64_t>(at(r, "quick_ports")), 9);
             EXPECT_EQ(value_of<std::int64_t>(at(r, "fingerprints")), 0);
             EXPECT_EQ(value_of<std::int64_t>(at(r, "label_rules")), 0);
             EXPECT_FALSE(r.find("error"));
         }},
        {"empty manuf.version", [](Tree& t, SelfcheckRoots&) { put(t.data + "/manuf.version", ""); },
         [](const JsonObject& r) {
             // An empty file cuts the report short: "error" follows directly after
             // data:manuf.version, and the snapshot and later members never appear.
             const QStringList k = keys(r);
             EXPECT_EQ(k.mid(k.size() - 3), (QStringList{"data:manuf.version", "error", "ok"}));
         }},
        {"manuf.version not UTF-8", [](Tree& t, SelfcheckRoots&) { put(t.data + "/manuf.version", "\xff\xfe"); },
         [](const JsonObject& r) { EXPECT_EQ(keys(r).mid(keys(r).size() - 2), (QStringList{"error", "ok"})); }},
        {"blank first line", [](Tree& t, SelfcheckRoots&) { put(t.data + "/manuf.version", " \t\nx\n"); },
         [&](const JsonObject& r) {
             // A first line of blanks is trimmed to an empty string. Unlike the file without any
             // bytes, this is neither null nor an error, yet the verdict is still false.
             is("oui_snapshot", QString())(r);
             EXPECT_FALSE(r.find("error"));
         }},
        {"no style sheet", [](Tree& t, SelfcheckRoots&) { QFile::remove(t.assets + "/kestrovan.qss"); },
         is("qss_exists", false)},
        {"no Arabic font", [](Tree& t, SelfcheckRoots&) { QFile::remove(t.assets + "/fonts/NotoSansArabic-Regular.ttf"); },
         is("fonts_present", false)},
        {"fonts a file", [](Tree& t, SelfcheckRoots&) {
             // The folder has to go first, because a file cannot be created under a name that a
             // folder holds.
             QDir(t.assets + "/fonts").removeRecursively();
             put(t.assets + "/fonts", "x");
         }, is("fonts_present", false)},
        {"no logo", [](Tree& t, SelfcheckRoots&) { QFile::remove(t.assets + "/logo.svg"); }, is("logo_exists", false)},
        {"no icon", [](Tree& t, SelfcheckRoots&) { QFile::remove(t.assets + "/kestrovan.ico"); }, is("ico_exists", false)},
        {"dev version", [](Tree&, SelfcheckRoots& r) { r.version = "dev"; }, is("version", QStringLiteral("dev"))},
        {"no English catalogue", [](Tree& t, SelfcheckRoots&) { QFile::remove(t.assets + "/i18n/kestrovan_en.qm"); },
         [](const JsonObject& r) { EXPECT_FALSE(value_of<bool>(at(at(r, "qm_catalogues").object(), "en"))); }},
        {"ordering broken", [](Tree&, SelfcheckRoots& r) { r.is_newer = [](auto&, auto&) { return false; }; },
         is("telemetry_version_compare", false)},
        {"user folder raises", [](Tree&, SelfcheckRoots& r) {
             r.user_data_dir = []() -> QString { throw std::runtime_error("no home"); };
         }, [](const JsonObject& r) {
             // An exception keeps the members gathered so far: the last of them is
             // qtbase_catalogues, and "error" takes the place of user_data_dir and what follows. A
             // std::runtime_error is named "RuntimeError" in front of its message.
             const QStringList k = keys(r);
             EXPECT_EQ(k.mid(k.size() - 3), (QStringList{"qtbase_catalogues", "error", "ok"}));
             EXPECT_EQ(value_of<QString>(at(r, "error")).toStdString(), "RuntimeError: no home");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each case, so damage from one cannot cause the false verdict of the
        // next.
        Tree tree;
        SelfcheckRoots roots = tree.roots();
        c.spoil(tree, roots);
        const JsonObject report = build_selfcheck_report(roots);
        c.check(report);
        EXPECT_FALSE(ok_of(report));
    }
}

TEST(SelfcheckReport, FontPatternsIgnoreCaseAndTakeOpenTypeInter) {
    Tree tree;
    // Removes the healthy fonts, which would otherwise satisfy the check whatever the new names
    // look like.
    QDir(tree.assets + "/fonts").removeRecursively();
    for (const char* font : {"INTER-BOLD.TTF", "jetbrainsmono-regular.ttf", "NotoSansArabic-Bold.TTF"})
        put(tree.assets + "/fonts/" + font, "font");
    EXPECT_TRUE(value_of<bool>(at(build_selfcheck_report(tree.roots()), "fonts_present")));
}

TEST(SelfcheckOutput, FileReplacesSymlinkAndExistingFileAndPrintsTheSameJson) {
    Tree tree;
    const QString target = tree.root + "/target.txt";
    const QString out = tree.root + "/report.json";
    put(target, "keep me");
    // Makes report.json a link to target.txt. Writing through the link would overwrite "keep me",
    // so the run has to replace the link itself.
    ASSERT_TRUE(QFile::link(target, out));
    EXPECT_EQ(run_selfcheck(out, tree.roots()), 0);
    EXPECT_EQ(slurp(target), "keep me");
    EXPECT_FALSE(QFileInfo(out).isSymLink());
    const QByteArray file = slurp(out);
    EXPECT_TRUE(file.startsWith("{\r\n  \"frozen\": false,\r\n"));
    EXPECT_TRUE(file.endsWith("\r\n}"));
    // The cast matters where char is signed: a byte such as 0xc3 would be negative there and pass
    // the comparison.
    for (char c : file) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "non-ASCII byte";
    EXPECT_TRUE(file.contains("j\\u00fcrgen"));
    // A second run replaces the file instead of appending.
    EXPECT_EQ(run_selfcheck(out, tree.roots()), 0);
    EXPECT_EQ(slurp(out), file);
    // Hidden files are listed too, so a temporary file left behind under a dotted name would be
    // found.
    EXPECT_EQ(QDir(tree.root).entryList(QDir::Files | QDir::Hidden).filter(".tmp").size(), 0);
}

// Runs run_selfcheck in a child whose standard output is set up by `prepare`;
// answers the child's exit status and what it printed through `printed`.
int selfcheck_in_child(const QString& out, const SelfcheckRoots& roots, const std::function<void()>& prepare) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The set-up touches only the child's descriptors. The child leaves through _exit, which
        // runs no destructors, so it cannot delete the temporary tree that the parent still uses.
        prepare();
        ::_exit(run_selfcheck(out, roots));
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    // Death by signal is mapped above the normal codes: SIGPIPE, number 13, would give 141 and
    // could not pass for 0 or 1.
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

TEST(SelfcheckOutput, ClosedOrBrokenStandardOutputKeepsTheExitCodeAndTheFile) {
    Tree tree;
    const QString out = tree.root + "/report.json";
    SelfcheckRoots healthy = tree.roots();
    SelfcheckRoots sick = tree.roots();
    sick.version = "dev";
    struct Row {
        const char* name;
        std::function<void()> prepare;
    };
    int broken[2];
    ASSERT_EQ(::pipe(broken), 0);
    ::close(broken[0]);  // no reader: every write fails with EPIPE
    // With descriptors 0 to 2 closed, files opened next take those numbers, so the report file
    // itself may land on one of them. The last row restores the default SIGPIPE action, under
    // which a write to the broken pipe kills the process unless run_selfcheck deals with it.
    const Row rows[] = {
        {"closed", [] { ::close(STDOUT_FILENO); }},
        {"all closed", [] { ::close(0); ::close(1); ::close(2); }},
        {"broken pipe", [&] { ::signal(SIGPIPE, SIG_DFL); ::dup2(broken[1], STDOUT_FILENO); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removes the previous row's report, so the content read below must come from this run.
        QFile::remove(out);
        EXPECT_EQ(selfcheck_in_child(out, healthy, row.prepare), 0);
        const QByteArray file = slurp(out);
        EXPECT_TRUE(file.startsWith("{\r\n")) << file.left(40).toStdString();
        EXPECT_TRUE(file.endsWith("\r\n}"));
        EXPECT_EQ(selfcheck_in_child(out, sick, row.prepare), 1);
    }
    ::close(broken[1]);
}

TEST(SelfcheckOutput, UnwritablePathReportsOnStandardOutputOnly) {
    Tree tree;
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    // The "missing" folder is never created, so the report file cannot be opened for writing.
    const QString out = tree.root + "/missing/report.json";
    const int rc = selfcheck_in_child(out, tree.roots(), [&] {
        ::dup2(pipefd[1], STDOUT_FILENO);
        ::close(pipefd[0]);
    });
    ::close(pipefd[1]);
    QByteArray printed;
    char buf[4096];
    // Reading ends only when no write end is open, hence the parent closes its own first. The
    // child has already exited by now, so its whole output must fit in the pipe's buffer.
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) printed.append(buf, n);
    ::close(pipefd[0]);
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(QFileInfo::exists(out));
    // The 15 is the length of "write_error": with its quotes, colon and space. Rebuilding the tail
    // from the text after it proves that write_error comes directly after "ok", which stays true.
    EXPECT_TRUE(printed.endsWith("  \"ok\": true,\n  \"write_error\": " + printed.mid(printed.lastIndexOf("\"write_error\": ") + 15)));
    EXPECT_TRUE(printed.contains("\"write_error\": \"OSError: "));
    EXPECT_TRUE(printed.endsWith("\"\n}\n"));
    // Standard output uses plain newlines, whereas the report file uses CRLF.
    EXPECT_FALSE(printed.contains('\r'));
}

}  // namespace
}  // namespace kestrovan
