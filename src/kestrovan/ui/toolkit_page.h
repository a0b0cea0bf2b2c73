// The field toolkit page, the shared reachability state and what the toolkit
// may ask of the scan page's last completed scan. GUI thread.
#pragma once

#include <optional>

#include <QWidget>

#include "kestrovan/ui/toolkit/reachability_bus.h"
#include "kestrovan/ui/toolkit/scan_context.h"

namespace kestrovan::ui {

struct ToolkitPageCollaborators {
    std::optional<ToolkitScanContext> scan_context;
    ReachabilityBus* reachability_bus = nullptr;
};

class ToolkitPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolkitPage)

public:
    using Collaborators = ToolkitPageCollaborators;
    explicit ToolkitPage(Collaborators collaborators = {}, QWidget* parent = nullptr);

private:
    Collaborators _c;
};

}  // namespace kestrovan::ui
