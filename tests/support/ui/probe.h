// Runs the test probe (kestrovan_ui_probe) as a child process with a chosen
// environment and reads its "key=value" lines.
#pragma once

#include <map>
#include <vector>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace kestrovan::test {

struct ProbeOutput {
    int exit_code = -1;
    std::map<QString, QString> values;  // last value of each key
    QStringList logs;                   // "LEVEL LOGGER MESSAGE" of each "log=" line
    QString stderr_text;
};

ProbeOutput run_probe(const QStringList& args, const QProcessEnvironment& env);

// Writes a fontconfig configuration that knows only `font_dirs` (none: no
// fonts at all), with its cache under `folder`; returns its path.
QString write_private_fontconfig(const QString& folder, const QStringList& font_dirs);

}  // namespace kestrovan::test
