// The IP check's one-shot job on a pool thread: one ping of one address and,
// when it goes unanswered, one look-up of the address in the neighbour table.
#pragma once

#include <memory>

#include <QObject>
#include <QRunnable>
#include <QString>

#include "kestrovan/ui/toolkit/probes.h"

namespace kestrovan::ui {

namespace detail {

// Signal carrier: parentless, made on the GUI thread, deleteLater() after `result`.
class IpCheckSignals final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void result(const QString& ip, bool reachable, const QString& detail);
};

// Made on the GUI thread, run once on a pool thread (auto-deleted there).
class IpCheckTask final : public QRunnable {
public:
    IpCheckTask(QString ip, QString detail, std::shared_ptr<const ToolkitProbes> probes = toolkit_probes());

    const QString ip;
    const QString detail;
    IpCheckSignals* const signals;

    // ping(ip) with its default 2 s time-out; without a reply, resolve_mac(ip):
    // a MAC means taken, and is the detail when the scan gave none. Any failure
    // is no reply.
    void run() override;

private:
    const std::shared_ptr<const ToolkitProbes> _probes;
};

}  // namespace detail

}  // namespace kestrovan::ui
