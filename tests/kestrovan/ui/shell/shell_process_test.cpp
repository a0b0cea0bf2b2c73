// The shell in processes of its own: screens from an offscreen layout file,
// the application's event guard, and a close while a worker never ends.
#include <algorithm>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "kestrovan/slot_guard.h"

namespace kestrovan::ui {
namespace {

const QString PROBE = QStringLiteral(KESTROVAN_BUILD_DIR "/kestrovan_shell_probe");

struct ProbeResult {
    int exit_code = -1;
    QHash<QString, QString> values;
    QString err;
};

ProbeResult probe(const QStringList& args, const QHash<QString, QString>& env, int timeout_ms = 20000) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (auto it = env.begin(); it != env.end(); ++it) e.insert(it.key(), it.value());
    p.setProcessEnvironment(e);
    p.start(PROBE, args);
    EXPECT_TRUE(p.waitForFinished(timeout_ms)) << args.join(' ').toStdString();
    ProbeResult r;
    r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromUtf8(p.readAllStandardError());
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        r.values.insert(line.section('=', 0, 0), line.section('=', 1));
    return r;
}

QRect rect_of(const QString& text) {
    const QStringList p = text.split(',');
    return QRect(p.value(0).toInt(), p.value(1).toInt(), p.value(2).toInt(), p.value(3).toInt());
}

// An offscreen platform whose screens are `screens` (x, y, w, h each).
QString layout_file(const QTemporaryDir& dir, const QString& name, const QList<QRect>& screens) {
    QString json = "{\"screens\": [";
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const QRect& s = screens[i];
        json += QString("%1{\"name\": \"s%2\", \"x\": %3, \"y\": %4, \"width\": %5, \"height\": %6, "
                        "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}")
                    .arg(i ? ", " : "").arg(i).arg(s.x()).arg(s.y()).arg(s.width()).arg(s.height());
    }
    json += "]}";
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(json.toUtf8());
    return "offscreen:configfile=" + path;
}

TEST(ShellProcess, GeometryRoundTripsAndComesBackOntoTheScreens) {
    QTemporaryDir dir;
    const QString two = layout_file(dir, "two.json", {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)});
    const QString one = layout_file(dir, "one.json", {QRect(0, 0, 1920, 1080)});
    const QString db = dir.filePath("kestrovan.db");

    // Saved on the second screen, restored there unchanged.
    ProbeResult saved = probe({"geometry", "save", db, "2300,150,1400,700"}, {{"QT_QPA_PLATFORM", two}});
    ASSERT_EQ(saved.exit_code, 0) << saved.err.toStdString();
    ProbeResult again = probe({"geometry", "restore", db}, {{"QT_QPA_PLATFORM", two}});
    ASSERT_EQ(again.exit_code, 0) << again.err.toStdString();
    EXPECT_EQ(again.values["frame"], saved.values["frame"]);
    EXPECT_EQ(again.values["size"], "1400,700");

    // The second screen is gone: the window comes fully onto the first.
    ProbeResult vanished = probe({"geometry", "restore", db}, {{"QT_QPA_PLATFORM", one}});
    ASSERT_EQ(vanished.exit_code, 0) << vanished.err.toStdString();
    EXPECT_TRUE(rect_of(vanished.values["avail"]).contains(rect_of(vanished.values["frame"])))
        << vanished.values["frame"].toStdString();
    EXPECT_EQ(vanished.values["size"], "1400,700");

    // A whole-screen size shrinks by the 2 px frame margins and keeps the frame inside.
    QFile::remove(db);
    ASSERT_EQ(probe({"geometry", "save", db, "0,0,1920,1080"}, {{"QT_QPA_PLATFORM", one}}).exit_code, 0);
    ProbeResult whole = probe({"geometry", "restore", db}, {{"QT_QPA_PLATFORM", one}});
    ASSERT_EQ(whole.exit_code, 0) << whole.err.toStdString();
    EXPECT_EQ(rect_of(whole.values["frame"]), QRect(0, 0, 1920, 1080)) << whole.values["frame"].toStdString();
    EXPECT_EQ(whole.values["size"], "1916,1076");
}

// Screens smaller than the minimum size, on the first launch and every one
// after: the window fits the available area, its frame wholly on it.
TEST(ShellProcess, SmallScreensHoldTheWholeWindowFromTheSecondLaunchOn) {
    for (const QRect& screen : {QRect(0, 0, 1093, 582), QRect(0, 0, 1280, 688), QRect(0, 0, 1366, 728)}) {
        SCOPED_TRACE(screen.width());
        QTemporaryDir dir;
        const QString platform = layout_file(dir, "small.json", {screen});
        const QString db = dir.filePath("kestrovan.db");
        for (const char* launch : {"first", "second", "third"}) {
            SCOPED_TRACE(launch);
            ProbeResult r = probe({"geometry", "restore", db}, {{"QT_QPA_PLATFORM", platform}});
            ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
            const QRect avail = rect_of(r.values["avail"]);
            const QRect frame = rect_of(r.values["frame"]);
            EXPECT_TRUE(avail.contains(frame)) << r.values["frame"].toStdString();
            const QStringList minimum = r.values["minimum"].split(',');
            EXPECT_EQ(minimum.value(0).toInt(), std::min(1366, avail.width() - 4)) << r.values["minimum"].toStdString();
            EXPECT_EQ(minimum.value(1).toInt(), std::min(660, avail.height() - 4)) << r.values["minimum"].toStdString();
        }
    }
}

TEST(ShellProcess, ApplicationSurvivesAThrowingEventHandler) {
    ProbeResult r = probe({"notify"}, {{"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_EQ(r.values["survived"], "1");
    EXPECT_EQ(r.values["handled"], "0");
    EXPECT_TRUE(r.err.contains("Unhandled error in event handler: handler failed")) << r.err.toStdString();
}

TEST(ShellProcess, OneReportPerDistinctHandlerFailureAndAFewInAll) {
    ProbeResult r = probe({"notify-flood"}, {{"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_EQ(r.values["same"], "1");
    EXPECT_EQ(r.values["other_type"], "2");
    EXPECT_EQ(r.values["total"], QString::number(MAX_FAILURE_REPORTS));
}

TEST(ShellProcess, WorkerIgnoringCancelStillEndsTheProgramCleanly) {
    QTemporaryDir dir;
    ProbeResult r = probe({"stuck-worker"}, {{"QT_QPA_PLATFORM", "offscreen"},
                                             {"LOCALAPPDATA", dir.path()},
                                             {"XDG_RUNTIME_DIR", dir.path()}});
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_EQ(r.values["rc"], "0");
    EXPECT_EQ(r.values["worker_running"], "1");
    // One wait of 5 s for the worker, and the close took it; how much longer the
    // rest of the close took depends on the machine's load, so only a second
    // wait's worth is ruled out.
    EXPECT_EQ(r.values["waits"], "5000");
    const int close_ms = r.values["close_ms"].toInt();
    EXPECT_GE(close_ms, 4900);
    EXPECT_LT(close_ms, 9000);
    EXPECT_FALSE(r.err.contains("Destroyed while thread")) << r.err.toStdString();
}

}  // namespace
}  // namespace kestrovan::ui
