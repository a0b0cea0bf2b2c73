// ScanWorker: one scan on a thread of its own, reported through Qt signals.
//
// Threads: the owner's thread (the GUI thread in the application) constructs
// the worker and calls cancel(), start() and wait(); run() and every signal run
// on the worker thread, which has no Qt event loop, only a private task loop
// per run. Receivers on other threads get the signals queued, in order.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include <QString>
#include <QThread>

#include "kestrovan/authorization.h"
#include "kestrovan/models.h"
#include "kestrovan/scan/core/pipeline.h"

namespace kestrovan::scan {

// Replacements for the parts of run_scan that touch the network, for tests and
// benchmarks; the application leaves them all empty.
struct ScanWorkerOverrides {
    DiscoverFn arp_discover;
    HostsDiscoverFn tcp_discover;
    DiscoverFn sendarp_discover;
    EnrichFn enrich;
    std::optional<IpMacMap> local_macs;
    ScanEnvironment env;
};

class ScanWorker final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanWorker)

public:
    // Chooses the discovery mode now, on this thread; does not start the thread.
    // The per-host wait is max(0.001, timeout_ms / 1000) seconds.
    explicit ScanWorker(std::optional<QString> subnet = std::nullopt, QObject* parent = nullptr,
                        std::shared_ptr<AuthorizationProvider> authorization = nullptr,
                        LabelLookup label_lookup = {}, bool quick_ports = true, int timeout_ms = 1000);
    // Cancels and waits for the thread, so a running worker can be destroyed.
    ~ScanWorker() override;

    // Requests a stop; returns at once, any thread. Never reset. The run then
    // ends within about 50 ms, its ping children killed and reaped.
    void cancel();

    const std::optional<QString>& subnet() const { return _subnet; }
    const QString& mode() const { return _mode; }
    double ping_timeout() const { return _ping_timeout; }
    bool quick_ports() const { return _quick_ports; }
    bool is_cancelled() const { return _cancelled.load(); }
    const std::shared_ptr<AuthorizationProvider>& authorization() const { return _authorization; }
    bool has_label_lookup() const { return static_cast<bool>(_label_lookup); }

    // Before start() only.
    void set_overrides(ScanWorkerOverrides overrides);

Q_SIGNALS:
    void discovered(kestrovan::DeviceEntry entry);
    void device_found(kestrovan::DeviceEntry entry);
    void progress(int scanned, int total);
    void scan_finished(int device_count, double elapsed_s, bool npcap_missing);
    void scan_error(QString message);
    void mode_info(QString mode);

protected:
    void run() override;

private:
    std::optional<QString> _subnet;
    std::atomic<bool> _cancelled{false};
    QString _mode;
    std::shared_ptr<AuthorizationProvider> _authorization;
    LabelLookup _label_lookup;
    bool _quick_ports = true;
    double _ping_timeout = 1.0;
    ScanWorkerOverrides _overrides;
};

}  // namespace kestrovan::scan
