// A child process for the crash tests: sets up the telemetry service with
// crash reporting over a consenting profile in DATA_DIR, then crashes as MODE
// says. Usage:
//   kestrovan_crash_child MODE DATA_DIR BASE_URL
// MODE: main-throw, thread-throw, segv, lock-held (throws while another thread
// holds the settings lock). BASE_URL "-" keeps the build's endpoints. Prints
// "crashing at <steady ns>" just before the crash.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <QCoreApplication>

#include "kestrovan/telemetry/crash.h"
#include "kestrovan/telemetry/service.h"
#include "support/https_server.h"
#include "support/settings_lock.h"

namespace {

using namespace kestrovan;

[[gnu::noinline]] void throw_in_main() { throw std::runtime_error("secret message about 10.1.2.3"); }

// A real SIGSEGV for the hooks, not the sanitizer's report of the null store.
[[gnu::noinline, clang::no_sanitize("null")]] void fault_now() {
    int* volatile p = nullptr;
    *p = 1;
}

int telemetry_threads() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            if (name == "kestrovan-telem") ++count;
        }
        closedir(dir);
    }
    return count;
}

// The handler in force before the hooks: says how many telemetry threads
// exist, then ends the process as the default handler would.
[[noreturn]] void previous_terminate() {
    std::fprintf(stderr, "previous terminate handler: telemetry threads %d\n", telemetry_threads());
    std::abort();
}

void announce() {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    std::printf("crashing at %lld\n", static_cast<long long>(ns));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string mode = argv[1];
    const QString dir = QString::fromUtf8(argv[2]);
    const QString base = QString::fromUtf8(argv[3]);
    std::set_terminate(&previous_terminate);
    QCoreApplication app(argc, argv);
    test::trust_test_ca();

    auto settings = std::make_shared<storage::SettingsStore>(dir + QStringLiteral("/kestrovan.db"));
    settings->set(telemetry::KEY_DISCLOSED, QStringLiteral("1"));
    telemetry::TelemetryService::Options options{.settings = settings};
    if (base != QLatin1String("-")) {
        options.endpoints = {base + QStringLiteral("/latest.json"), base + QStringLiteral("/crash"),
                             base + QStringLiteral("/event")};
    }
    telemetry::init(std::make_shared<telemetry::TelemetryService>(std::move(options)));
    telemetry::instance()->install_crash_reporting();
    telemetry::warm_tables();  // as in a program that has run for a moment

    if (mode == "lock-held") {
        std::unique_lock held(storage::SettingsStoreTestAccess::lock(*settings));
        announce();
        throw_in_main();
    }
    announce();
    if (mode == "main-throw") throw_in_main();
    if (mode == "thread-throw") std::thread([] { throw_in_main(); }).join();
    if (mode == "segv") fault_now();
    return 3;
}
