// A child process for the crash tests: installs the crash reporting and then
// crashes as its first argument says. Usage:
//   kestrovan_crash_child MODE DATA_DIR BASE_URL
// MODE: main-throw, thread-throw, segv. BASE_URL "-" keeps the build's
// endpoints. Prints "crashing at <steady ns>" just before the crash.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include <QCoreApplication>

#include "kestrovan/telemetry/crash.h"
#include "kestrovan/telemetry/transport.h"
#include "support/https_server.h"

namespace {

using namespace kestrovan::telemetry;

[[gnu::noinline]] void throw_in_main() { throw std::runtime_error("secret message about 10.1.2.3"); }

[[gnu::noinline]] void fault_now() {
    int* volatile p = nullptr;
    *p = 1;
}

void announce() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch()).count();
    std::printf("crashing at %lld\n", static_cast<long long>(ns));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string mode = argv[1];
    const QString base = QString::fromUtf8(argv[3]);
    QCoreApplication app(argc, argv);
    kestrovan::test::trust_test_ca();

    auto transport = std::make_shared<Transport>();
    const QString crash_url = base == QLatin1String("-") ? QString() : base + QStringLiteral("/crash");
    install([transport, crash_url](const QString& type, std::exception_ptr, const Traceback& tb) {
        QByteArray body = "{\"type\": \"" + type.toUtf8() + "\", \"frames\": " + QByteArray::number(tb.size()) + "}";
        Send send{QStringLiteral("crash"), QStringLiteral("POST"), crash_url, body, [] { return true; }};
        send.done = std::make_shared<SendDone>();
        auto done = send.done;
        transport->submit(std::move(send));
        return done;
    });

    announce();
    if (mode == "main-throw") throw_in_main();
    if (mode == "thread-throw") std::thread([] { throw_in_main(); }).join();
    if (mode == "segv") fault_now();
    return 3;
}
