// Replaces a file's content all at once. Used by the CSV export and the self-check report.
#pragma once

#include <string>

#include <QByteArray>

namespace kestrovan::platform {

// Writes `bytes` to a new temporary file beside `path`, flushes it to disk and
// renames it over `path`, then flushes the folder so the new name is on disk
// too. On any failure before the rename the temporary file is removed, `path`
// is left as it was; any failure raises std::filesystem::filesystem_error.
void write_file_replacing(const std::string& path, const QByteArray& bytes);

}  // namespace kestrovan::platform
