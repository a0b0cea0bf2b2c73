// The page that runs scans and shows their results. GUI thread.
#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QWidget>

#include "kestrovan/scan_service.h"
#include "kestrovan/storage/settings_store.h"
#include "kestrovan/storage/site_store.h"
#include "kestrovan/ui/site_bus.h"
#include "kestrovan/ui/toolkit_page.h"

namespace kestrovan::ui {

struct ScanPageCollaborators {
    std::shared_ptr<ScanService> scan_service;
    std::shared_ptr<storage::SiteStore> site_store;
    std::function<void(const QString&)> on_navigate;
    std::shared_ptr<storage::SettingsStore> settings_store;
    SiteBus* site_bus = nullptr;
    ReachabilityBus* reachability_bus = nullptr;
};

class ScanPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanPage)

public:
    using Collaborators = ScanPageCollaborators;
    explicit ScanPage(Collaborators collaborators = {}, QWidget* parent = nullptr);

    // Operations that read this page's scan data each time they are called.
    ToolkitScanContext scan_context();

    // The close hook: cancels a running scan and waits at most `timeout_ms`
    // for its worker; true when none runs any more.
    bool stop_and_wait_for_close(int timeout_ms = 5000);

private:
    Collaborators _c;
};

}  // namespace kestrovan::ui
