// The build-verification mode: checks that an installed build finds what it
// ships beside the executable and writes one JSON report to a file and to
// standard output. Runs on the calling thread, before any application object.
#pragma once

#include <functional>

#include <QString>
#include <QStringList>

#include "kestrovan/telemetry/json.h"

namespace kestrovan {

// The folders and values the checks look at; main passes the installed ones,
// tests a copied tree.
struct SelfcheckRoots {
    QString data_dir;       // the read-only reference data folder
    QString assets_dir;     // the interface assets folder
    QString qss_path;       // the style-sheet template inside assets_dir
    QString qm_dir;         // the compiled translation catalogues
    QStringList languages;  // supported interface language codes
    // Release-version ordering: true when the first version is newer.
    std::function<bool(const QString&, const QString&)> is_newer;
    // The per-user data folder; may raise.
    std::function<QString()> user_data_dir;
    QString version;  // the running build's version text
};

// The reference data files, in the order of their report members.
inline const QStringList SELFCHECK_DATA_FILES = {
    QStringLiteral("protocol_ports.yaml"), QStringLiteral("device_fingerprints.json"),
    QStringLiteral("manuf"), QStringLiteral("manuf.version")};

// Runs every check into a report, "ok" last. Never raises.
telemetry::JsonObject build_selfcheck_report(const SelfcheckRoots& roots);

// Whether the members of `report` describe a healthy build; `languages` are the
// codes every catalogue must load for. Pure.
bool selfcheck_verdict(const telemetry::JsonObject& report, const QStringList& languages);

// Builds the report, replaces `out_path` by it (CR LF lines) and prints it with
// one line break to standard output. A failure to write the file becomes
// "write_error" in the printed copy; a missing or broken standard output is
// ignored. Returns 0 when the build is healthy, else 1.
int run_selfcheck(const QString& out_path, const SelfcheckRoots& roots);

namespace platform {
// Puts /dev/null on every closed standard descriptor and ignores SIGPIPE, so
// neither a report file lands on descriptor 1 nor a closed pipe kills us.
void prepare_standard_streams();
// Writes all of `bytes` to standard output, ignoring every failure.
void write_standard_output(const QByteArray& bytes);
}  // namespace platform

}  // namespace kestrovan
