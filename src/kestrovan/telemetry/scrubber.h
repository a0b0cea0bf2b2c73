// Keeps crash reports to code locations of our own package and the error's
// type name: package-relative paths, and MAC- and IP-shaped text redacted as
// "<mac>" and "<ip>".
//
// Pure functions; any thread (each thread compiles its own patterns once).
#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "kestrovan/telemetry/json.h"

namespace kestrovan::telemetry {

// One frame of a trace: the source path (possibly empty), the line (absent
// when unknown) and the bare function name.
struct StackFrame {
    QString filename;
    std::optional<int> lineno;
    QString name;
};
// Frames from the outermost call to the innermost.
using Traceback = std::vector<StackFrame>;

// MACs to "<mac>", then IPv6 and IPv4 shapes to "<ip>".
QString scrub_text(const QString& value);
// The path after the last "kestrovan" component joined with "/", else its last component.
QString _relativize(const QString& filename);
// "path:line name" per frame, scrubbed; "?" for an empty path, "None" for no line.
QStringList scrub_stack(const std::vector<StackFrame>& frames);
// The report's stack lines; empty without a trace.
QStringList stack_frames(const std::optional<Traceback>& tb);
// A copy with every text value at any depth scrubbed; keys are kept.
JsonValue scrub_report(const JsonValue& report);

}  // namespace kestrovan::telemetry
