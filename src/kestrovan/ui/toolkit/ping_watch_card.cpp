/*
 * Pings one address repeatedly and shows the latencies as a graph, a min/avg/max readout and a
 * count of unanswered pings. _toggle_watch() starts or stops a PingWatchWorker, whose signals
 * reach _on_sample() and _on_lost(); both update the totals and pass through _push() to the graph
 * and the status line. A non-null _worker means that a watch runs, and the status line and the
 * handlers go by it. The totals cover the whole watch, while _series keeps just the last
 * WATCH_WINDOW results.
 */
#include "kestrovan/ui/toolkit/ping_watch_card.h"

#include <cmath>

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "kestrovan/i18n.h"
#include "kestrovan/scan/subnet.h"
#include "kestrovan/ui/shared/widgets.h"

namespace kestrovan::ui {

namespace {

constexpr const char* PING_WATCH = QT_TRANSLATE_NOOP("kestrovan", "Ping watch");
constexpr const char* START = QT_TRANSLATE_NOOP("kestrovan", "Start");
constexpr const char* LATENCY_READOUT = QT_TRANSLATE_NOOP("kestrovan", "min %1 · avg %2 · max %3");
constexpr const char* WATCH_HINT =
    QT_TRANSLATE_NOOP("kestrovan", "Enter an IP and press Start to watch latency over time");
constexpr const char* WATCH_INVALID = QT_TRANSLATE_NOOP("kestrovan", "Enter a valid IPv4 address to watch");
// While a watch runs and has no latency to plot.
constexpr const char* WATCH_WAITING = QT_TRANSLATE_NOOP("kestrovan", "Waiting for a reply");
constexpr const char* WATCHING = QT_TRANSLATE_NOOP("kestrovan", "Watching %1");
const QString WATCH_PLACEHOLDER = QStringLiteral("192.168.1.22");

}  // namespace

// Examples: 0.4 gives "<1", 2.5 gives "2" and 3.5 gives "4".
QString _format_ms(double ms) {
    // A reply faster than a millisecond is not "0": that reads as no time at all.
    if (ms < 1.0) return QStringLiteral("<1");
    // std::nearbyint under the default rounding mode: half to even.
    return QString::number(std::nearbyint(ms), 'f', 0);
}

PingWatchCard::PingWatchCard(QWidget* parent) : ToolkitCard(t(PING_WATCH), true, parent) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    _input = _make_toolkit_input(WATCH_PLACEHOLDER, {}, row);
    _input->setMinimumWidth(220);
    _start_btn = _make_run_button(t(START), row);
    _readout = new QLabel(row);
    _readout->setObjectName(QStringLiteral("pingWatchReadout"));
    // Keeps min, avg and max in this order under a right-to-left interface too.
    _readout->setLayoutDirection(Qt::LeftToRight);
    _readout->setTextFormat(Qt::PlainText);
    layout->addWidget(_input);
    layout->addWidget(_start_btn);
    layout->addStretch(1);
    layout->addWidget(_readout);
    body->addWidget(row);
    _status = new QLabel(this);
    _status->setObjectName(QStringLiteral("pingWatchStatus"));
    _status->setTextFormat(Qt::PlainText);
    _status->hide();
    body->addWidget(_status);
    _spark = new Sparkline(t(WATCH_HINT), this);
    body->addWidget(_spark);
    _show_readout();

    connect(_input, &QLineEdit::returnPressed, this, &PingWatchCard::_toggle_watch);
    connect(_start_btn, &QPushButton::clicked, this, &PingWatchCard::_toggle_watch);
    connect(_input, &QLineEdit::textChanged, this, &PingWatchCard::_on_input_changed);
}

// Runs before the base destructor deletes the child widgets, so _stop() can still use them, and
// the worker has ended before the card is gone.
PingWatchCard::~PingWatchCard() { _stop(); }

void PingWatchCard::_toggle_watch() {
    if (_worker) _stop();
    else _start();
}

// An invalid address changes only the graph's placeholder; the totals and the graph of the
// previous watch stay until a valid start resets them.
void PingWatchCard::_start() {
    const QString ip = _input->text().trimmed();
    // Strict dotted quad; 0.0.0.0 included.
    if (!scan::parse_ipv4(ip)) {
        _spark->set_placeholder(t(WATCH_INVALID));
        return;
    }
    _stop();
    _series.clear();
    _count = 0;
    _lost = 0;
    _sum = 0.0;
    _min.reset();
    _max.reset();
    _ip = ip;
    _show_readout();
    _spark->set_values(_series);
    _spark->set_placeholder(t(WATCH_WAITING));
    // The field is locked for the length of the watch, so it goes on showing the address being
    // pinged; _stop() unlocks it.
    _input->setReadOnly(true);
    _start_btn->setText(t(STOP));

    // Results are queued to the GUI thread, so some of an old watch may arrive after a new one has
    // started. Each connection remembers its number: a late result of watch 1 finds _gen at 2 and
    // is dropped.
    const quint64 gen = ++_gen;
    auto* worker = new PingWatchWorker(ip);
    connect(worker->signals, &PingWatchSignals::sample, this, [this, gen](double latency) {
        if (gen == _gen) _on_sample(latency);
    });
    connect(worker->signals, &PingWatchSignals::lost, this, [this, gen] {
        if (gen == _gen) _on_lost();
    });
    // Set before _show_status(), which shows "Watching" only when there is a worker, and before
    // start(), as the handlers ignore results without one.
    _worker = worker;
    _show_status();
    worker->start();
}

// May be called at any time: without a worker it only resets the field and the button. _worker is
// emptied first, so _show_status() below already writes the final tally instead of "Watching".
void PingWatchCard::_stop() {
    if (PingWatchWorker* worker = std::exchange(_worker, nullptr)) {
        worker->cancel();
        // Bounded: the ping in flight reads the cancel flag every 50 ms.
        worker->wait();
        // Comes after wait(), so the worker is not deleted while it still runs.
        worker->deleteLater();
        _spark->set_placeholder(t(WATCH_HINT));
        _show_status();
    }
    _input->setReadOnly(false);
    _start_btn->setText(t(START));
}

void PingWatchCard::_on_sample(double latency) {
    // Drops results still queued when the watch was stopped; _gen has not changed then, so the
    // number test alone would let them in.
    if (!_worker) return;
    ++_count;
    _sum += latency;
    // The first sample sets both extremes; starting from 0 instead would pin the minimum there.
    _min = _min ? std::min(*_min, latency) : latency;
    _max = _max ? std::max(*_max, latency) : latency;
    _show_readout();
    _push(latency);
}

// A lost ping leaves min, avg and max alone. It enters the series as an entry without a value, so
// it still takes a place in the window.
void PingWatchCard::_on_lost() {
    if (!_worker) return;
    ++_lost;
    _push(std::nullopt);
}

void PingWatchCard::_push(const LatencySample& value) {
    _series.append(value);
    while (_series.size() > WATCH_WINDOW) _series.removeFirst();
    _spark->set_values(_series);
    _show_status();
}

// Typing replaces the message about an invalid address with the usual hint; during a watch the
// waiting text is left as it is.
void PingWatchCard::_on_input_changed() {
    if (!_worker) _spark->set_placeholder(t(WATCH_HINT));
}

void PingWatchCard::_show_readout() {
    // No reply yet: dashes are shown, and the division by _count below is not reached with zero.
    if (_count == 0 || !_min || !_max) {
        _readout->setText(fmt(t(LATENCY_READOUT), DASH, DASH, DASH));
        return;
    }
    // Taken over all replies of the watch: 10, 20 and 60 ms read as min 10, avg 30, max 60, even
    // when the graph has dropped some of them.
    _readout->setText(fmt(t(LATENCY_READOUT), ltr(_format_ms(*_min)), ltr(_format_ms(_sum / _count)),
                          ltr(_format_ms(*_max))));
}

// With 8 replies and 2 losses, sent is 10 and the line says 2 of 10 unanswered. After a stop the
// tally stays, without the address; with nothing sent the text is empty and the label is hidden.
void PingWatchCard::_show_status() {
    // The whole watch counts, not only the results the graph still holds.
    const int sent = _count + _lost;
    QString text;
    if (_worker && sent == 0)
        text = fmt(t(WATCHING), ltr(_ip));
    else if (_worker)
        text = fmt(QCoreApplication::translate("kestrovan", "Watching %1 · %2 of %n ping(s) unanswered", nullptr, sent),
                   ltr(_ip), _lost);
    else if (sent > 0)
        text = fmt(QCoreApplication::translate("kestrovan", "%1 of %n ping(s) unanswered", nullptr, sent), _lost);
    _status->setText(text);
    _status->setVisible(!text.isEmpty());
}

// Hiding the card ends the watch, and showing it again does not resume it. Collapsing hides only
// _body, not the card, so a watch goes on in a collapsed card.
void PingWatchCard::hideEvent(QHideEvent* event) {
    ToolkitCard::hideEvent(event);
    _stop();
}

}  // namespace kestrovan::ui
