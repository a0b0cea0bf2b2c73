// The this-network card's one-shot job: network_info() on a pool thread.
#pragma once

#include <memory>
#include <optional>

#include <QMetaType>
#include <QObject>
#include <QRunnable>

#include "kestrovan/scan/adapters.h"
#include "kestrovan/ui/toolkit/probes.h"

namespace kestrovan::ui {

// The gathered record, or absent when no usable adapter exists.
using MaybeNetworkInfo = std::optional<scan::NetworkInfo>;

namespace detail {

// Signal carrier: parentless, made on the GUI thread, deleteLater() after `info`.
class NetInfoSignals final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void info(const kestrovan::ui::MaybeNetworkInfo& info);
};

// Made on the GUI thread, run once on a pool thread (auto-deleted there).
class NetworkInfoTask final : public QRunnable {
public:
    explicit NetworkInfoTask(std::shared_ptr<const ToolkitProbes> probes = toolkit_probes());

    NetInfoSignals* const signals;

    void run() override;

private:
    const std::shared_ptr<const ToolkitProbes> _probes;
};

}  // namespace detail

}  // namespace kestrovan::ui

Q_DECLARE_METATYPE(kestrovan::ui::MaybeNetworkInfo)
