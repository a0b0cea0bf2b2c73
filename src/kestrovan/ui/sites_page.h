// The sites page. GUI thread.
#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QWidget>

#include "kestrovan/storage/site_store.h"
#include "kestrovan/ui/site_bus.h"

namespace kestrovan::ui {

struct SitesPageCollaborators {
    std::shared_ptr<storage::SiteStore> site_store;
    std::function<void(const QString&)> on_navigate;
    SiteBus* site_bus = nullptr;
};

class SitesPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SitesPage)

public:
    using Collaborators = SitesPageCollaborators;
    explicit SitesPage(Collaborators collaborators = {}, QWidget* parent = nullptr);

private:
    Collaborators _c;
};

}  // namespace kestrovan::ui
