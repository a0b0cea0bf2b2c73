/*
 * Chooses the launch mode from the arguments and opens the profile stores, turning a failed open
 * into one prompt that fits its cause and then an ExitRequest. Damage is the exception: it leads
 * on to the reset and a second open.
 */
#include "kestrovan/startup.h"

#include <system_error>

#include <QDir>
#include <QFileInfo>

#include "kestrovan/storage/db.h"

namespace kestrovan {

LaunchMode choose_mode(const QStringList& args) {
    const qsizetype at = args.indexOf(SELFCHECK_OPTION);
    if (at < 0) return {};
    return {true, at + 1 < args.size() ? args.at(at + 1) : SELFCHECK_DEFAULT_PATH};
}

ProfileStores _open_profile_stores_once() {
    auto settings = std::make_shared<storage::SettingsStore>();
    auto labels = std::make_shared<storage::LabelStore>();
    auto sites = std::make_shared<storage::SiteStore>();
    return {std::move(settings), std::move(labels), std::move(sites)};
}

QString data_folder_of(const QString& db_path) {
    return QDir::toNativeSeparators(QFileInfo(db_path).absolutePath());
}

ProfileStores _open_profile_stores(ProfilePrompts& prompts, const OpenProfileStores& open_once) {
    QString path;
    try {
        return open_once();
    } catch (const storage::StoreUnavailableError& e) {
        if (e.in_use()) {
            // Resetting would move a live database away from its owner.
            prompts.prompt_in_use(e.path());
            throw ExitRequest{1};
        }
        // Blame the folder only when it is the cause.
        const storage::FileFault fault = storage::db_file_fault(e.path());
        // This fault is reported before the folder is tested. Other file faults wait until the
        // folder has passed, so an unwritable folder is named as the cause instead of the file.
        if (fault == storage::FileFault::NotRegular) {
            prompts.prompt_file_unusable(e.path(), fault);
            throw ExitRequest{1};
        }
        if (!storage::dir_is_writable(QFileInfo(e.path()).absolutePath())) {
            prompts.prompt_unrecoverable(e.path(), false);
            throw ExitRequest{1};
        }
        if (fault != storage::FileFault::None || !e.damaged()) {
            prompts.prompt_file_unusable(e.path(), fault);
            throw ExitRequest{1};
        }
        // Copied out because the exception ends with this handler, while the recovery runs after
        // it.
        path = e.path();
    }
    // Every connection of the first try is closed by now.
    return _recover_damaged_profile(prompts, path, open_once);
}

ProfileStores _recover_damaged_profile(ProfilePrompts& prompts, const QString& path, const OpenProfileStores& open_once) {
    // Any answer other than "reset" counts as declining.
    if (prompts.prompt_corrupt_db(path) != QStringLiteral("reset")) throw ExitRequest{0};
    try {
        storage::reset_corrupt_db(path);
        // A failure of this second open is not sorted by cause again: even a file now in use ends
        // in the prompt below.
        return open_once();
    } catch (const storage::StoreUnavailableError&) {
    } catch (const std::system_error&) {
    }
    prompts.prompt_unrecoverable(path, true);
    throw ExitRequest{1};
}

}  // namespace kestrovan
