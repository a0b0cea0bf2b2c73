// One keystroke's recompute of the subnet calculator for a /20 whose 4094
// hosts are all taken (the free search walks every host, then "none free"),
// and for a /20 with three free addresses at its end (three chips made and
// the previous ones scheduled for deletion). Bound: 2 ms.
#include <QCoreApplication>
#include <QLineEdit>
#include <QSet>

#include <benchmark/benchmark.h>

#include "kestrovan/scan/subnet.h"
#include "kestrovan/ui/toolkit/subnet_calc_card.h"
#include "bench_support.h"

namespace {

using namespace kestrovan;

// All hosts of 10.20.0.0/20 but the last `free` ones.
QSet<QString> taken_hosts(int free) {
    QStringList hosts = scan::hosts_in_subnet(QStringLiteral("10.20.0.0/20"));
    QSet<QString> set(hosts.begin(), hosts.end() - free);
    return set;
}

void run(benchmark::State& state, int free) {
    const QSet<QString> taken = taken_hosts(free);
    ui::SubnetCalcCard card([&taken](const QString&) { return std::optional<QSet<QString>>(taken); },
                            QStringLiteral("10.20.0.0/20"));
    card.set_open(true);
    card.resize(330, 400);
    card.show();
    // Two texts of the same network, as when host bits are typed.
    const QString texts[] = {QStringLiteral("10.20.0.1/20"), QStringLiteral("10.20.0.0/20")};
    int i = 0;
    for (auto _ : state) {
        card.input()->setText(texts[i++ % 2]);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["bound_ms"] = 2.0;
}

void BM_RecomputeSlash20AllTaken(benchmark::State& state) { run(state, 0); }
BENCHMARK(BM_RecomputeSlash20AllTaken)->Unit(benchmark::kMillisecond);

void BM_RecomputeSlash20ThreeChips(benchmark::State& state) { run(state, 3); }
BENCHMARK(BM_RecomputeSlash20ThreeChips)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return kestrovan::bench::run_styled_benchmarks(argc, argv); }
