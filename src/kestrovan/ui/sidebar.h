// The navigation rail beside the page stack. GUI thread.
#pragma once

#include <functional>
#include <memory>

#include <QFrame>
#include <QString>

#include "kestrovan/storage/site_store.h"
#include "kestrovan/ui/site_bus.h"

namespace kestrovan::ui {

inline constexpr int _SIDEBAR_WIDTH = 232;

struct SidebarCollaborators {
    std::function<void(const QString&)> on_navigate;
    std::shared_ptr<storage::SiteStore> site_store;
    SiteBus* site_bus = nullptr;
};

class Sidebar final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Sidebar)

public:
    using Collaborators = SidebarCollaborators;
    explicit Sidebar(Collaborators collaborators = {}, QWidget* parent = nullptr);

    // Highlights the item of the navigation key; an unknown key leaves none.
    void set_active(const QString& key);
    const QString& active() const { return _active; }

private:
    Collaborators _c;
    QString _active;
};

}  // namespace kestrovan::ui
