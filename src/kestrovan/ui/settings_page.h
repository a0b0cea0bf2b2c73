// The settings page. GUI thread.
#pragma once

#include <memory>

#include <QWidget>

#include "kestrovan/storage/label_store.h"
#include "kestrovan/storage/settings_store.h"
#include "kestrovan/storage/site_store.h"
#include "kestrovan/ui/consent_bus.h"

namespace kestrovan::ui {

// The stores are shared, so a page holding this struct keeps them alive; the bus is a plain
// pointer and gets no such protection. Everything defaults to null, which lets a page be built
// from `{}`.
struct SettingsPageCollaborators {
    std::shared_ptr<storage::SettingsStore> settings_store;
    std::shared_ptr<storage::SiteStore> site_store;
    std::shared_ptr<storage::LabelStore> label_store;
    ConsentBus* consent_bus = nullptr;
};

class SettingsPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsPage)

public:
    using Collaborators = SettingsPageCollaborators;
    explicit SettingsPage(Collaborators collaborators = {}, QWidget* parent = nullptr);

private:
    Collaborators _c;
};

}  // namespace kestrovan::ui
