// The field toolkit page, the shared reachability state and what the toolkit
// may ask of the scan page's last completed scan. GUI thread.
#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QSet>
#include <QString>
#include <QWidget>

namespace kestrovan::ui {

// The one reachability state (gateway, internet, DNS) every card shows.
class ReachabilityBus final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReachabilityBus)

public:
    explicit ReachabilityBus(QObject* parent = nullptr) : QObject(parent) {}
};

// Reads the scan page's current scan data on every call.
struct ToolkitScanContext {
    std::function<QSet<QString>(const QString& subnet)> taken_ips_for;
    std::function<std::optional<QString>(const QString& ip)> ip_status;
    std::function<std::optional<QString>()> active_subnet;
};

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
