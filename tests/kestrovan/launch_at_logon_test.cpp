/*
 * Exercises the autostart entry that launches the program at logon, and the quoting of its Exec
 * line. Each test points XDG_CONFIG_HOME or HOME at a temporary folder before calling
 * set_launch_at_startup, so the real user's autostart folder is left alone. Results are compared
 * with the exact bytes on disk, and the last test passes the written entry to GLib's launcher to
 * check that the quoting survives a real reader.
 */
#include <filesystem>
#include <system_error>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "kestrovan/errors.h"
#include "kestrovan/startup.h"
#include "support/scoped_env.h"

namespace kestrovan {
namespace {

// A file that can't be opened gives an empty array, so a missing entry shows up as a failed
// comparison against the expected text.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The complete file content, so an extra, missing or reordered key fails the comparison too.
QByteArray expected_entry(const QString& exec) {
    return QStringLiteral(
               "[Desktop Entry]\nType=Application\nName=Kestrovan\nExec=%1\nTerminal=false\n"
               "X-GNOME-Autostart-enabled=true\n")
        .arg(exec)
        .toUtf8();
}

class LaunchAtLogon : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Must be declared after dir: its initialiser needs the folder's path, and destruction in
    // reverse order restores the variable before the folder is deleted.
    test::ScopedEnv xdg{"XDG_CONFIG_HOME", dir.path().toStdString()};
    QString autostart() const { return dir.path() + "/autostart"; }
    QString entry() const { return autostart() + "/Kestrovan.desktop"; }
};

TEST_F(LaunchAtLogon, EnableWritesOneExactFileDisableRemovesOnlyOurs) {
    EXPECT_FALSE(is_launch_at_startup());
    set_launch_at_startup(false);  // nothing there: no error
    // Disabling must not create the autostart folder as a side effect.
    EXPECT_FALSE(QFileInfo::exists(autostart()));

    set_launch_at_startup(true);
    // Enabling twice must leave one identical entry, with no second or temporary file; the listing
    // below includes hidden files to catch one.
    set_launch_at_startup(true);
    EXPECT_TRUE(is_launch_at_startup());
    EXPECT_EQ(QDir(autostart()).entryList(QDir::Files | QDir::Hidden), QStringList{"Kestrovan.desktop"});
    // The default command is the running binary itself. The link is resolved to the real path,
    // since the entry must not name /proc/self/exe.
    const QString exe = QFileInfo("/proc/self/exe").canonicalFilePath();
    EXPECT_EQ(read_all(entry()), expected_entry(_desktop_exec_quote(exe)));

    // Stands for another program's entry, which has to survive when ours is removed.
    QFile other(autostart() + "/other.desktop");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("x");
    other.close();
    set_launch_at_startup(false);
    EXPECT_FALSE(is_launch_at_startup());
    EXPECT_FALSE(QFileInfo::exists(entry()));
    EXPECT_TRUE(QFileInfo::exists(other.fileName()));
    set_launch_at_startup(false);
}

TEST_F(LaunchAtLogon, CommandAndValueNameOptions) {
    set_launch_at_startup(true, {.command = QString("/opt/k/run --x"), .value_name = "k.alt-1_x"});
    EXPECT_EQ(read_all(autostart() + "/k.alt-1_x.desktop"), expected_entry("/opt/k/run --x"));
    EXPECT_TRUE(is_launch_at_startup("k.alt-1_x"));
    // Each value name is its own entry, so enabling "k.alt-1_x" leaves the default name off.
    EXPECT_FALSE(is_launch_at_startup());

    // An empty command means the default one.
    set_launch_at_startup(true, {.command = QString()});
    EXPECT_EQ(read_all(entry()), expected_entry(_launch_command()));

    // The value name becomes the file name, so path separators, a leading dot, spaces, non-ASCII
    // letters and the empty name are refused. Disabling and querying apply the same rule as
    // enabling; otherwise "../x" could reach a file outside the folder.
    for (const QString name : {"", ".hidden", "a/b", "../x", "a b", "é"}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_THROW(set_launch_at_startup(true, {.value_name = name}), ValueError);
        EXPECT_THROW(set_launch_at_startup(false, {.value_name = name}), ValueError);
        EXPECT_THROW(is_launch_at_startup(name), ValueError);
    }
    // A line break in the command would add a second Exec key to the entry, so it is refused and
    // no file is left behind.
    EXPECT_THROW(set_launch_at_startup(true, {.command = QString("/bin/a\nExec=/bin/b"), .value_name = "nl"}),
                 ValueError);
    EXPECT_FALSE(QFileInfo::exists(autostart() + "/nl.desktop"));
}

TEST_F(LaunchAtLogon, AutostartThatIsAFileGivesSystemErrorAndWritesNothing) {
    // A plain file takes the place of the autostart folder, so the entry can be neither created
    // nor looked up below it.
    QFile blocker(autostart());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("not a folder");
    blocker.close();
    EXPECT_THROW(set_launch_at_startup(true), std::system_error);
    EXPECT_THROW(set_launch_at_startup(false), std::system_error);
    // The failed calls must neither replace the blocking file nor leave anything beside it.
    EXPECT_EQ(read_all(autostart()), QByteArray("not a folder"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{"autostart"});
}

TEST(LaunchAtLogonConfig, RelativeOrEmptyXdgConfigHomeFallsBackToHomeConfig) {
    QTemporaryDir home;
    const test::ScopedEnv h("HOME", home.path().toStdString());
    // The null pointer stands for an unset variable; the cast is needed because the list elements
    // must share one type.
    for (const char* xdg : {"relative/config", "", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(xdg ? xdg : "(unset)");
        const test::ScopedEnv x("XDG_CONFIG_HOME", xdg);
        set_launch_at_startup(true, {.command = QString("/bin/true")});
        EXPECT_TRUE(QFileInfo::exists(home.path() + "/.config/autostart/Kestrovan.desktop"));
        // A relative value must be ignored, not resolved against the working directory.
        EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("relative")));
        set_launch_at_startup(false);
        EXPECT_FALSE(QFileInfo::exists(home.path() + "/.config/autostart/Kestrovan.desktop"));
    }
}

TEST(DesktopExecQuote, QuotesEscapesAndDoublesPercent) {
    // Two layers of escaping add up. Exec quoting puts a backslash before a double quote,
    // backtick, dollar or backslash, then the entry's string format doubles every backslash: "$"
    // becomes "\$" and then "\\$", and a single backslash ends up as four. A percent sign is
    // doubled so that it isn't read as a field code.
    const struct {
        QString path;
        QString exec;
    } rows[] = {
        {"/opt/kestrovan/run", R"("/opt/kestrovan/run")"},
        {"/opt/my apps/run", R"("/opt/my apps/run")"},
        {R"(/a"b)", R"("/a\\"b")"},
        {"/a'b", R"("/a'b")"},
        {"/a$HOME", R"("/a\\$HOME")"},
        {"/a`id`", R"("/a\\`id\\`")"},
        {R"(/a\b)", R"("/a\\\\b")"},
        {"/100%/run %f", R"("/100%%/run %%f")"},
        {"/é/ü", R"("/é/ü")"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.path.toStdString());
        EXPECT_EQ(_desktop_exec_quote(r.path), r.exec);
    }
    // Control characters are refused, not escaped.
    for (const QString& bad : {QString("/a\nb"), QString("/a\tb"), QString("/a\rb"), QString("/a") + QChar(0x7f)}) {
        EXPECT_THROW(_desktop_exec_quote(bad), ValueError);
    }
}

// GLib's own launcher reads the written entry and starts a stub that records
// the path it was started as.
TEST(DesktopExecQuote, RoundTripThroughGioLaunch) {
    const QString gio = QStandardPaths::findExecutable("gio");
    if (gio.isEmpty()) GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
    QTemporaryDir dir;
    const test::ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().toStdString());
    const QString out = dir.path() + "/started";
    // Each folder name holds a character that the quoting must carry through, and the last one
    // combines them.
    for (const QString& name : {QString("my apps"), QString(R"(q"uote)"), QString("it's"), QString("d$HOME"),
                               QString(R"(back\slash)"), QString("tick`id`"), QString(R"(all "$`\' of it)")}) {
        SCOPED_TRACE(name.toStdString());
        const QString folder = dir.path() + "/" + name;
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString stub = folder + "/run";
        QFile f(stub);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The stub writes to a temporary name and renames it, because the wait below only checks
        // that the file exists and could otherwise read it half written.
        f.write("#!/bin/sh\nprintf '%s' \"$0\" > \"$KESTROVAN_STUB_OUT.tmp\" && mv \"$KESTROVAN_STUB_OUT.tmp\" "
                "\"$KESTROVAN_STUB_OUT\"\n");
        f.close();
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The previous round's record would end the wait at once and be compared with the wrong
        // path.
        QFile::remove(out);

        set_launch_at_startup(true, {.command = _desktop_exec_quote(stub)});
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KESTROVAN_STUB_OUT", out);
        p.setProcessEnvironment(env);
        p.start(gio, {"launch", dir.path() + "/autostart/Kestrovan.desktop"});
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        // gio may exit before the stub has written its record, so its exit code alone isn't
        // enough. After ten seconds the loop gives up, and the comparison fails on an empty
        // string.
        const QDeadlineTimer deadline(10000);
        while (!QFileInfo::exists(out) && !deadline.hasExpired()) QThread::msleep(5);
        EXPECT_EQ(QString::fromUtf8(read_all(out)), stub);
    }
}

}  // namespace
}  // namespace kestrovan
