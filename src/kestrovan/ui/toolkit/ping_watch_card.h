// The "Ping watch" card: an address, Start/Stop, a min/avg/max readout, a line
// that says what is watched and how many pings went unanswered, and the latency
// graph of the last WATCH_WINDOW results. GUI thread only.
#pragma once

#include <optional>

#include <QString>
#include <QCoreApplication>

#include "kestrovan/ui/toolkit/card.h"
#include "kestrovan/ui/toolkit/ping_watch_worker.h"
#include "kestrovan/ui/toolkit/sparkline.h"

class QHideEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrovan::ui {

inline constexpr const char* STOP = QT_TRANSLATE_NOOP("kestrovan", "Stop");

// A latency in whole milliseconds, exact halves to the even neighbour (2.5 -> "2");
// "<1" below one millisecond.
QString _format_ms(double ms);

class PingWatchCard final : public ToolkitCard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PingWatchCard)
public:
    explicit PingWatchCard(QWidget* parent = nullptr);
    // Stops and joins a running watch first.
    ~PingWatchCard() override;

    bool is_watching() const { return _worker != nullptr; }
    PingWatchWorker* worker() const { return _worker; }
    const LatencySeries& series() const { return _series; }
    QLineEdit* input() const { return _input; }
    QPushButton* start_button() const { return _start_btn; }
    QLabel* readout() const { return _readout; }
    Sparkline* sparkline() const { return _spark; }

    void _toggle_watch();
    void _start();
    void _stop();
    void _on_sample(double latency);
    void _on_lost();

protected:
    // Every hide stops the watch; collapsing the card is no hide.
    void hideEvent(QHideEvent* event) override;

private:
    void _push(const LatencySample& value);
    void _on_input_changed();
    void _show_readout();
    void _show_status();

    PingWatchWorker* _worker = nullptr;
    LatencySeries _series;
    int _count = 0;  // replies of the watch
    int _lost = 0;   // pings of the watch without a reply
    double _sum = 0.0;
    std::optional<double> _min;
    std::optional<double> _max;
    QString _ip;  // the address of the current (or last) watch
    QLineEdit* _input = nullptr;
    QPushButton* _start_btn = nullptr;
    QLabel* _readout = nullptr;
    // "pingWatchStatus": while a watch runs, its address and unanswered pings;
    // after a Stop, the last watch's count; hidden before the first watch.
    QLabel* _status = nullptr;
    Sparkline* _spark = nullptr;
    // Increased by every Start: results of an earlier watch still queued are dropped.
    quint64 _gen = 0;
};

}  // namespace kestrovan::ui
