/*
 * Writes the chosen site to the store before emitting, so a listener that reads the store already
 * finds the new choice; no id leaves the store unchanged.
 */
#include "kestrovan/ui/shared/site_bus.h"

#include "kestrovan/storage/site_store.h"

namespace kestrovan::ui {

SiteBus::SiteBus(storage::SiteStore* store, QObject* parent) : QObject(parent), _store(store) {}

void SiteBus::select(std::optional<qint64> site_id) {
    if (site_id.has_value() && _store != nullptr) {
        _store->set_current(*site_id);
    }
    Q_EMIT current_site_changed(site_id.has_value() ? QVariant::fromValue<qlonglong>(*site_id) : QVariant());
}

}  // namespace kestrovan::ui
