/*
 * Decides whether a telemetry channel may send, from its build constant, the stored disclosure
 * flag and the user's stored switch. Channel names are turned into setting keys and constant names
 * through the header's maps, and the settings are read afresh on each call, so a changed switch
 * counts from the next check. The build table can be replaced for a while under a lock, which is
 * the only state held in this process outside the store. The anonymous install id is made when
 * first needed and kept in the same store.
 */
#include "kestrovan/telemetry/consent.h"

#include <mutex>
#include <stdexcept>

#include <QUuid>
#include <QtGlobal>

#include "kestrovan/config.h"

namespace kestrovan::telemetry {

namespace {

std::mutex g_build_lock;
// Empty means the table of this build applies. Guarded by g_build_lock.
std::optional<BuildConstants> g_build_override;

const QString& switch_key(const QString& channel) {
    const auto it = SWITCH_KEY.find(channel);
    if (it == SWITCH_KEY.end()) throw std::out_of_range("unknown telemetry channel: " + channel.toStdString());
    return it->second;
}

}  // namespace

BuildConstants build_constants() {
    return {{QStringLiteral("TELEMETRY_UPDATE_CHANNEL"), config::TELEMETRY_UPDATE_CHANNEL},
            {QStringLiteral("TELEMETRY_CRASH_CHANNEL"), config::TELEMETRY_CRASH_CHANNEL},
            {QStringLiteral("TELEMETRY_ANALYTICS_CHANNEL"), config::TELEMETRY_ANALYTICS_CHANNEL}};
}

ScopedBuildConstants::ScopedBuildConstants(BuildConstants table) {
    const std::lock_guard lock(g_build_lock);
    // The earlier override is kept, not just cleared, so nested scopes unwind correctly when
    // destroyed in reverse order.
    _previous = std::move(g_build_override);
    g_build_override = std::move(table);
}

ScopedBuildConstants::~ScopedBuildConstants() {
    const std::lock_guard lock(g_build_lock);
    g_build_override = std::move(_previous);
}

bool channel_built(const QString& channel) {
    const auto attr = BUILD_ATTR.find(channel);
    if (attr == BUILD_ATTR.end()) throw std::out_of_range("unknown telemetry channel: " + channel.toStdString());
    const std::lock_guard lock(g_build_lock);
    // An override replaces the whole table and is not merged: one holding only
    // TELEMETRY_CRASH_CHANNEL makes the update and analytics channels unbuilt.
    const BuildConstants table = g_build_override ? *g_build_override : build_constants();
    const auto it = table.find(attr->second);
    return it != table.end() && it->second;
}

bool any_channel_built() {
    for (const QString& channel : CHANNELS)
        if (channel_built(channel)) return true;
    return false;
}

bool preview_forced() { return !qEnvironmentVariable(PREVIEW_ENV).isEmpty(); }

bool telemetry_active() { return any_channel_built() || preview_forced(); }

// Id128 leaves out the braces and hyphens of the usual UUID text.
QString new_install_id() { return QUuid::createUuid().toString(QUuid::Id128); }

Consent::Consent(std::shared_ptr<storage::SettingsStore> settings)
    : _settings(settings ? std::move(settings) : std::make_shared<storage::SettingsStore>()) {}

bool Consent::disclosure_completed() { return _settings->get_bool(KEY_DISCLOSED, false); }

void Consent::mark_disclosure_completed() { _settings->set(KEY_DISCLOSED, QStringLiteral("1")); }

bool Consent::is_enabled(const QString& channel) {
    const QString& key = switch_key(channel);
    return _settings->get_bool(key, DEFAULTS.at(channel));
}

void Consent::set_enabled(const QString& channel, bool enabled) { _settings->set_bool(switch_key(channel), enabled); }

bool Consent::may_send(const QString& channel) {
    // This test comes first because channel_built throws for an unknown name, where the gate must
    // answer false.
    if (!SWITCH_KEY.contains(channel)) return false;
    if (!channel_built(channel)) return false;
    if (!disclosure_completed()) return false;
    return is_enabled(channel);
}

bool Consent::may_send(const QString& channel, std::chrono::steady_clock::time_point deadline) {
    if (!SWITCH_KEY.contains(channel)) return false;
    if (!channel_built(channel)) return false;
    // Both reads share one absolute deadline, so the second gets only the time the first left
    // over.
    try {
        if (!_settings->get_bool(KEY_DISCLOSED, false, deadline)) return false;
        return _settings->get_bool(SWITCH_KEY.at(channel), DEFAULTS.at(channel), deadline);
    } catch (const storage::LockTimeoutError&) {
        return false;
    }
}

QString Consent::install_id() {
    const std::optional<QString> stored = _settings->get(KEY_INSTALL_ID);
    if (stored && !stored->isEmpty()) return *stored;
    const QString id = new_install_id();
    _settings->set(KEY_INSTALL_ID, id);
    return id;
}

QString Consent::reset_install_id() {
    const QString id = new_install_id();
    _settings->set(KEY_INSTALL_ID, id);
    return id;
}

QString Consent::reset_install_id_if_consented() {
    // Asks has_install_id(), since install_id() would create the very id being looked for.
    if (is_enabled(ANALYTICS) || has_install_id()) return reset_install_id();
    return QString();
}

bool Consent::has_install_id() {
    const std::optional<QString> stored = _settings->get(KEY_INSTALL_ID);
    return stored && !stored->isEmpty();
}

std::optional<QString> Consent::update_last_checked() { return _settings->get(KEY_UPDATE_LAST); }

void Consent::set_update_last_checked(const QString& day) { _settings->set(KEY_UPDATE_LAST, day); }

}  // namespace kestrovan::telemetry
