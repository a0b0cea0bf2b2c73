// The single entry point for changing the current site: stores the choice
// through the site store, then tells every listening screen. The store stays
// the single source of truth; the bus remembers nothing.
//
// Threads: GUI thread only; listeners run inside select().
#pragma once

#include <optional>

#include <QObject>
#include <QVariant>

namespace kestrovan::storage {
class SiteStore;
}

namespace kestrovan::ui {

class SiteBus final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SiteBus)

public:
    // `store` may be absent: select() then only emits. Not owned.
    explicit SiteBus(storage::SiteStore* store = nullptr, QObject* parent = nullptr);

    // Stores `site_id` (when given and a store is set), then emits. An error
    // of the store propagates and nothing is emitted: callers catch it at
    // their slot boundary.
    void select(std::optional<qint64> site_id);

Q_SIGNALS:
    // A qlonglong site id, or a null QVariant for none.
    void current_site_changed(const QVariant& site_id);

private:
    storage::SiteStore* _store;
};

}  // namespace kestrovan::ui
