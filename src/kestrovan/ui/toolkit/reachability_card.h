// The "Reachability" card: a "Run check" header button, the Gateway, Internet
// and DNS rows and the verdict line, painted from a ReachabilityBus. GUI thread only.
#pragma once

#include <utility>

#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QCoreApplication>

#include "kestrovan/ui/toolkit/card.h"
#include "kestrovan/ui/toolkit/reachability_bus.h"

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace kestrovan::ui {

class ReachabilityCard final : public ToolkitCard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReachabilityCard)
public:
    // Without a bus the card makes its own, whose checks no other card sees.
    explicit ReachabilityCard(QWidget* parent = nullptr, ReachabilityBus* bus = nullptr);

    ReachabilityBus* bus() const { return _bus; }
    QPushButton* run_button() const { return _run_btn; }
    // (dot label, status label) of a step key.
    std::pair<QLabel*, QLabel*> row(const QString& key) const { return _rows.value(key); }
    QVariantAnimation* pulse(const QString& key) const { return _pulse.value(key); }
    QLabel* verdict() const { return _verdict; }

private:
    void _run();
    void _on_run_started();
    void _on_started(const QString& key);
    void _on_resolved(const QString& key, bool reachable);
    void _on_done(bool all_ok);
    std::pair<QLabel*, QLabel*> _add_row(const QString& label);
    void _set_state(const QString& key, const QString& state);
    QVariantAnimation* _make_pulse(const QString& key);
    void _pulse_frame(const QString& key, double opacity);
    void _sync_from_bus();

    ReachabilityBus* _bus = nullptr;
    QPushButton* _run_btn = nullptr;
    QPixmap _wait_pm;
    QMap<QString, std::pair<QLabel*, QLabel*>> _rows;
    QMap<QString, QVariantAnimation*> _pulse;
    QLabel* _verdict = nullptr;
};

}  // namespace kestrovan::ui
