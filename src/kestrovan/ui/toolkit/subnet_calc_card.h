// The "Subnet calculator" card: mask, network and usable hosts of a typed
// IPv4 network, and up to three free addresses of the last finished scan of
// that network as chips that copy themselves. Pure computation. GUI thread only.
#pragma once

#include <utility>

#include <QCoreApplication>
#include <QMap>
#include <QString>
#include <QStringList>

#include "kestrovan/ui/shared/widgets.h"
#include "kestrovan/ui/toolkit/card.h"
#include "kestrovan/ui/toolkit/scan_context.h"

class QLabel;
class QLineEdit;
class QMouseEvent;
class QVBoxLayout;
class QWidget;

namespace kestrovan::ui {

class FlowLayout;

inline constexpr const char* FREE_SCAN_HINT = QT_TRANSLATE_NOOP("kestrovan", "Scan this subnet to find free IPs");
inline constexpr const char* FREE_TOO_LARGE = QT_TRANSLATE_NOOP("kestrovan", "narrow to /20 or smaller");
inline constexpr const char* FREE_NONE = QT_TRANSLATE_NOOP("kestrovan", "none free in this range");

namespace detail {

// One free address; any mouse release (any button, also ending a selection)
// copies the whole address after the label's own handling.
class FreeIpChip final : public LtrValueLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FreeIpChip)
public:
    explicit FreeIpChip(const QString& ip, QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* ev) override;
};

}  // namespace detail

class SubnetCalcCard final : public ToolkitCard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SubnetCalcCard)
public:
    // Closed at first; computes once for `default_cidr`.
    explicit SubnetCalcCard(TakenIpsFn taken_ips_for, const QString& default_cidr = {}, QWidget* parent = nullptr);

    // Recomputes from the input with a fresh taken set.
    void refresh();
    // Puts `cidr` into the input when non-empty and different (the text change
    // recomputes); otherwise changes nothing.
    void set_subnet(const QString& cidr);

    QLineEdit* input() const { return _input; }
    QWidget* results() const { return _results; }
    QLabel* value_label(const QString& key) const { return _vals.value(key); }
    QWidget* chips_host() const { return _chips_host; }
    FlowLayout* chips_flow() const { return _chips_flow; }
    QLabel* free_message() const { return _free_msg; }
    // The chips' addresses in layout order.
    QStringList chip_texts() const;

    // The input's text-changed slot; reads the input, not `text`.
    void _recompute(const QString& text = {});

private:
    QLabel* _calc_row(QVBoxLayout* layout, const QString& label);
    void _clear_chips();
    void _show_free_message(const QString& text);
    void _compute();

    const TakenIpsFn _taken_ips_for;
    AppLineEdit* _input = nullptr;
    QWidget* _results = nullptr;
    QMap<QString, QLabel*> _vals;
    QWidget* _chips_host = nullptr;
    FlowLayout* _chips_flow = nullptr;
    QLabel* _free_msg = nullptr;
};

}  // namespace kestrovan::ui
