// The settings page: a scrolling column of cards whose controls each write
// their own settings key at once (no save button). Texts are translated when
// the page is built; a new language applies at the next start.
//
// Threads: GUI thread only. The stores are the main window's; the page never
// opens or closes one, and works (storing nothing) without them.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QPointer>
#include <QRunnable>
#include <QString>
#include <QWidget>
#include <QtGlobal>

#include "kestrovan/config.h"
#include "kestrovan/i18n.h"
#include "kestrovan/storage/label_store.h"
#include "kestrovan/storage/settings_store.h"
#include "kestrovan/storage/site_store.h"
#include "kestrovan/telemetry/channels.h"
#include "kestrovan/ui/shared/consent_bus.h"
#include "kestrovan/ui/shared/site_bus.h"
#include "kestrovan/ui/shared/first_reads.h"

class QBoxLayout;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kestrovan::telemetry {
class TelemetryService;
}

namespace kestrovan::ui {

class AppLineEdit;
class ConfirmDialog;
class ToggleSwitch;

// The page's texts, English sources of the "kestrovan" catalogue.
namespace settings_texts {
inline constexpr const char* TITLE = QT_TRANSLATE_NOOP("kestrovan", "Settings");
inline constexpr const char* SUBTITLE = QT_TRANSLATE_NOOP("kestrovan", "Language, scanning, updates and local data.");
inline constexpr const char* LANG_TITLE = QT_TRANSLATE_NOOP("kestrovan", "Language");
inline constexpr const char* RESTART_NOTICE = QT_TRANSLATE_NOOP("kestrovan", "Restart Kestrovan to apply the new language.");
inline constexpr int RESTART_TOAST_MS = 6000;
inline constexpr const char* SCAN_TITLE = QT_TRANSLATE_NOOP("kestrovan", "Scan options");
inline constexpr const char* RANGE_LABEL = QT_TRANSLATE_NOOP("kestrovan", "Subnet range");
inline constexpr const char* TIMEOUT_LABEL = QT_TRANSLATE_NOOP("kestrovan", "Timeout per device (ms)");
inline constexpr const char* PORTS_LABEL = QT_TRANSLATE_NOOP("kestrovan", "Quick port check");
inline constexpr const char* PORTS_SUB =
    QT_TRANSLATE_NOOP("kestrovan", "Probe common ports (HTTP, RTSP, SSH…) during the scan");
inline constexpr const char* STARTUP_TITLE = QT_TRANSLATE_NOOP("kestrovan", "Startup & updates");
inline constexpr const char* LAUNCH_LABEL_WINDOWS =
    QT_TRANSLATE_NOOP("kestrovan", "Launch Kestrovan at Windows startup");
inline constexpr const char* LAUNCH_LABEL_LOGIN = QT_TRANSLATE_NOOP("kestrovan", "Launch Kestrovan when you log in");
// The launch-at-logon row names what this build's switch does.
inline constexpr const char* LAUNCH_LABEL = config::WINDOWS_BUILD ? LAUNCH_LABEL_WINDOWS : LAUNCH_LABEL_LOGIN;
inline constexpr const char* VERSION_LINE = QT_TRANSLATE_NOOP("kestrovan", "Kestrovan Free · %1");
inline constexpr const char* CHECKING = QT_TRANSLATE_NOOP("kestrovan", "Checking…");
inline constexpr const char* UP_TO_DATE = QT_TRANSLATE_NOOP("kestrovan", "You are up to date.");
inline constexpr const char* CHECK_FAILED = QT_TRANSLATE_NOOP("kestrovan", "Couldn't check for updates.");
inline constexpr const char* UPDATES_OFF_HINT =
    QT_TRANSLATE_NOOP("kestrovan", "Update checks are off. Turn them on in Data & privacy to check.");
inline constexpr const char* DATA_TITLE = QT_TRANSLATE_NOOP("kestrovan", "Data");
inline constexpr const char* DB_LABEL = QT_TRANSLATE_NOOP("kestrovan", "Local database");
inline constexpr const char* OPEN_FOLDER = QT_TRANSLATE_NOOP("kestrovan", "Open folder");
inline constexpr const char* CLEAR_DATA = QT_TRANSLATE_NOOP("kestrovan", "Clear data");
inline constexpr const char* DATA_SUB = QT_TRANSLATE_NOOP(
    "kestrovan", "Your scans, labels and sites stay on this PC — nothing about the networks you scan is ever sent.");
inline constexpr const char* CLEAR_TITLE = QT_TRANSLATE_NOOP("kestrovan", "Clear all local data?");
inline constexpr const char* CLEAR_MESSAGE = QT_TRANSLATE_NOOP(
    "kestrovan",
    "This permanently deletes your device labels, sites, and saved scan counts, then starts fresh with one default "
    "site. Your settings are kept. This can't be undone.");
// Stored as it is, in every interface language.
inline constexpr const char* DEFAULT_SITE_NAME = "Default site";
inline constexpr const char* TEL_UPDATE_SUB =
    QT_TRANSLATE_NOOP("kestrovan", "Check %1 for a newer version — app version and OS only, no identifier.");
inline constexpr const char* TEL_CRASH_SUB = QT_TRANSLATE_NOOP(
    "kestrovan", "Send an anonymous, scrubbed report if Kestrovan crashes — a new random code each time.");
inline constexpr const char* TEL_ANALYTICS_SUB =
    QT_TRANSLATE_NOOP("kestrovan", "Anonymous feature counts — how many scans and exports, never what's in them.");
inline constexpr const char* RESET_DONE = QT_TRANSLATE_NOOP("kestrovan", "New install code generated.");
inline constexpr const char* RESET_NONE = QT_TRANSLATE_NOOP("kestrovan", "Usage statistics are off — no install code yet.");
inline constexpr const char* RESET_FAILED = QT_TRANSLATE_NOOP("kestrovan", "Couldn't reset the install code.");
// Any card's toast when a control's value could not be stored.
inline constexpr const char* SAVE_FAILED = QT_TRANSLATE_NOOP("kestrovan", "Couldn't save this setting.");
inline constexpr const char* CLEAR_FAILED = QT_TRANSLATE_NOOP("kestrovan", "Couldn't clear local data.");
inline constexpr const char* CLEAR_WHILE_SCANNING =
    QT_TRANSLATE_NOOP("kestrovan", "Stop the scan before clearing local data.");
}  // namespace settings_texts

// One language button: native name, code label, language code.
struct LanguageRow {
    QString native;
    QString code;
    QString lang;
};
// The languages of LANGUAGES in their order, code labels in capitals.
const std::vector<LanguageRow>& LANGS();

// The restart notice in `lang`, read from kestrovan_<lang>.qm in `folder`
// through a translator of its own that is never installed; the English
// source when the catalogue or its entry is missing.
QString _restart_notice_in(const QString& lang, const QString& folder = qm_dir());

// The profile database's path under the per-user data folder. Raises
// std::runtime_error when no home folder can be found.
QString _db_path();

// The host named by the update row's sentence: that of the update manifest.
QString _update_domain();

// The carrier of one manual check's result; made on the GUI thread, deleted
// there (deleteLater) after its one emission.
class ManualUpdateCheckSignals final : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void finished(kestrovan::telemetry::UpdateCheckResult result);
};

// One forced update check on a pool thread. Holds the service's shared_ptr, so
// nothing it uses is freed under it; emits `signals->finished` exactly once.
class ManualUpdateCheck final : public QRunnable {
public:
    explicit ManualUpdateCheck(std::shared_ptr<telemetry::TelemetryService> service);
    void run() override;
    ManualUpdateCheckSignals* const signals;

private:
    std::shared_ptr<telemetry::TelemetryService> _service;
};

struct SettingsPageCollaborators {
    std::shared_ptr<storage::SettingsStore> settings_store;
    std::shared_ptr<storage::SiteStore> site_store;
    std::shared_ptr<storage::LabelStore> label_store;
    ConsentBus* consent_bus = nullptr;
    // Told once local data was cleared, so that every screen rereads the stores.
    SiteBus* site_bus = nullptr;
    // Whether a scan is running; the data is not cleared while one does.
    std::function<bool()> scan_running;
};

class SettingsPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsPage)

public:
    using Collaborators = SettingsPageCollaborators;
    explicit SettingsPage(Collaborators collaborators = {}, QWidget* parent = nullptr);

    // Settings wrappers: no store reads as absent (or `default_value`) and
    // writes nothing. Store errors pass to the caller.
    std::optional<QString> _get(const QString& key);
    void _set(const QString& key, const QString& value);
    bool _get_bool(const QString& key, bool default_value);
    void _set_bool(const QString& key, bool value);

    // Scan options.
    void _mark_subnet_dirty();
    void _save_subnet();
    void _save_timeout();
    void _on_ports_toggled(bool on);

    // Data.
    void _open_data_folder();
    void _clear_data();
    void _do_clear_data();

    // Builders; `_card`, `_card_title`, `_card_title_padded` and `_row` show
    // their texts as given.
    QFrame* _header();
    struct Card {
        QFrame* frame;
        QVBoxLayout* layout;
    };
    static Card _card(int top, int bottom);
    static QLabel* _card_title(const QString& text);
    static QFrame* _card_title_padded(const QString& text);
    QFrame* _row(const QString& label, QWidget* control, const QString& sub = QString(), bool last = false);

    // Every control shows its stored value again, since other screens write
    // the same keys; a subnet or time-out edit still open is left as typed.
    void _show_stored();

    // Language.
    QFrame* _language_card();
    void _pick_language(const QString& lang);
    // Names `lang`'s button the selected one and repolishes the buttons.
    void _select_language_button(const QString& lang);
    QPushButton* _lang_button(const QString& native, const QString& code, const QString& lang, bool selected);

    QFrame* _scan_card();
    // Startup & updates. The switch shows the stored flag; the flag is written
    // only after the launch entry was.
    QFrame* _startup_card();
    void _on_launch_toggled(bool on);
    void _on_check_updates_clicked();
    void _on_manual_update_result(const telemetry::UpdateCheckResult& result);
    QFrame* _data_card();

    // Data & privacy; null when not built (no settings store, telemetry inactive).
    QFrame* _data_privacy_card();
    void _on_channel_toggle(const QString& channel, bool on);
    void _sync_tel_toggle(const QString& channel, bool on);
    // The stored values shown again after a refused write.
    QString _stored_subnet();
    QString _stored_timeout();
    void _set_channel(const QString& channel, bool on);
    void _reset_install_id();

    std::shared_ptr<storage::SettingsStore> _settings;
    std::shared_ptr<storage::SiteStore> _site_store;
    std::shared_ptr<storage::LabelStore> _label_store;
    QPointer<ConsentBus> _consent_bus;
    QPointer<SiteBus> _site_bus;
    std::function<bool()> _scan_running;
    // While the page is built a failing read gives the default, said once.
    bool _building = true;
    FirstReads _build_reads;
    ChannelToggles _tel_toggles;
    QPointer<ConfirmDialog> _confirm;
    QPointer<QPushButton> _check_updates_btn;
    QPointer<QWidget> _update_notice;
    bool _subnet_dirty = false;
    QHash<QString, QPushButton*> _lang_buttons;
    AppLineEdit* _range_input = nullptr;
    AppLineEdit* _timeout_input = nullptr;
    ToggleSwitch* _ports_toggle = nullptr;
    ToggleSwitch* _launch_toggle = nullptr;
    ToggleSwitch* _tel_update_toggle = nullptr;
    ToggleSwitch* _tel_crash_toggle = nullptr;
    ToggleSwitch* _tel_analytics_toggle = nullptr;
    AppLineEdit* _db_path_input = nullptr;
    QPushButton* _open_folder_btn = nullptr;
    QPushButton* _clear_data_btn = nullptr;
    QPushButton* _reset_install_btn = nullptr;
    // Whether the data folder is known (false when there is no home folder).
    bool _has_data_dir = false;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace kestrovan::ui

Q_DECLARE_METATYPE(kestrovan::telemetry::UpdateCheckResult)
