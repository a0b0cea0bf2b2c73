/*
 * Starts the probe with the caller's environment, waits for it to end and sorts its output lines
 * into a ProbeOutput. A separate helper writes a font configuration whose cache lies in a folder
 * of the caller's choice.
 */
#include "support/ui/probe.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace kestrovan::test {

ProbeOutput run_probe(const QStringList& args, const QProcessEnvironment& env) {
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(KESTROVAN_UI_PROBE), args);
    ProbeOutput out;
    // Also false when the child could not be started, so that case gives the same text as 30
    // seconds without an end; exit_code keeps its initial -1 in both.
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished();
        out.stderr_text = QStringLiteral("probe did not finish");
        return out;
    }
    // A crashed child counts as -1, whatever code the system gave.
    out.exit_code = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    out.stderr_text = QString::fromUtf8(child.readAllStandardError());
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // Only the first '=' splits: "log=0 a x=y" gives the key "log" and the text "0 a x=y".
        // Lines without one, such as the empty piece after the last newline, are skipped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString key = line.left(eq);
        if (key == QLatin1String("log")) out.logs << line.mid(eq + 1);
        else out.values[key] = line.mid(eq + 1);
    }
    return out;
}

QString write_private_fontconfig(const QString& folder, const QStringList& font_dirs) {
    QDir().mkpath(folder + QStringLiteral("/cache"));
    QString conf = QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n");
    for (const QString& dir : font_dirs) conf += QStringLiteral("  <dir>") + dir + QStringLiteral("</dir>\n");
    conf += QStringLiteral("  <cachedir>") + folder + QStringLiteral("/cache</cachedir>\n</fontconfig>\n");
    const QString path = folder + QStringLiteral("/fonts.conf");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(conf.toUtf8());
    return path;
}

}  // namespace kestrovan::test
