// The IP check's one-shot job: one ping of one address on a pool thread.
#pragma once

#include <memory>

#include <QObject>
#include <QRunnable>
#include <QString>

#include "kestrovan/ui/toolkit/probes.h"

namespace kestrovan::ui {

// Signal carrier: parentless, made on the GUI thread, deleteLater() after `result`.
class _IpCheckSignals final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void result(const QString& ip, bool reachable, const QString& detail);
};

// Made on the GUI thread, run once on a pool thread (auto-deleted there).
class _IpCheckTask final : public QRunnable {
public:
    _IpCheckTask(QString ip, QString detail, std::shared_ptr<const ToolkitProbes> probes = toolkit_probes());

    const QString ip;
    const QString detail;
    _IpCheckSignals* const signals;

    // ping(ip) with its default 2 s time-out; any failure is no reply.
    void run() override;

private:
    const std::shared_ptr<const ToolkitProbes> _probes;
};

}  // namespace kestrovan::ui
