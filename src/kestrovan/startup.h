// Start-up pieces that need no interface: the choice between the self-check
// and the interactive program, the exit request that unwinds start-up, and the
// guarded opening of the profile stores with its prompts behind an interface;
// and the launch-at-logon entry (the per-user Run value on Windows, an XDG
// autostart file on Linux).
//
// Threads: the main thread, before the event loop runs; launch at logon on the
// GUI thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

#include "kestrovan/storage/db.h"
#include "kestrovan/storage/label_store.h"
#include "kestrovan/storage/settings_store.h"
#include "kestrovan/storage/site_store.h"

namespace kestrovan {

// How this process runs, from the arguments after the program name.
struct LaunchMode {
    bool selfcheck = false;
    QString out_path;  // the report path in self-check mode
};

inline const QString SELFCHECK_OPTION = QStringLiteral("--selfcheck");
inline const QString SELFCHECK_DEFAULT_PATH = QStringLiteral("selfcheck.json");

// Self-check when an argument is exactly "--selfcheck"; the path is the
// argument after its first occurrence, verbatim, or "selfcheck.json" when it
// is the last one. Nothing else is read.
LaunchMode choose_mode(const QStringList& args);

// Ends start-up with an exit code; only the start-up runner catches it.
struct ExitRequest {
    int code;
};

// The three profile stores, all on the one profile database.
struct ProfileStores {
    std::shared_ptr<storage::SettingsStore> settings;
    std::shared_ptr<storage::LabelStore> labels;
    std::shared_ptr<storage::SiteStore> sites;
};

// The message boxes of the guard. `db_path` is the failing database file; the
// boxes show its folder.
class ProfilePrompts {
public:
    virtual ~ProfilePrompts() = default;
    // "reset" or "quit".
    virtual QString prompt_corrupt_db(const QString& db_path) = 0;
    // `writable` false: the folder cannot be written; true: the reset failed.
    virtual void prompt_unrecoverable(const QString& db_path, bool writable) = 0;
    // Another program holds the file locked.
    virtual void prompt_in_use(const QString& db_path) = 0;
    // The file itself cannot be used (`fault` is not FileFault::None), or it
    // could not be opened in a folder that can be written (FileFault::None).
    virtual void prompt_file_unusable(const QString& db_path, storage::FileFault fault) = 0;
};

// Opens settings, labels and sites on the default file, in that order. Raises
// the StoreUnavailableError of the first that fails; those opened before it are
// closed by then.
ProfileStores _open_profile_stores_once();

using OpenProfileStores = std::function<ProfileStores()>;

// The stores, or ExitRequest: 1 when the file is in use, is not a regular
// file or may not be read and written, lies in a folder that cannot be
// written, cannot be opened for another reason than damage, or its reset
// failed; 0 when the user declined the reset. Only a damaged file in a
// writable folder is offered the reset, and the open is tried at most twice.
ProfileStores _open_profile_stores(ProfilePrompts& prompts,
                                   const OpenProfileStores& open_once = _open_profile_stores_once);

// The damaged-data prompt for a file found damaged after it opened, every
// connection to it closed by the caller: the stores of a second open after
// the reset, or ExitRequest as the guard above (0 declined, 1 reset failed).
ProfileStores _recover_damaged_profile(ProfilePrompts& prompts, const QString& db_path,
                                       const OpenProfileStores& open_once = _open_profile_stores_once);

// The folder shown in the prompts: the database's parent as a full path.
QString data_folder_of(const QString& db_path);

// Launch at logon. The entry's name; on Linux it must match [A-Za-z0-9._-]+
// without a leading dot, else ValueError.
inline const QString LAUNCH_VALUE_NAME = QStringLiteral("Kestrovan");

struct LaunchOptions {
    std::optional<QString> command{};  // replaces the default when non-empty
    QString value_name = LAUNCH_VALUE_NAME;
};

// Adds or replaces (enabled) or removes the entry; removing a missing one is
// no error. The operating system's refusal raises std::system_error; on Linux
// a control character in the command raises ValueError before anything is
// written.
void set_launch_at_startup(bool enabled, const LaunchOptions& options = {});
// Whether the entry exists.
bool is_launch_at_startup(const QString& value_name = LAUNCH_VALUE_NAME);
// The default command: the running executable, quoted as one token.
QString _launch_command();
// Linux: `path` as one argument of a Desktop Entry Exec value, ready to write
// into the file (quoted, string-escaped, % doubled). ValueError on a control
// character.
QString _desktop_exec_quote(const QString& path);

}  // namespace kestrovan
