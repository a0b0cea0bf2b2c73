// The device table under a full /20 scan's stream: a feeder thread emits 4094
// discovered records, then 4094 enriched ones, by value and in bursts as the
// scan worker does, queued into the model shown in an offscreen QTableView of
// 1600 x 900 with the device delegate; then the settle (mark_conflicts,
// refresh_all) and its repaint. Reports the GUI thread's time per row, the
// longest single event delivery and the heap growth per row.
// Goal: no event over 16 ms, under 1 KiB per row. NOVIEW=1 leaves the view
// hidden, which shows the model's own share of the cost.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QTableView>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "kestrovan/models.h"
#include "kestrovan/ui/scan/dev_sample.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/device_delegate.h"
#include "bench_support.h"

using namespace kestrovan;
using namespace kestrovan::ui;
using Clock = std::chrono::steady_clock;
using kestrovan::bench::thread_cpu_ms;
using kestrovan::bench::TimedApplication;

namespace {

constexpr int HOSTS = 4094;
constexpr int DISCOVERY_BURST = 50;   // concurrent pings
constexpr int ENRICHMENT_BURST = 20;  // concurrent enrichments

DeviceEntry host(int i, bool enriched) {
    const int n = i + 1;  // 10.0.0.1 .. 10.0.15.254
    const QString ip = QStringLiteral("10.0.%1.%2").arg(n / 256).arg(n % 256);
    // Every 512th host answers with a second MAC on its neighbour's address.
    const int owner = (i % 512 == 511) ? i - 1 : i;
    const int m = owner == i ? i : i + 0x10000;
    DeviceEntry e(status::ONLINE, owner == i ? ip : QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256),
                  QStringLiteral("02:00:00:%1:%2:%3")
                      .arg((m >> 16) & 0xFF, 2, 16, QChar('0'))
                      .arg((m >> 8) & 0xFF, 2, 16, QChar('0'))
                      .arg(m & 0xFF, 2, 16, QChar('0'))
                      .toUpper(),
                  QStringLiteral("Hikvision Digital Technology"), {}, std::nullopt);
    e.enriched = enriched;
    if (enriched) {
        e.hostname = QStringLiteral("cam-%1.local").arg(i);
        e.latency_ms = 1.0 + (i % 300);
        e.ports = {80, 443, 554};
        e.label = QStringLiteral("IP Camera");
        e.label_source = QStringLiteral("vendor");
        e.name_source = QStringLiteral("mdns");
    }
    return e;
}

class Feeder final : public QThread {
    Q_OBJECT

public:
Q_SIGNALS:
    void discovered(kestrovan::DeviceEntry entry);
    void device_found(kestrovan::DeviceEntry entry);

protected:
    void run() override {
        for (int i = 0; i < HOSTS; ++i) {
            Q_EMIT discovered(host(i, false));
            if (i % DISCOVERY_BURST == DISCOVERY_BURST - 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (int i = 0; i < HOSTS; ++i) {
            Q_EMIT device_found(host(i, true));
            if (i % ENRICHMENT_BURST == ENRICHMENT_BURST - 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

void run_events_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, [&] { loop.quit(); });
    loop.exec();
}

size_t heap_in_use() { return mallinfo2().uordblks; }

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    register_metatypes();

    DeviceTableModel model;
    QTableView view;
    view.setModel(&model);
    view.setItemDelegate(new DeviceDelegate(&view));
    // Set up as the scan page's table.
    view.setFrameShape(QFrame::NoFrame);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.setShowGrid(false);
    view.verticalHeader()->hide();
    view.verticalHeader()->setDefaultSectionSize(38);
    view.horizontalHeader()->setHighlightSections(false);
    view.setMouseTracking(true);
    for (int c = 0; c < COLUMN_COUNT; ++c) view.setColumnWidth(c, WIDE_COLUMN_WIDTHS[size_t(c)] > 0 ? WIDE_COLUMN_WIDTHS[size_t(c)] : 560);
    view.resize(1600, 900);
    if (!qEnvironmentVariableIsSet("NOVIEW")) view.show();
    // Warm up: the first text painted in each font loads that font, once per
    // process; the sample set and a pending row use every font the table has.
    for (const auto& e : villa_devices()) model.add_device(std::make_shared<DeviceEntry>(e));
    model.add_device(std::make_shared<DeviceEntry>(host(0, false)));
    run_events_for(200);
    model.clear();
    QCoreApplication::processEvents();

    Feeder feeder;
    QObject::connect(&feeder, &Feeder::discovered, &model, &DeviceTableModel::on_discovered, Qt::QueuedConnection);
    QObject::connect(&feeder, &Feeder::device_found, &model, &DeviceTableModel::on_device_found,
                     Qt::QueuedConnection);

    malloc_trim(0);
    const size_t heap_before = heap_in_use();
    app.reset();
    const auto wall_start = Clock::now();
    // A local loop: quitting the application would close the view.
    QEventLoop loop;
    QObject::connect(&feeder, &QThread::finished, &loop, [&] {
        // Queued records that are still on their way run before this timer.
        QTimer::singleShot(0, &loop, [&] { loop.quit(); });
    });
    feeder.start();
    loop.exec();
    feeder.wait();
    QCoreApplication::processEvents();
    const double stream_busy = app.busy_ms, stream_longest = app.longest_ms, stream_cpu = app.busy_cpu_ms,
                 stream_longest_cpu = app.longest_cpu_ms;
    const long stream_events = app.events, stream_over = app.over_budget;
    const auto stream_type = app.longest_type;
    const double stream_wall = std::chrono::duration<double, std::milli>(Clock::now() - wall_start).count();

    app.reset();
    const auto settle_start = Clock::now();
    const int conflicts = model.mark_conflicts();
    model.refresh_all();
    const double settle_call = std::chrono::duration<double, std::milli>(Clock::now() - settle_start).count();
    // Let the view repaint what the settle changed, through the event loop.
    run_events_for(200);
    const double settle_longest = std::max(app.longest_ms, settle_call);
    const double settle_longest_cpu = app.longest_cpu_ms;

    // What painting one visible row costs, cell by cell, outside the event loop.
    double row_paint_us = 0;
    {
        QImage img(600, 38, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&img);
        DeviceDelegate d;
        QStyleOptionViewItem opt;
        opt.font = view.font();
        opt.widget = &view;
        constexpr int REPS = 500;
        const auto a = Clock::now();
        for (int k = 0; k < REPS; ++k)
            for (int c = 0; c < COLUMN_COUNT; ++c) {
                opt.rect = QRect(0, 0, view.columnWidth(c), 38);
                d.paint(&p, opt, model.index(k, c));
            }
        row_paint_us = std::chrono::duration<double, std::micro>(Clock::now() - a).count() / REPS;
    }
    malloc_trim(0);
    const double heap_per_row = (double(heap_in_use()) - double(heap_before)) / model.rowCount();
    const double longest = std::max(stream_longest, settle_longest);

    std::printf("rows                       %d (%d conflicting IPs)\n", model.rowCount(), conflicts);
    std::printf("stream wall time           %.0f ms\n", stream_wall);
    std::printf("GUI time per row           %.1f us wall, %.1f us CPU\n", 1000.0 * stream_busy / HOSTS,
                1000.0 * stream_cpu / HOSTS);
    std::printf("longest event, streaming   %.2f ms wall (event type %d), %.2f ms CPU\n", stream_longest,
                int(stream_type), stream_longest_cpu);
    std::printf("events over 16 ms          %ld of %ld\n", stream_over, stream_events);
    std::printf("settle (mark + refresh)    %.2f ms; its repaint %.2f ms wall, %.2f ms CPU\n", settle_call,
                app.longest_ms, settle_longest_cpu);
    std::printf("delegate paint per row     %.0f us (9 cells)\n", row_paint_us);
    std::printf("heap per row               %.0f bytes\n", heap_per_row);
    const bool ok = longest <= 16.0 && heap_per_row < 1024.0;
    std::printf("goal (no event over 16 ms, under 1 KiB per row): %s\n", ok ? "met" : "MISSED");
    return 0;
}

#include "device_model_bench.moc"
