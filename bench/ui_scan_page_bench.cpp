// The scan page with 4094 rows in a 1800 x 1000 offscreen window, styled as in
// the program, driven through its own controls; each step runs to the
// finished repaint of the table, once the page has laid out the rows' texts
// while idle, as after a scan.
//  1. Typing "192.168.1" and "crestron" into the search field key by key and
//     deleting them again, flat and grouped, each keystroke to the finished
//     repaints it asks for. Goal per keystroke <= 16 ms. Beside it, the same
//     with a forced full repaint of the table after every keystroke.
//  2. Three clicks on each visible column header (ascending, descending,
//     default). Goal per click <= 50 ms.
//  3. The Group button, on and off, ten times. Goal per toggle <= 50 ms.
// The adapters and the outbound address are scripted: nothing is asked of
// the machine's network.
// For a profiler: UI_SCAN_PAGE_BENCH_KEYS=1 types 300 keystrokes, flat, and
// prints their mean CPU time; with UI_SCAN_PAGE_BENCH_SETTLE=1 each one
// changes the rows and runs to the repaints it asks for.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QMouseEvent>

#include "kestrovan/models.h"
#include "kestrovan/scan/host_seams.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/device_table_view.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "kestrovan/ui/shared/theme.h"
#include "kestrovan/ui/shared/widgets.h"
#include "bench_support.h"

using namespace kestrovan;
using namespace kestrovan::ui;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int HOSTS = 4094;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

const char* const VENDORS[] = {"Crestron Electronics", "Hikvision Digital Technology", "Cisco Systems, Inc",
                               "Lutron Electronics Co., Inc.", "Sonos, Inc.", "Ubiquiti Inc", "Espressif Inc.",
                               "Dell Inc.", "", "Axis Communications AB"};
const char* const LABELS[] = {"Control Processor", "IP Camera", "Network Switch", "Lighting Controller", "Speaker",
                              "Access Point", "", "Windows PC", "", "IP Camera"};

DeviceRef host(int i) {
    const int n = i + 1;
    auto e = std::make_shared<DeviceEntry>(
        status::ONLINE, QStringLiteral("192.168.%1.%2").arg(n / 256).arg(n % 256),
        QStringLiteral("02:00:00:%1:%2:%3")
            .arg((i >> 16) & 0xFF, 2, 16, QChar('0'))
            .arg((i >> 8) & 0xFF, 2, 16, QChar('0'))
            .arg(i & 0xFF, 2, 16, QChar('0'))
            .toUpper(),
        QString::fromLatin1(VENDORS[i % 10]), i % 3 ? QStringLiteral("Host-%1.local").arg(i) : QString(),
        i % 7 ? std::optional<double>(0.5 + (i * 37 % 400)) : std::nullopt);
    e->ports = i % 4 == 0 ? std::vector<int>{80, 443} : std::vector<int>{};
    e->label = QString::fromLatin1(LABELS[i % 10]);
    if (i % 97 == 0) e->status = status::WARNING;
    return e;
}

// A left click as the header receives it from the window system.
void click(QWidget* target, QPoint at) {
    const QPointF local(at);
    const QPointF global(target->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

struct Stat {
    double worst = 0, total = 0;
    int n = 0;
    void add(double ms) {
        worst = std::max(worst, ms);
        total += ms;
        ++n;
    }
    bool report(const char* what, double goal) const {
        std::printf("%-22s worst %6.2f ms  mean %6.2f ms  (%d)  goal <= %.0f ms\n", what, worst, total / n, n, goal);
        return worst <= goal;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    register_metatypes();
    ThemeManager::instance().apply(QStringLiteral("light"));

    auto adapters = std::make_shared<test::FakeEnumerator>();
    adapters->up[QStringLiteral("eth0")] = true;
    adapters->add(QStringLiteral("eth0"), QStringLiteral("AA:BB:CC:00:00:01"),
                  {{QStringLiteral("192.168.0.7"), QStringLiteral("255.255.240.0")}});
    test::EnumeratorGuard enumerator(adapters);
    test::LocalIpGuard outbound(QStringLiteral("192.168.0.7"));

    ScanPage page;
    for (int i = 0; i < HOSTS; ++i) page._model->add_device(host(i));
    page.set_state(STATE_TABLE);
    page.resize(1800, 1000);
    page.show();
    app.processEvents();
    auto repaint = [&] { page._table->viewport()->repaint(); };
    bool ok = true;
    {
        // As after a scan, the rows' texts are laid out while the page is idle.
        const auto t0 = Clock::now();
        while (page._table->texts_pending()) app.processEvents();
        std::printf("texts laid out while idle: %.0f ms\n", ms_since(t0));
    }

    if (qEnvironmentVariableIsSet("UI_SCAN_PAGE_BENCH_KEYS")) {  // for a profiler: keystrokes only
        const QString word = QStringLiteral("192.168.1");
        const double c0 = kestrovan::bench::thread_cpu_ms();
        // UI_SCAN_PAGE_BENCH_SETTLE=1: keystrokes that each change the rows,
        // run to the repaints they ask for.
        const bool settled = qEnvironmentVariableIsSet("UI_SCAN_PAGE_BENCH_SETTLE");
        for (int i = 0; i < 300; ++i) {
            if (settled) {
                page._search_input->setText(i % 2 ? word : QStringLiteral("crestron"));
                kestrovan::bench::settle();
                continue;
            }
            page._search_input->setText(word.left(i % (word.size() + 1)));
            repaint();
        }
        std::printf("keystroke cpu mean %.2f ms\n", (kestrovan::bench::thread_cpu_ms() - c0) / 300);
        return 0;
    }

    for (const bool grouped : {false, true}) {
        if (grouped != page._grouped) {
            // The switch's own relayout and repaint are the toggle's cost (step 3),
            // not the first keystroke's.
            page._group_toggle->click();
            repaint();
            app.processEvents();
        }
        std::vector<QString> steps;
        for (const QString word : {QStringLiteral("192.168.1"), QStringLiteral("crestron")}) {
            for (int k = 1; k <= word.size(); ++k) steps.push_back(word.left(k));
            for (int k = int(word.size()) - 1; k >= 0; --k) steps.push_back(word.left(k));
        }
        // First with a forced repaint of the table after every keystroke, for
        // comparison; then as the program runs: a keystroke that leaves the
        // rows as they are repaints the search field alone.
        for (const bool forced : {true, false}) {
            Stat keys;
            for (const QString& term : steps) {
                const auto t0 = Clock::now();
                page._search_input->setText(term);
                if (forced) repaint();
                else kestrovan::bench::settle();
                const double ms = ms_since(t0);
                keys.add(ms);
                if (!forced && ms > 16.0) std::printf("  \"%s\": %.2f ms\n", qPrintable(term), ms);
            }
            kestrovan::bench::settle();
            if (forced) keys.report(grouped ? "  forced, grouped" : "  forced, flat", 16);
            else ok &= keys.report(grouped ? "keystroke, grouped" : "keystroke, flat", 16);
        }
    }
    page._group_toggle->click();  // flat again: headers sort

    QHeaderView* header = page._table->horizontalHeader();
    Stat clicks;
    for (int col = 0; col < COLUMN_COUNT; ++col) {
        if (page._table->isColumnHidden(col)) continue;
        for (int k = 0; k < 3; ++k) {
            const QPoint at(header->sectionViewportPosition(col) + header->sectionSize(col) / 2, header->height() / 2);
            const auto t0 = Clock::now();
            click(header->viewport(), at);
            repaint();
            const double ms = ms_since(t0);
            clicks.add(ms);
            if (ms > 50.0) std::printf("  column %d click %d: %.2f ms\n", col, k + 1, ms);
        }
    }
    ok &= clicks.report("sort click", 50);

    Stat toggles;
    for (int k = 0; k < 20; ++k) {
        const auto t0 = Clock::now();
        page._group_toggle->click();
        repaint();
        toggles.add(ms_since(t0));
    }
    ok &= toggles.report("group toggle", 50);

    std::printf("%s\n", ok ? "all goals met" : "GOALS MISSED");
    return ok ? 0 : 1;
}
