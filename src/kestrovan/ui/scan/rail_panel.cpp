/*
 * Builds the toolkit side panel and its cards, and hands back pointers to the parts a caller goes
 * on to use. _make_rail_panel sets up the title row and scroll area, then calls add_cards with the
 * body's layout; _make_rail_cards can do that filling. The panel is created without a parent, so
 * the caller has to place or delete it, and the widgets inside go with it.
 */
#include "kestrovan/ui/scan/rail_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/toolkit/ip_check_card.h"
#include "kestrovan/ui/toolkit/network_info_card.h"
#include "kestrovan/ui/toolkit/reachability_card.h"
#include "kestrovan/ui/toolkit/subnet_calc_card.h"

namespace kestrovan::ui {
namespace {
const char SCROLLABLE[] = "scrollable";
}  // namespace

RailPanelParts _make_rail_panel(const std::function<void(QVBoxLayout*)>& add_cards) {
    const bool rtl = app_is_rtl();
    RailPanelParts parts{};
    parts.panel = new QWidget;
    parts.panel->setObjectName(QStringLiteral("toolkitPanel"));
    auto* outer = new QVBoxLayout(parts.panel);
    outer->setContentsMargins(0, 14, 0, 18);
    outer->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(RAIL_PAD, 0, RAIL_PAD, 0);
    header->setSpacing(8);
    auto* title = new QLabel(t(TOOLKIT_TITLE).toUpper());
    title->setObjectName(QStringLiteral("toolkitTitle"));
    title->setTextFormat(Qt::PlainText);
    header->addWidget(title);
    header->addStretch(1);
    // The arrow points to the window edge the rail folds towards.
    parts.collapse = new QPushButton(rtl ? QStringLiteral("\u00ab") : QStringLiteral("\u00bb"));
    parts.collapse->setObjectName(QStringLiteral("railCollapseBtn"));
    parts.collapse->setFixedSize(26, 26);
    parts.collapse->setCursor(Qt::PointingHandCursor);
    parts.collapse->setFocusPolicy(Qt::NoFocus);
    header->addWidget(parts.collapse);
    outer->addLayout(header);

    parts.scroll = new QScrollArea;
    parts.scroll->setObjectName(QStringLiteral("toolkitScroll"));
    parts.scroll->setWidgetResizable(true);
    parts.scroll->setFrameShape(QFrame::NoFrame);
    parts.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there takes a constant width, so the cards do not change width when
    // they begin to overflow. Whether there is anything to scroll is told by the "scrollable"
    // property instead.
    parts.scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* body_widget = new QWidget;
    body_widget->setObjectName(QStringLiteral("toolkitBody"));
    parts.body = new QVBoxLayout(body_widget);
    parts.body->setSpacing(12);
    // The scrollbar sits on the left under right to left, so the margins are 12 left and 14 right
    // there, and 14 left and 12 right otherwise.
    if (rtl) parts.body->setContentsMargins(RAIL_BAR_GAP, 0, RAIL_PAD, 0);
    else parts.body->setContentsMargins(RAIL_PAD, 0, RAIL_BAR_GAP, 0);
    // In place before the cards go in: the scroll area measures the body it
    // is given, and unstyled cards measured now would be measured again.
    outer->addWidget(parts.scroll, 1);
    parts.scroll->setWidget(body_widget);
    if (add_cards) add_cards(parts.body);
    // Takes up the spare height, so the cards stay together at the top.
    parts.body->addStretch(1);

    QScrollBar* vsb = parts.scroll->verticalScrollBar();
    // rangeChanged reports later changes only, so the first state is set by hand.
    _sync_rail_scrollbar_of(vsb);
    QObject::connect(vsb, &QScrollBar::rangeChanged, vsb, [vsb](int, int) { _sync_rail_scrollbar_of(vsb); });
    return parts;
}

void _sync_rail_scrollbar_of(QScrollBar* vsb) {
    const bool scrollable = vsb->maximum() > vsb->minimum();
    const QVariant current = vsb->property(SCROLLABLE);
    // An unset property also reads as false, so without isValid() a bar that starts with nothing
    // to scroll would never get the property.
    if (current.isValid() && current.toBool() == scrollable) return;
    vsb->setProperty(SCROLLABLE, scrollable);
    // Style sheet rules that select on a property are matched when a widget is polished, so a new
    // value shows only after this pair.
    vsb->style()->unpolish(vsb);
    vsb->style()->polish(vsb);
}

// The cards start without a parent and get one from addWidget, provided `layout` already belongs
// to a widget. Both functions are taken by value and moved into their cards.
RailCards _make_rail_cards(QVBoxLayout* layout, ReachabilityBus* bus, const QString& default_cidr,
                           TakenIpsFn taken_ips_for, IpStatusFn ip_status) {
    RailCards cards{};
    cards.reach = new ReachabilityCard(nullptr, bus);
    cards.netinfo = new NetworkInfoCard;
    cards.calc = new SubnetCalcCard(std::move(taken_ips_for), default_cidr);
    cards.ipcheck = new IpCheckCard(std::move(ip_status));
    layout->addWidget(cards.reach);
    layout->addWidget(cards.netinfo);
    layout->addWidget(cards.calc);
    layout->addWidget(cards.ipcheck);
    return cards;
}

}  // namespace kestrovan::ui
