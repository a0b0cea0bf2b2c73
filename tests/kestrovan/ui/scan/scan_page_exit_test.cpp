// The program's end while the scan page's worker ignores its cancel: the
// close wait gives up, the page is destroyed under the running worker, and
// the process leaves with exit code 0. Runs the shell probe in a network
// namespace of its own.
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrovan::ui {
namespace {

TEST(ScanPageExit, AWorkerIgnoringCancelNeitherAbortsNorHangsTheExit) {
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    QProcess check;
    check.start(unshare, {"-n", "--", "true"});
    if (unshare.isEmpty() || !check.waitForFinished(5000) || check.exitCode() != 0)
        GTEST_SKIP() << "no private network namespace here";
    QTemporaryDir dir;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LOCALAPPDATA", dir.path());
    env.insert("XDG_RUNTIME_DIR", dir.path());
    p.setProcessEnvironment(env);
    p.start(unshare, {"-n", "--", QStringLiteral(KESTROVAN_BUILD_DIR "/kestrovan_shell_probe"), "scan-page-stuck"});
    ASSERT_TRUE(p.waitForFinished(20000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QHash<QString, QString> values;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        values.insert(line.section('=', 0, 0), line.section('=', 1));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    EXPECT_EQ(values["rc"], "0");
    EXPECT_EQ(values["worker_running"], "1");  // left to the process's end
    EXPECT_LT(values["destroy_ms"].toInt(), 1000);
    EXPECT_GE(values["close_ms"].toInt(), 200);
    EXPECT_LT(values["exit_ms"].toInt(), 5000);
    EXPECT_TRUE(err.contains("Scan worker still running 200 ms after close-cancel")) << err.toStdString();
    EXPECT_FALSE(err.contains("Destroyed while thread")) << err.toStdString();
}

}  // namespace
}  // namespace kestrovan::ui
