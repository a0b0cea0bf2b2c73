// Where the program's files live: the writable per-user data folder and the
// read-only shipped data folder. Pure; any thread.
#pragma once

#include <stdexcept>

#include <QString>

namespace kestrovan {

// The per-user data folder of `app_name`; neither created nor probed. Read
// from the environment on every call. On Linux: LOCALAPPDATA when set and not
// empty, else $XDG_DATA_HOME (when absolute) or ~/.local/share, joined with
// `app_name`. Raises std::runtime_error when no home folder can be found.
QString user_data_dir(const QString& app_name = QStringLiteral("Kestrovan"));

// The folder that holds the running executable, with a trailing separator.
// Needs no Qt application object.
QString executable_dir();

// The "data" folder beside the running executable (not tested for existence).
// Needs no Qt application object.
QString bundled_data_dir();

// The interface assets folder beside the running executable:
// <executable folder>/kestrovan/ui/assets (not tested for existence).
QString ui_assets_dir();

// `base` joined with `name` by one separator.
QString join_path(const QString& base, const QString& name);

}  // namespace kestrovan
