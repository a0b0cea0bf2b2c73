/*
 * Checks where the program looks for user data and for the files shipped beside its executable.
 * The user folder is derived from environment variables on each call, so the tests change them
 * through scoped guards that restore the old values. The bundled folders must depend on the
 * executable's location alone, and neither on the working directory nor on an application object.
 */
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "kestrovan/config.h"
#include "kestrovan/paths.h"
#include "kestrovan/version.h"
#include "support/scoped_env.h"

using kestrovan::bundled_data_dir;
using kestrovan::user_data_dir;

namespace {

using kestrovan::test::ScopedEnv;

TEST(UserDataDir, EnvironmentCases) {
    // The order is LOCALAPPDATA, then XDG_DATA_HOME, then HOME with .local/share. A null pointer
    // unsets the variable, and an empty value is treated the same way. A relative path is accepted
    // from LOCALAPPDATA but ignored in XDG_DATA_HOME.
    struct Case {
        const char* name;
        const char* localappdata;
        const char* xdg;
        const char* home;
        const char* app;
        const char* expected;
    } cases[] = {
        {"LOCALAPPDATA wins", "/srv/LocalData", "/xdg", "/home/tech", "Kestrovan", "/srv/LocalData/Kestrovan"},
        {"LOCALAPPDATA used unchanged", "relative/base", nullptr, "/home/tech", "Kestrovan", "relative/base/Kestrovan"},
        {"trailing separator", "/srv/LocalData/", nullptr, "/home/tech", "Kestrovan", "/srv/LocalData/Kestrovan"},
        {"empty LOCALAPPDATA is missing", "", "/xdg/data", "/home/tech", "Kestrovan", "/xdg/data/Kestrovan"},
        {"XDG_DATA_HOME", nullptr, "/xdg/data", "/home/tech", "Kestrovan", "/xdg/data/Kestrovan"},
        {"relative XDG_DATA_HOME ignored", nullptr, "xdg/data", "/home/tech", "Kestrovan",
         "/home/tech/.local/share/Kestrovan"},
        {"empty XDG_DATA_HOME ignored", nullptr, "", "/home/tech", "Kestrovan", "/home/tech/.local/share/Kestrovan"},
        {"home fallback", nullptr, nullptr, "/home/tech", "Kestrovan", "/home/tech/.local/share/Kestrovan"},
        {"other app name", "/srv/LocalData", nullptr, "/home/tech", "OtherApp", "/srv/LocalData/OtherApp"},
    };
    for (const auto& c : cases) {
        // The guards last for one round, so no case sees the variables of the case before it.
        ScopedEnv a("LOCALAPPDATA", c.localappdata), x("XDG_DATA_HOME", c.xdg), h("HOME", c.home);
        EXPECT_EQ(user_data_dir(QString::fromLatin1(c.app)), QString::fromLatin1(c.expected)) << c.name;
    }
}

TEST(UserDataDir, DefaultNameFollowsEnvironmentChangesAndCreatesNothing) {
    QTemporaryDir dir;
    {
        // The same call is made under two environments in turn, which would expose a result cached
        // from the first.
        ScopedEnv a("LOCALAPPDATA", dir.filePath("one").toLocal8Bit().constData());
        EXPECT_EQ(user_data_dir(), dir.filePath("one/Kestrovan"));
    }
    {
        ScopedEnv a("LOCALAPPDATA", nullptr), x("XDG_DATA_HOME", nullptr),
            h("HOME", dir.path().toLocal8Bit().constData());
        EXPECT_EQ(user_data_dir(), dir.path() + "/.local/share/Kestrovan");
    }
    // Asking for the path must not create the folder; hidden entries are listed because .local
    // would be one.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
    for (const QString& p : {user_data_dir(), user_data_dir("X")})
        EXPECT_FALSE(p.contains("AppData")) << p.toStdString();
}

TEST(UserDataDir, NoHomeVariableUsesThePasswordDatabase) {
    ScopedEnv a("LOCALAPPDATA", nullptr), x("XDG_DATA_HOME", nullptr), h("HOME", nullptr);
    const QString dir = user_data_dir();
    // The home folder depends on the account running the test, so only the absolute start and the
    // fixed ending are checked.
    EXPECT_TRUE(dir.startsWith('/')) << dir.toStdString();
    EXPECT_TRUE(dir.endsWith("/.local/share/Kestrovan")) << dir.toStdString();
}

TEST(BundledDataDir, BesideTheExecutableWhateverTheWorkingDirectory) {
    // Has to run in a program that creates no QCoreApplication; otherwise this stops the test.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);  // found without an application object
    char exe[4096];
    // readlink does not terminate the string, so one byte is held back for the zero written below.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    const QString folder = QFileInfo(QString::fromLocal8Bit(exe)).absolutePath();
    const QString cwd = QDir::currentPath();
    QTemporaryDir elsewhere;
    // The second round runs from an unrelated folder, where a path built from the working
    // directory would come out differently.
    for (const QString& working : {cwd, elsewhere.path()}) {
        ASSERT_TRUE(QDir::setCurrent(working));
        // This path ends with a slash, while the folders below it do not.
        EXPECT_EQ(kestrovan::executable_dir(), folder + "/");
        EXPECT_EQ(bundled_data_dir(), folder + "/data");
        EXPECT_EQ(kestrovan::ui_assets_dir(), folder + "/kestrovan/ui/assets");
    }
    // The working directory is process-wide and must move back before the temporary folder is
    // deleted.
    ASSERT_TRUE(QDir::setCurrent(cwd));
}

TEST(VersionAndBuildConstants, Values) {
    EXPECT_EQ(kestrovan::app_version(), "1.0.2");
    EXPECT_EQ(kestrovan::app_version(), kestrovan::app_version());
    // Checked at compile time, so flipping one of these switches stops the build of this test.
    static_assert(!kestrovan::config::SHOW_PRO_BANNER);
    static_assert(kestrovan::config::TELEMETRY_UPDATE_CHANNEL);
    static_assert(kestrovan::config::TELEMETRY_CRASH_CHANNEL);
    static_assert(kestrovan::config::TELEMETRY_ANALYTICS_CHANNEL);
}

}  // namespace
