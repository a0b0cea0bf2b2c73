#include "kestrovan/scan/engine.h"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "kestrovan/log.h"
#include "kestrovan/scan/core/pipeline_defaults.h"
#include "kestrovan/scan/core/types.h"

namespace kestrovan::scan {

namespace {

const log::Logger logger("kestrovan.scan.engine");

std::string type_name(const std::type_info* type) {
    if (!type) return "unknown exception";
    int status = 0;
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string out = (status == 0 && demangled) ? demangled : type->name();
    std::free(demangled);
    return out;
}

double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ScanWorker::ScanWorker(std::optional<QString> subnet, QObject* parent,
                       std::shared_ptr<AuthorizationProvider> authorization, LabelLookup label_lookup,
                       bool quick_ports, int timeout_ms)
    : QThread(parent), _subnet(std::move(subnet)) {
    register_metatypes();
    _mode = defaults::scan_mode();
    _authorization = std::move(authorization);
    _label_lookup = std::move(label_lookup);
    _quick_ports = quick_ports;
    _ping_timeout = std::max(0.001, timeout_ms / 1000.0);
}

ScanWorker::~ScanWorker() {
    cancel();
    wait();
}

void ScanWorker::cancel() { _cancelled.store(true); }

void ScanWorker::set_overrides(ScanWorkerOverrides overrides) { _overrides = std::move(overrides); }

void ScanWorker::run() {
    ScanOptions opt;
    opt.mode = _mode;
    opt.on_discovered = [this](const DeviceEntry& e) { Q_EMIT discovered(e); };
    opt.on_device = [this](const DeviceEntry& e) { Q_EMIT device_found(e); };
    opt.on_progress = [this](int done, int total) { Q_EMIT progress(done, total); };
    opt.on_mode = [this](const QString& m) { Q_EMIT mode_info(m); };
    opt.is_cancelled = [this] { return _cancelled.load(); };
    opt.ping_timeout = _ping_timeout;
    if (_overrides.enrich) {
        opt.enrich = _overrides.enrich;
    } else {
        const bool check_ports = _quick_ports;
        opt.enrich = [check_ports](QString ip, std::optional<QString> mac, std::optional<int> ttl,
                                   std::optional<double> latency_ms) -> Task<DeviceEntry> {
            return defaults::enrich(std::move(ip), std::move(mac), ttl, latency_ms, check_ports);
        };
    }
    opt.label_lookup = _label_lookup;
    opt.authorization = _authorization;
    opt.arp_discover = _overrides.arp_discover;
    opt.tcp_discover = _overrides.tcp_discover;
    opt.sendarp_discover = _overrides.sendarp_discover;
    opt.local_macs = _overrides.local_macs;
    opt.env = _overrides.env;

    // Exactly one of scan_finished and scan_error per run; nothing escapes.
    bool finished = false;
    int device_count = 0;
    double elapsed = 0.0;
    bool npcap_missing = false;
    QString message;
    try {
        double started = 0.0;
        double ended = 0.0;
        ScanResult result = run_task<ScanResult>([&]() -> Task<ScanResult> {
            started = monotonic_seconds();
            ScanResult r = co_await run_scan(_subnet, std::move(opt));
            ended = monotonic_seconds();
            co_return r;
        });
        finished = true;
        device_count = static_cast<int>(result.devices.size());
        elapsed = ended - started;
        npcap_missing = result.npcap_missing;
    } catch (const ScanNotAuthorizedError& e) {
        message = QString::fromUtf8(e.what());
    } catch (const NoActiveNetworkError& e) {
        message = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        logger.error("Scan failed with unhandled exception\nTraceback: %s: %s", type_name(&typeid(e)), e.what());
        message = QString::fromUtf8(e.what());
    } catch (...) {
        const std::string type = type_name(abi::__cxa_current_exception_type());
        logger.error("Scan failed with unhandled exception\nTraceback: %s", type);
        message = QString::fromStdString(type);
    }
    try {
        if (finished) Q_EMIT scan_finished(device_count, elapsed, npcap_missing);
        else Q_EMIT scan_error(message);
    } catch (const std::exception& e) {
        logger.error("Scan result could not be reported: %s", e.what());
    } catch (...) {
        logger.error("Scan result could not be reported");
    }
}

}  // namespace kestrovan::scan
