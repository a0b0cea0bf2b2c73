/*
 * Builds the toolkit page and deals four of its cards into a grid whose column count follows the
 * width. The page takes the calculator's subnet and the two lookup callbacks from the scan
 * context, or from fallbacks without one, then creates the cards and lays them out in a scroll
 * area. CardColumns reflows on a resize only when the count changes. Each show passes the active
 * subnet to the calculator and recomputes it.
 */
#include "kestrovan/ui/toolkit/toolkit_page.h"

#include <exception>

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include "kestrovan/i18n.h"
#include "kestrovan/log.h"
#include "kestrovan/scan/adapters.h"
#include "kestrovan/ui/toolkit/ip_check_card.h"
#include "kestrovan/ui/toolkit/network_info_card.h"
#include "kestrovan/ui/toolkit/ping_watch_card.h"
#include "kestrovan/ui/toolkit/reachability_card.h"
#include "kestrovan/ui/toolkit/subnet_calc_card.h"

namespace kestrovan::ui {

using namespace toolkit_page;

namespace {
const log::Logger logger("kestrovan.ui.toolkit_page");
}  // namespace

CardColumns::CardColumns(QList<QWidget*> cards, QWidget* parent) : QWidget(parent), _cards(std::move(cards)) {
    _hbox = new QHBoxLayout(this);
    _hbox->setContentsMargins(0, 0, 0, 0);
    _hbox->setSpacing(GRID_GAP);
    // _cols starts at 0 and _columns_for never returns less than 1, so this first call always
    // builds the columns.
    _reflow(_columns_for(width()));
}

int CardColumns::_columns_for(int width) {
    if (width <= 0) return 1;
    // n columns need n * 330 + (n - 1) * 12 px; adding one gap to the width makes that a plain
    // division. 672 px gives 684 / 342 = 2 columns, while 671 px gives 683 / 342, rounded down to
    // 1.
    return std::max(1, (width + GRID_GAP) / (MIN_COL_W + GRID_GAP));
}

void CardColumns::_reflow(int cols) {
    if (cols == _cols) return;
    _cols = cols;
    // Taking a card out moves the keyboard focus away from inside it: it goes
    // back where it was once the cards stand in their new columns.
    QPointer<QWidget> focused = QApplication::focusWidget();
    bool focus_in_card = false;
    // isAncestorOf does not count the widget itself, so a card that holds the focus directly needs
    // its own comparison.
    for (QWidget* card : _cards)
        if (focused && (focused == card || card->isAncestorOf(focused))) focus_in_card = true;
    // Collected before the move, because setParent makes a card invisible and isHidden() could
    // then no longer tell which ones were hidden on purpose.
    QList<QWidget*> shown;
    for (QWidget* card : _cards)
        if (!card->isHidden()) shown << card;
    // Cards first, so that deleting an old column never takes one with it.
    // Qt shows a re-parented card again (queued) unless it was hidden on purpose.
    for (QWidget* card : _cards) card->setParent(nullptr);
    for (QWidget* column : _columns) column->deleteLater();
    _columns.clear();
    while (QLayoutItem* item = _hbox->takeAt(0)) delete item;
    for (int c = 0; c < cols; ++c) {
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(GRID_GAP);
        // Card i lands in column i % cols: four cards in three columns give {0, 3}, {1} and {2}.
        // With more columns than cards the extra columns stay empty but keep their share of the
        // width. addWidget also gives the card its new parent.
        for (qsizetype i = c; i < _cards.size(); i += cols) layout->addWidget(_cards.at(i));
        layout->addStretch(1);
        _hbox->addWidget(column, 1);
        _columns.append(column);
    }
    if (focus_in_card && focused) {
        // Focus needs the card shown: show the ones that were at once.
        for (QWidget* card : shown) card->show();
        focused->setFocus(Qt::OtherFocusReason);
    }
}

void CardColumns::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _reflow(_columns_for(width()));
}

ToolkitPage::ToolkitPage(Collaborators collaborators, QWidget* parent)
    : QWidget(parent), _scan_context(std::move(collaborators.scan_context)) {
    setObjectName(QStringLiteral("toolkitPage"));

    QString default_cidr;
    TakenIpsFn taken_ips_for;
    IpStatusFn ip_status;
    // Read from the member, since the parameter's scan context has been moved from.
    if (_scan_context) {
        default_cidr = _scan_context->active_subnet();
        taken_ips_for = _scan_context->taken_ips_for;
        ip_status = _scan_context->ip_status;
    } else {
        default_cidr = scan::default_subnet();
        // An absent set, not an empty one: the calculator then shows its scan hint instead of
        // presenting unscanned addresses as free.
        taken_ips_for = [](const QString&) { return std::optional<QSet<QString>>{}; };
        ip_status = [](const QString&) { return IpStatus{}; };
    }

    _reach_card = new ReachabilityCard(nullptr, collaborators.reachability_bus);
    _netinfo_card = new NetworkInfoCard;
    _calc_card = new SubnetCalcCard(std::move(taken_ips_for), default_cidr);
    _ipcheck_card = new IpCheckCard(std::move(ip_status));
    _pingwatch_card = new PingWatchCard;
    _calc_card->set_open(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("toolkitPageScroll"));
    // The body follows the viewport's width, and through it the grid gets the resize events that
    // decide its column count.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("toolkitPageBody"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(12);
    // Given before the cards go in: the scroll area measures the body it is
    // given, and unstyled cards measured now would be measured again.
    scroll->setWidget(body);
    layout->addWidget(_build_header());
    layout->addWidget(_pingwatch_card);
    _grid = new CardColumns({_reach_card, _netinfo_card, _calc_card, _ipcheck_card});
    layout->addWidget(_grid);
    layout->addStretch(1);
}

QFrame* ToolkitPage::_build_header() {
    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("toolkitPageHeader"));
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 14);
    layout->setSpacing(4);
    auto* title = new QLabel(t(TITLE), header);
    title->setObjectName(QStringLiteral("toolkitPageTitle"));
    title->setTextFormat(Qt::PlainText);
    auto* subtitle = new QLabel(t(SUBTITLE), header);
    subtitle->setObjectName(QStringLiteral("toolkitPageSubtitle"));
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(subtitle);
    return header;
}

void ToolkitPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // An event handler is called by Qt, so exceptions from the context's callbacks or the
    // calculator are logged here and go no further.
    try {
        if (_scan_context) _calc_card->set_subnet(_scan_context->active_subnet());
        // set_subnet does nothing when the subnet is unchanged, yet the taken addresses may differ
        // since the last show, so the refresh is unconditional.
        _calc_card->refresh();
    } catch (const std::exception& e) {
        logger.warning("Toolkit page sync failed (%s)", e.what());
    } catch (...) {
        logger.warning("Toolkit page sync failed");
    }
}

}  // namespace kestrovan::ui
