// The field toolkit as a full page: the ping watch across the top and the
// other four cards in equal columns whose count follows the width. GUI thread.
#pragma once

#include <optional>

#include <QCoreApplication>
#include <QList>
#include <QWidget>

#include "kestrovan/ui/toolkit/reachability_bus.h"
#include "kestrovan/ui/toolkit/scan_context.h"

class QFrame;
class QHBoxLayout;
class QResizeEvent;
class QShowEvent;

namespace kestrovan::ui {

class IpCheckCard;
class NetworkInfoCard;
class PingWatchCard;
class ReachabilityCard;
class SubnetCalcCard;

// The module's constants (other pages have a TITLE of their own).
namespace toolkit_page {
inline constexpr const char* TITLE = QT_TRANSLATE_NOOP("kestrovan", "Field Toolkit");
inline constexpr const char* SUBTITLE =
    QT_TRANSLATE_NOOP("kestrovan", "Quick checks for when you are standing at the rack — no full scan required.");
inline constexpr int MIN_COL_W = 330;  // least width of a card column, px
inline constexpr int GRID_GAP = 12;    // between columns and between the cards of a column, px
}  // namespace toolkit_page

// Cards dealt round-robin into equal-width columns; a resize rebuilds the
// columns only when their count changes, moving the cards, never rebuilding them.
class CardColumns final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardColumns)
public:
    explicit CardColumns(QList<QWidget*> cards, QWidget* parent = nullptr);

    // max(1, (width + GRID_GAP) / (MIN_COL_W + GRID_GAP)); 1 for width <= 0.
    static int _columns_for(int width);
    // Deals the cards into `cols` columns; nothing when that count is shown.
    void _reflow(int cols);

    int column_count() const { return _cols; }
    const QList<QWidget*>& columns() const { return _columns; }
    QHBoxLayout* row_layout() const { return _hbox; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    const QList<QWidget*> _cards;
    QHBoxLayout* _hbox = nullptr;
    int _cols = 0;
    QList<QWidget*> _columns;
};

struct ToolkitPageCollaborators {
    std::optional<ToolkitScanContext> scan_context;
    ReachabilityBus* reachability_bus = nullptr;
};

class ToolkitPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolkitPage)

public:
    using Collaborators = ToolkitPageCollaborators;
    // Without a scan context the calculator starts on default_subnet() and
    // neither it nor the IP check claims anything; without a bus the
    // reachability card checks on its own.
    explicit ToolkitPage(Collaborators collaborators = {}, QWidget* parent = nullptr);

    ReachabilityCard* reach_card() const { return _reach_card; }
    NetworkInfoCard* netinfo_card() const { return _netinfo_card; }
    SubnetCalcCard* calc_card() const { return _calc_card; }
    IpCheckCard* ipcheck_card() const { return _ipcheck_card; }
    PingWatchCard* pingwatch_card() const { return _pingwatch_card; }
    CardColumns* grid() const { return _grid; }

protected:
    // Every show: the calculator follows the active subnet (with a context)
    // and recomputes.
    void showEvent(QShowEvent* event) override;

private:
    QFrame* _build_header();

    const std::optional<ToolkitScanContext> _scan_context;
    ReachabilityCard* _reach_card = nullptr;
    NetworkInfoCard* _netinfo_card = nullptr;
    SubnetCalcCard* _calc_card = nullptr;
    IpCheckCard* _ipcheck_card = nullptr;
    PingWatchCard* _pingwatch_card = nullptr;
    CardColumns* _grid = nullptr;
};

}  // namespace kestrovan::ui
