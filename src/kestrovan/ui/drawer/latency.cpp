// The drawer's latency section and its live watch of the shown device.
#include <algorithm>
#include <cmath>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "kestrovan/i18n.h"
#include "kestrovan/slot_guard.h"
#include "kestrovan/ui/drawer/device_drawer.h"
#include "kestrovan/ui/shared/theme.h"
#include "kestrovan/ui/toolkit/ping_watch_card.h"

namespace kestrovan::ui {

namespace {

// Whole milliseconds, an exact half to the even neighbour, isolated.
QString whole_ms_text(double ms) { return ltr(_format_ms(ms)); }

// Each number passes through whole_ms_text separately, so rounding touches only the shown text and
// the exact values stay with the caller.
QString min_avg_max(double lo, double avg, double hi) {
    return fmt(t(DRAWER_MIN_AVG_MAX), whole_ms_text(lo), whole_ms_text(avg), whole_ms_text(hi));
}

}  // namespace

// Sets _lat_value, _spark and _lat_mm, which the methods below use without a null check, so this
// must run before any of them. The returned section has no parent; the caller has to place it.
QWidget* DeviceDrawer::_build_latency_section() {
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);

    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(8);
    head->setAlignment(Qt::AlignBottom);
    head->addWidget(_eyebrow(t(DRAWER_LATENCY)));
    auto* caption = new QLabel;
    caption->setObjectName(QStringLiteral("drawerLatCaption"));
    caption->setTextFormat(Qt::PlainText);
    caption->setText(t(DRAWER_THIS_VISIT));
    head->addWidget(caption);
    head->addStretch(1);
    _lat_value = new QLabel;
    _lat_value->setObjectName(QStringLiteral("drawerLatValue"));
    _lat_value->setTextFormat(Qt::PlainText);
    // Keeps number and unit in left-to-right order when the interface runs right to left.
    _lat_value->setLayoutDirection(Qt::LeftToRight);
    head->addWidget(_lat_value);
    column->addLayout(head);

    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("drawerLatencyBox"));
    auto* box_col = new QVBoxLayout(box);
    box_col->setContentsMargins(10, 10, 10, 10);
    box_col->setSpacing(6);
    _spark = new Sparkline;
    _spark->setStyleSheet(QStringLiteral("#pingWatchSpark{background:transparent;border:none}"));
    box_col->addWidget(_spark);
    _lat_mm = new QLabel;
    _lat_mm->setObjectName(QStringLiteral("drawerLatMm"));
    _lat_mm->setTextFormat(Qt::PlainText);
    _lat_mm->setLayoutDirection(Qt::LeftToRight);
    box_col->addWidget(_lat_mm);
    column->addWidget(box);
    return section;
}

// Shows one reading, or a muted dash when there is none. The colour is chosen from the rounded
// value, so it agrees with the number on screen: 49.6 rounds to 50 and is amber, 199.4 rounds to
// 199 and is still amber, 199.5 rounds to 200 and is red.
void DeviceDrawer::_set_lat_value(std::optional<double> latency_ms) {
    const char* token = "muted";
    QString text = DRAWER_DASH;
    if (latency_ms) {
        const double ms = std::nearbyint(*latency_ms);  // half to even
        text = fmt(t(DRAWER_MS), whole_ms_text(*latency_ms));
        token = ms < 50 ? "green" : ms < 200 ? "amber" : "red";
    }
    _lat_value->setText(text);
    // The theme's colour is looked up on each call and written into the style sheet as text.
    _lat_value->setStyleSheet(QStringLiteral("#drawerLatValue{color:") +
                              ThemeManager::instance().token(QString::fromLatin1(token)) +
                              QStringLiteral(";font-family:'JetBrains Mono',monospace;font-size:13px;font-weight:700}"));
}

void DeviceDrawer::_render_latency(const DeviceEntry& dev) {
    _set_lat_value(dev.latency_ms);
    if (!dev.latency_ms) {
        _spark->set_values({});
        _lat_mm->setText(DRAWER_DASH);
        return;
    }
    const double ms = *dev.latency_ms;
    // The one stored reading is given twice so that the graph has two points to join as a flat
    // line; it also serves as minimum, average and maximum.
    _spark->set_values({ms, ms});
    _lat_mm->setText(min_avg_max(ms, ms, ms));
}

// Does nothing while the drawer is closed or no device is current; a watch that is already running
// is then left alone.
void DeviceDrawer::_start_watch_current() {
    if (!_open) return;
    if (const DeviceRef dev = current_device()) _start_watch(dev->ip);
}

// Ends the previous watch before clearing the totals, so two workers never feed the same series.
// An empty address leaves the drawer with cleared totals and no watch.
void DeviceDrawer::_start_watch(const QString& ip) {
    _stop_watch();
    _watch_series.clear();
    _watch_count = 0;
    _watch_sum = 0.0;
    _watch_min.reset();
    _watch_max.reset();
    if (ip.isEmpty()) return;

    // Both handlers below capture this number. A result queued under number 4 is ignored once the
    // counter stands at 5.
    const quint64 gen = ++_watch_gen;
    std::unique_ptr<WatchWorker> worker = make_watch_worker(ip);
    // Queued on the GUI thread whatever thread emits; gen is fixed per watch.
    connect(
        worker->signals(), &PingWatchSignals::sample, this,
        [this, gen](double latency) {
            guard_slot("DeviceDrawer._on_watch_sample", [&] { _on_watch_sample(latency, gen); });
        },
        Qt::QueuedConnection);
    connect(
        worker->signals(), &PingWatchSignals::lost, this,
        [this, gen] { guard_slot("DeviceDrawer._on_watch_lost", [&] { _on_watch_lost(gen); }); },
        Qt::QueuedConnection);
    // Stored before it starts, because the handlers ignore results while _watch_worker is empty
    // and _stop_watch can end only a worker held there.
    _watch_worker = std::move(worker);
    _watch_worker->start();
}

// Harmless to repeat: without a worker it returns at once. Otherwise it blocks the GUI thread
// until the worker's run loop has ended.
void DeviceDrawer::_stop_watch() {
    if (!_watch_worker) return;
    // Cleared first, so results still queued for this watch are dropped.
    const std::unique_ptr<WatchWorker> worker = std::move(_watch_worker);
    // The flag must be set before the wait, which has no time limit. The local pointer destroys
    // the worker at the end of the method, after its thread has been joined.
    worker->cancel();
    worker->wait();
}

void DeviceDrawer::_on_watch_sample(double latency, quint64 gen) {
    // Both tests are needed. After a stop without a restart the number is unchanged and only the
    // empty pointer shows the result is stale; after a restart a worker exists and only the number
    // tells.
    if (gen != _watch_gen || !_watch_worker) return;
    ++_watch_count;
    _watch_sum += latency;
    _watch_min = _watch_min ? std::min(*_watch_min, latency) : latency;
    _watch_max = _watch_max ? std::max(*_watch_max, latency) : latency;
    _set_lat_value(latency);
    _update_watch_mm();
    _push_watch(latency);
}

// A lost probe shows a dash and adds a gap to the series, but leaves count, sum and bounds alone,
// so the average covers answered probes only.
void DeviceDrawer::_on_watch_lost(quint64 gen) {
    if (gen != _watch_gen || !_watch_worker) return;
    _set_lat_value(std::nullopt);
    _update_watch_mm();
    _push_watch(std::nullopt);
}

void DeviceDrawer::_push_watch(std::optional<double> value) {
    _watch_series.append(value);
    // Drops the oldest entries beyond the window. The totals are not trimmed with them, so the
    // minimum or maximum may belong to a sample that has left the graph.
    if (_watch_series.size() > WATCH_WINDOW) _watch_series.remove(0, _watch_series.size() - WATCH_WINDOW);
    _spark->set_values(_watch_series);
}

void DeviceDrawer::_update_watch_mm() {
    // Until a first answer arrives there is nothing to average, and the division below would be by
    // zero.
    if (_watch_count == 0 || !_watch_min || !_watch_max) {
        _lat_mm->setText(DRAWER_DASH);
        return;
    }
    _lat_mm->setText(min_avg_max(*_watch_min, _watch_sum / _watch_count, *_watch_max));
}

}  // namespace kestrovan::ui
