// The open Field Toolkit panel of the scan page's rail: the title row with
// the collapse button, and a scroll body that holds the rail's four cards.
// The body's side margins and the collapse arrow are mirrored by hand under
// right to left (a box layout keeps uneven margins as given). GUI thread only.
#pragma once

#include <functional>

#include <QCoreApplication>
#include <QString>

#include "kestrovan/ui/toolkit/scan_context.h"

class QPushButton;
class QScrollArea;
class QScrollBar;
class QVBoxLayout;
class QWidget;

namespace kestrovan::ui {

class ReachabilityBus;
class ReachabilityCard;
class NetworkInfoCard;
class SubnetCalcCard;
class IpCheckCard;

inline constexpr int RAIL_PAD = 14;      // header side margins; body margin away from the scrollbar
inline constexpr int RAIL_BAR_GAP = 12;  // body margin on the scrollbar's side
inline constexpr char TOOLKIT_TITLE[] = QT_TRANSLATE_NOOP("kestrovan", "Field Toolkit");

struct RailPanelParts {
    QWidget* panel;          // "toolkitPanel"
    QPushButton* collapse;   // "railCollapseBtn"
    QScrollArea* scroll;     // "toolkitScroll"
    QVBoxLayout* body;       // layout of "toolkitBody"
};

// Builds the panel, lets `add_cards` fill the body's layout, then closes the
// body with a stretch. The scrollbar's "scrollable" property follows its
// range from here on.
RailPanelParts _make_rail_panel(const std::function<void(QVBoxLayout*)>& add_cards);

// Sets the "scrollable" property of `vsb` (maximum > minimum) and re-polishes
// it, only when the property is unset or its value changes.
void _sync_rail_scrollbar_of(QScrollBar* vsb);

struct RailCards {
    ReachabilityCard* reach;
    NetworkInfoCard* netinfo;
    SubnetCalcCard* calc;
    IpCheckCard* ipcheck;
};

// The rail's cards in order (no ping watch), added to `layout`.
RailCards _make_rail_cards(QVBoxLayout* layout, ReachabilityBus* bus, const QString& default_cidr,
                           TakenIpsFn taken_ips_for, IpStatusFn ip_status);

}  // namespace kestrovan::ui
