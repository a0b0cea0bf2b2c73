// The device table chain at full size: 4094 varied rows through the model,
// the filter proxy and the grouping proxy into an offscreen view of
// 1800 x 1000 with the device delegate, styled as in the program. As after a
// scan, the table first lays out the rows' texts while idle (the time it
// takes is printed); the steps below then run as they do in the program.
//  1. Typing "192.168.1" and "crestron" key by key, then deleting them, with
//     grouping off and on: each keystroke from the setter to the finished
//     repaint, the one the change asks of the view (none when the rows shown
//     stay the same). Goal <= 8 ms; each keystroke over it is named. For
//     comparison, the same with a forced full repaint after every keystroke.
//  2. Each column's sort, both directions, to the finished repaint, over
//     records all new, as after a scan: first ascending, which ranks every
//     row, then descending. Goal <= 16 ms.
//  3. A full grouped rebuild, as every watched change of the rows starts.
//     Then 4094 discovered + 4094 device_found records queued from a thread
//     while grouped, the header spans re-applied on every reset as the page
//     does. Goal: no event over 16 ms.
// For a profiler: DEVICE_TABLE_BENCH_PAINT_ONLY=1 repaints 300 times and prints
// the mean CPU time; with DEVICE_TABLE_BENCH_SORT=1 each repaint follows a sort,
// with DEVICE_TABLE_BENCH_KEYS=1 a search keystroke; DEVICE_TABLE_BENCH_SETTLE=1
// runs the events the change left instead of a forced repaint (and the
// keystrokes then alternate the whole word and nothing, so each changes the
// rows); DEVICE_TABLE_BENCH_GROUPED=1 groups the table first;
// DEVICE_TABLE_BENCH_NO_PAINT=1 leaves the repaint out. DEVICE_TABLE_BENCH_NO_IDLE=1
// skips the wait for the idle layout of the texts.
// For scale, it also prints what the pixels alone cost on this machine: one
// opaque fill of an image the viewport's size, and each visible cell's fill
// and prepared text drawn by a bare painter, without the view or the delegate.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QStaticText>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "kestrovan/models.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/device_delegate.h"
#include "kestrovan/ui/scan/constants.h"
#include "kestrovan/ui/scan/device_filter_proxy.h"
#include "kestrovan/ui/scan/device_table_view.h"
#include "kestrovan/ui/scan/grouping_proxy.h"
#include "kestrovan/ui/shared/theme.h"
#include "bench_support.h"

using namespace kestrovan;
using namespace kestrovan::ui;
using Clock = std::chrono::steady_clock;
using kestrovan::bench::settle;
using kestrovan::bench::thread_cpu_ms;
using kestrovan::bench::TimedApplication;

namespace {

constexpr int HOSTS = 4094;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

const char* const VENDORS[] = {"Crestron Electronics", "Hikvision Digital Technology", "Cisco Systems, Inc",
                               "Lutron Electronics Co., Inc.", "Sonos, Inc.", "Ubiquiti Inc", "Espressif Inc.",
                               "Dell Inc.", "", "Axis Communications AB"};
const char* const LABELS[] = {"Control Processor", "IP Camera", "Network Switch", "Lighting Controller", "Speaker",
                              "Access Point", "", "Windows PC", "", "IP Camera"};

DeviceEntry host(int i, bool enriched) {
    const int n = i + 1;
    // 192.168.0.1 .. 192.168.15.254: a /20, so "192.168.1" narrows step by step.
    const QString ip = QStringLiteral("192.168.%1.%2").arg(n / 256).arg(n % 256);
    DeviceEntry e(status::ONLINE, ip,
                  QStringLiteral("02:00:00:%1:%2:%3")
                      .arg((i >> 16) & 0xFF, 2, 16, QChar('0'))
                      .arg((i >> 8) & 0xFF, 2, 16, QChar('0'))
                      .arg(i & 0xFF, 2, 16, QChar('0'))
                      .toUpper(),
                  QString::fromLatin1(VENDORS[i % 10]), {}, std::nullopt);
    e.enriched = enriched;
    if (enriched) {
        if (i % 3) e.hostname = QStringLiteral("Host-%1.local").arg(i);
        if (i % 7) e.latency_ms = 0.5 + (i * 37 % 400);
        e.ports = i % 4 == 0 ? std::vector<int>{80, 443} : std::vector<int>{};
        e.label = QString::fromLatin1(LABELS[i % 10]);
        if (i % 97 == 0) e.status = status::WARNING;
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
            if (i % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (int i = 0; i < HOSTS; ++i) {
            Q_EMIT device_found(host(i, true));
            if (i % 20 == 19) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

void run_events_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, [&] { loop.quit(); });
    loop.exec();
}

struct Chain {
    Chain() {
        filter.setSourceModel(&model);
        filter.sort(COL_IP);
        grouping.setSourceModel(&filter);
        view.setItemDelegate(new DeviceDelegate(&view));
        // Set up as the scan page sets up its table.
        view.setFrameShape(QFrame::NoFrame);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setSelectionMode(QAbstractItemView::SingleSelection);
        view.setShowGrid(false);
        view.horizontalHeader()->setHighlightSections(false);
        view.horizontalHeader()->setSortIndicatorShown(false);
        view.verticalHeader()->hide();
        view.verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
        view.setModel(&filter);
        // A child of a window, as on the scan page.
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(&view);
        window.resize(1800, 1000);
        QObject::connect(&grouping, &QAbstractItemModel::modelReset, &view, [this] { apply_spans(); });
    }
    void apply_spans() {
        view.clearSpans();
        if (view.model() != &grouping) return;
        for (int r : grouping.header_rows()) view.setSpan(r, 0, 1, COLUMN_COUNT);
    }
    void set_grouped(bool on) {
        grouping.set_active(on);
        view.setModel(on ? static_cast<QAbstractItemModel*>(&grouping) : &filter);
        apply_spans();
        repaint();
    }
    void repaint() { view.viewport()->repaint(); }
    // Every row's record anew, as a scan's results come in, and their texts
    // laid out while idle: no column has ranks kept.
    void reload() {
        model.clear();
        std::vector<DeviceRef> rows;
        for (int i = 0; i < HOSTS; ++i) rows.push_back(std::make_shared<DeviceEntry>(host(i, true)));
        model.add_devices(std::move(rows));
        while (view.texts_pending()) QCoreApplication::processEvents();
        settle();
    }

    DeviceTableModel model;
    DeviceFilterProxy filter;
    GroupingProxy grouping;
    QWidget window;
    DeviceTableView view;
};

// Counts the paint events of the widget it filters.
struct PaintCounter final : QObject {
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return QObject::eventFilter(watched, event);
    }
};

struct Stat {
    double worst = 0, total = 0, cpu_worst = 0, cpu_total = 0;
    int n = 0;
    void add(double ms, double cpu_ms = 0) {
        worst = std::max(worst, ms);
        total += ms;
        cpu_worst = std::max(cpu_worst, cpu_ms);
        cpu_total += cpu_ms;
        ++n;
    }
};

// The pixels of one repaint without the table: {one opaque fill of the
// viewport, the visible cells' fills and texts on a bare painter}, mean ms.
std::pair<double, double> machine_floor(const QTableView& view) {
    const QWidget* port = view.viewport();
    QImage image(port->size() * port->devicePixelRatio(), QImage::Format_RGB32);
    image.setDevicePixelRatio(port->devicePixelRatio());
    struct Cell {
        QRect rect;
        QStaticText text;
    };
    std::vector<Cell> cells;
    const QAbstractItemModel* m = view.model();
    const int first = std::max(0, view.rowAt(0));
    const int bottom = view.rowAt(port->height() - 1);
    const int last = bottom < 0 ? m->rowCount() - 1 : bottom;
    for (int r = first; r <= last; ++r)
        for (int col = 0; col < m->columnCount(); ++col) {
            const QModelIndex index = m->index(r, col);
            QStaticText text(index.data(Qt::DisplayRole).toString());
            text.setTextFormat(Qt::PlainText);
            text.prepare(QTransform(), view.font());
            cells.push_back({view.visualRect(index), text});
        }
    constexpr int ROUNDS = 20;
    const QColor fill(0xF7, 0xF8, 0xFA);
    double fill_ms = 0, cells_ms = 0;
    for (int i = 0; i < ROUNDS; ++i) {
        auto t0 = Clock::now();
        {
            QPainter p(&image);
            p.fillRect(QRect(QPoint(), port->size()), fill);
        }
        fill_ms += ms_since(t0);
        t0 = Clock::now();
        {
            QPainter p(&image);
            p.setFont(view.font());
            p.setPen(Qt::black);
            for (const Cell& cell : cells) {
                p.fillRect(cell.rect, fill);
                p.drawStaticText(cell.rect.topLeft() + QPoint(12, 10), cell.text);
            }
        }
        cells_ms += ms_since(t0);
    }
    return {fill_ms / ROUNDS, cells_ms / ROUNDS};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    register_metatypes();
    ThemeManager::instance().apply(QStringLiteral("light"));
    bool ok = true;

    {
        Chain c;
        for (int i = 0; i < HOSTS; ++i) c.model.add_device(std::make_shared<DeviceEntry>(host(i, true)));
        c.window.show();
        app.processEvents();
        {
            // As after a scan, the rows' texts are laid out while the table is idle.
            const auto t0 = Clock::now();
            const double c0 = thread_cpu_ms();
            app.reset();
            const bool wait = !qEnvironmentVariableIsSet("DEVICE_TABLE_BENCH_NO_IDLE");
            while (wait && c.view.texts_pending()) app.processEvents();
            std::printf("texts laid out while idle: %.0f ms (cpu %.0f), %lld texts, longest event %.2f ms\n",
                        ms_since(t0), thread_cpu_ms() - c0,
                        static_cast<long long>(static_cast<DeviceDelegate*>(c.view.itemDelegate())->laid_out_count()),
                        app.longest_ms);
        }

        if (qEnvironmentVariableIsSet("DEVICE_TABLE_BENCH_PAINT_ONLY")) {  // for a profiler
            const bool sorting = qEnvironmentVariableIsSet("DEVICE_TABLE_BENCH_SORT");
            if (qEnvironmentVariableIsSet("DEVICE_TABLE_BENCH_GROUPED")) c.set_grouped(true);
            const double c0 = thread_cpu_ms();
            const auto w0 = Clock::now();
            const bool keys = qEnvironmentVariableIsSet("DEVICE_TABLE_BENCH_KEYS");
            const bool settling = qEnvironmentVariableIsSet("DEVICE_TABLE_BENCH_SETTLE");
            const bool painting = !qEnvironmentVariableIsSet("DEVICE_TABLE_BENCH_NO_PAINT");
            const QString word = QStringLiteral("192.168.1");
            for (int i = 0; i < 300; ++i) {
                if (keys) c.filter.set_search(settling ? (i % 2 ? word : QString()) : word.left(i % (word.size() + 1)));
                if (sorting) c.filter.sort(i % COLUMN_COUNT, i % 2 ? Qt::AscendingOrder : Qt::DescendingOrder);
                if (settling) settle();
                else if (painting) c.repaint();
            }
            std::printf("paint-only cpu mean %.2f ms wall %.2f\n", (thread_cpu_ms() - c0) / 300, ms_since(w0) / 300);
            return 0;
        }
        {
            // Where a step's time goes: the proxy work alone, a bare repaint.
            Stat bare, search_only, sort_only;
            for (int i = 0; i < 20; ++i) {
                auto t0 = Clock::now();
                const double c0 = thread_cpu_ms();
                c.repaint();
                bare.add(ms_since(t0), thread_cpu_ms() - c0);
                t0 = Clock::now();
                c.filter.set_search(i % 2 ? QStringLiteral("crestron") : QStringLiteral("192.168.1"));
                c.filter.rowCount();
                search_only.add(ms_since(t0));
                c.filter.set_search({});  // the sorts below run over every row, as the timed ones do
                t0 = Clock::now();
                c.filter.sort(i % COLUMN_COUNT, i % 2 ? Qt::AscendingOrder : Qt::DescendingOrder);
                c.filter.rowCount();
                sort_only.add(ms_since(t0));
            }
            c.filter.set_search({});
            c.filter.sort(COL_IP);
            std::printf("bare repaint mean %6.2f ms (cpu %6.2f); search without paint mean %6.2f ms; sort without paint mean "
                        "%6.2f ms\n",
                        bare.total / bare.n, bare.cpu_total / bare.n, search_only.total / search_only.n, sort_only.total / sort_only.n);
            const auto [fill_ms, cells_ms] = machine_floor(c.view);
            std::printf("this machine, without the table: one fill of the viewport %.2f ms; the visible cells' fills "
                        "and texts on a bare painter %.2f ms\n",
                        fill_ms, cells_ms);
        }

        PaintCounter paints, header_paints;
        c.view.viewport()->installEventFilter(&paints);
        c.view.horizontalHeader()->viewport()->installEventFilter(&header_paints);
        for (bool grouped : {false, true}) {
            c.set_grouped(grouped);
            std::vector<QString> steps;
            for (const QString word : {QStringLiteral("192.168.1"), QStringLiteral("crestron")}) {
                QString typed;
                for (QChar ch : word) steps.push_back(typed += ch);
                for (int k = int(word.size()) - 1; k >= 0; --k) steps.push_back(word.left(k));
            }
            for (bool forced : {true, false}) {
                Stat keys;
                paints.count = header_paints.count = 0;
                for (const QString& term : steps) {
                    const auto t0 = Clock::now();
                    const double c0 = thread_cpu_ms();
                    c.filter.set_search(term);
                    if (forced) c.repaint();
                    else settle();
                    const double ms = ms_since(t0);
                    keys.add(ms, thread_cpu_ms() - c0);
                    if (!forced && ms > 8.0) std::printf("  keystroke \"%s\": %.2f ms\n", qPrintable(term), ms);
                }
                settle();
                if (forced) {
                    std::printf("keystroke %-9s forced full repaint each: worst %6.2f ms  mean %6.2f ms  (cpu worst %6.2f "
                                "mean %6.2f)\n",
                                grouped ? "grouped" : "flat", keys.worst, keys.total / keys.n, keys.cpu_worst,
                                keys.cpu_total / keys.n);
                    continue;
                }
                std::printf("keystroke %-9s worst %6.2f ms  mean %6.2f ms  (cpu worst %6.2f mean %6.2f)  (%d keys, %d "
                            "repaints, %d of the header)  goal <= 8 ms\n",
                            grouped ? "grouped" : "flat", keys.worst, keys.total / keys.n, keys.cpu_worst,
                            keys.cpu_total / keys.n, keys.n, paints.count, header_paints.count);
                ok &= keys.worst <= 8.0;
            }

            Stat sorts;
            // A column's first sort ranks every row; the click that turns it
            // round finds the ranks kept.
            c.reload();
            for (int col = 0; col < COLUMN_COUNT; ++col)
                for (auto order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                    const auto t0 = Clock::now();
                    const double c0 = thread_cpu_ms();
                    c.filter.sort(col, order);
                    settle();
                    const double ms = ms_since(t0);
                    sorts.add(ms, thread_cpu_ms() - c0);
                    if (ms > 16.0) std::printf("  sort column %d %s: %.2f ms\n", col, order ? "down" : "up", ms);
                }
            c.filter.sort(COL_IP);
            std::printf("sort      %-9s worst %6.2f ms  mean %6.2f ms  (cpu worst %6.2f mean %6.2f)  (%d sorts) goal "
                        "<= 16 ms\n",
                        grouped ? "grouped" : "flat", sorts.worst, sorts.total / sorts.n, sorts.cpu_worst,
                        sorts.cpu_total / sorts.n, sorts.n);
            ok &= sorts.worst <= 16.0;
        }

        {
            // Still grouped: a full rebuild of the row map.
            c.grouping._rebuild();  // warm
            const auto t0 = Clock::now();
            for (int i = 0; i < 10; ++i) c.grouping._rebuild();
            std::printf("grouped rebuild %7.2f ms\n", ms_since(t0) / 10);
        }
    }

    {
        Chain c;
        c.set_grouped(true);
        c.window.show();
        app.processEvents();
        Feeder feeder;
        QObject::connect(&feeder, &Feeder::discovered, &c.model, &DeviceTableModel::on_discovered,
                         Qt::QueuedConnection);
        QObject::connect(&feeder, &Feeder::device_found, &c.model, &DeviceTableModel::on_device_found,
                         Qt::QueuedConnection);
        app.reset();
        const auto t0 = Clock::now();
        feeder.start();
        while (!feeder.isFinished()) run_events_for(20);
        feeder.wait();
        run_events_for(200);
        std::printf("stream grouped: %d rows, %.0f ms, %ld events, longest %.2f ms (event type %d; longest cpu "
                    "%.2f ms), %ld over 16 ms (goal 0)\n",
                    c.grouping.rowCount(), ms_since(t0), app.events, app.longest_ms, int(app.longest_type),
                    app.longest_cpu_ms, app.over_budget);
        ok &= app.over_budget == 0;
    }
    std::printf("%s\n", ok ? "all goals met" : "GOALS MISSED");
    return ok ? 0 : 1;
}

#include "device_table_bench.moc"
