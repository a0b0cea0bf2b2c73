// The telemetry channels, the user's switches and the send-time gate, kept in
// the profile database's settings table under keys that begin "telemetry.".
//
// Threads: any thread. Consent has no lock and no cache; every read and write
// is one statement of the settings store, which serialises them.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include <QString>

#include "kestrovan/storage/settings_store.h"

namespace kestrovan::telemetry {

inline const QString UPDATE = QStringLiteral("update");
inline const QString CRASH = QStringLiteral("crash");
inline const QString ANALYTICS = QStringLiteral("analytics");
inline const std::array<QString, 3> CHANNELS = {UPDATE, CRASH, ANALYTICS};

inline const QString KEY_DISCLOSED = QStringLiteral("telemetry.disclosed");
inline const QString KEY_UPDATE = QStringLiteral("telemetry.update_check");
inline const QString KEY_CRASH = QStringLiteral("telemetry.crash_reports");
inline const QString KEY_ANALYTICS = QStringLiteral("telemetry.analytics");
inline const QString KEY_INSTALL_ID = QStringLiteral("telemetry.install_id");
inline const QString KEY_UPDATE_LAST = QStringLiteral("telemetry.update_last_check");

// Channel to switch key; its keys are the known channel names.
inline const std::map<QString, QString> SWITCH_KEY = {{UPDATE, KEY_UPDATE}, {CRASH, KEY_CRASH}, {ANALYTICS, KEY_ANALYTICS}};
inline const std::map<QString, bool> DEFAULTS = {{UPDATE, true}, {CRASH, true}, {ANALYTICS, false}};
// Channel to the name of its build constant.
inline const std::map<QString, QString> BUILD_ATTR = {{UPDATE, QStringLiteral("TELEMETRY_UPDATE_CHANNEL")},
                                                      {CRASH, QStringLiteral("TELEMETRY_CRASH_CHANNEL")},
                                                      {ANALYTICS, QStringLiteral("TELEMETRY_ANALYTICS_CHANNEL")}};
inline constexpr const char* PREVIEW_ENV = "KESTROVAN_TELEMETRY_PREVIEW";

// The build configuration as channel_built reads it: constant name to value.
// A name missing from the table counts as false.
using BuildConstants = std::map<QString, bool>;

// The table of this build (the config constants).
BuildConstants build_constants();

// Replaces the table channel_built reads for as long as it lives; for tests.
// Not nestable across threads: make and destroy it on one thread.
class ScopedBuildConstants final {
public:
    explicit ScopedBuildConstants(BuildConstants table);
    ~ScopedBuildConstants();
    ScopedBuildConstants(const ScopedBuildConstants&) = delete;
    ScopedBuildConstants& operator=(const ScopedBuildConstants&) = delete;

private:
    std::optional<BuildConstants> _previous;
};

// The channel's build constant, read on every call. Raises std::out_of_range
// for a name that is not one of the three channels.
bool channel_built(const QString& channel);
// UPDATE, CRASH, ANALYTICS in this order, up to the first built one.
bool any_channel_built();
// KESTROVAN_TELEMETRY_PREVIEW set to any non-empty text ("0" included).
bool preview_forced();
// Whether the program surfaces telemetry at all: a built channel, else the preview.
bool telemetry_active();

// A new install id: a random version-4 UUID as 32 lower-case hex digits.
QString new_install_id();

class Consent final {
public:
    // Without a store it opens its own on the default profile database
    // (raises StoreUnavailableError).
    explicit Consent(std::shared_ptr<storage::SettingsStore> settings = nullptr);

    bool disclosure_completed();
    void mark_disclosure_completed();
    // The user's switch, its default while never written ("1" is on, any
    // other stored text off). Raises std::out_of_range for an unknown channel.
    bool is_enabled(const QString& channel);
    void set_enabled(const QString& channel, bool enabled);
    // The send-time gate: a known channel, built, disclosure completed, switch
    // on. An unknown or unbuilt channel is false without reading the store.
    bool may_send(const QString& channel);
    // The same gate with every settings read waiting for the store's lock only
    // until `deadline` (the crash path); a read that times out means "may not send".
    bool may_send(const QString& channel, std::chrono::steady_clock::time_point deadline);
    // The stored id; a new one is made and stored when absent or empty.
    QString install_id();
    // Always stores and returns a new id.
    QString reset_install_id();
    // A new id when the analytics switch is on or an id exists, else "" with
    // nothing stored.
    QString reset_install_id_if_consented();
    bool has_install_id();
    std::optional<QString> update_last_checked();
    void set_update_last_checked(const QString& day);

    storage::SettingsStore& settings() { return *_settings; }

private:
    std::shared_ptr<storage::SettingsStore> _settings;
};

}  // namespace kestrovan::telemetry
