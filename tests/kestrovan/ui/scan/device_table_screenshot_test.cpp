// The populated device table in its card, grouped and not, with a hovered
// row and conflict rows, in both reading directions.
#include <memory>

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "kestrovan/ui/scan/constants.h"
#include "kestrovan/ui/scan/dev_sample.h"
#include "kestrovan/ui/scan/device_delegate.h"
#include "kestrovan/ui/scan/device_filter_proxy.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/device_table_view.h"
#include "kestrovan/ui/scan/grouping_proxy.h"
#include "kestrovan/ui/scan/scan_progress.h"
#include "kestrovan/ui/shared/theme.h"
#include "support/ui/screenshot.h"
#include "table_fixtures.h"

namespace kestrovan::ui {
namespace {

using test_rows::dev;

// The rows go from the model through the filter to the grouping proxy, and the view reads from the
// filter or the proxy depending on the flag. The constructor wires the chain, applies the spans
// once by hand and starts the progress line. Later resets, resizes and the first show adjust
// spans, column widths and the hovered row.
class TableCard final : public QWidget {
public:
    explicit TableCard(bool grouped) {
        // Each sample becomes a new entry of its own, since the model holds shared records that
        // can be changed in place.
        for (const auto& e : villa_devices()) model.add_device(std::make_shared<DeviceEntry>(e));
        model.add_device(dev("192.168.1.90", "AA:BB:CC:00:00:90", "Cisco Systems, Inc", "core-sw1", 0.8,
                             status::ONLINE, "Core switch"));
        model.add_device(dev("192.168.1.91", "AA:BB:CC:00:00:91", "2N TELEKOMUNIKACE a.s.", "", 3.0,
                             status::ONLINE, "Intercom"));
        // The header's indicator and the filter's sort are set by separate calls, so both must
        // name the same column.
        model.set_sort_indicator(COL_IP);
        filter.setSourceModel(&model);
        filter.sort(COL_IP);
        grouping.setSourceModel(&filter);

        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(24, 24, 24, 24);
        card = new ScanTableCard;
        card->setObjectName("scanTableCard");
        auto* layout = new QVBoxLayout(card);
        layout->setContentsMargins(1, 1, 1, 1);
        layout->setSpacing(0);
        view = new DeviceTableView;
        view->setObjectName("deviceTable");
        view->setItemDelegate(new DeviceDelegate(view));
        view->setFrameShape(QFrame::NoFrame);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setShowGrid(false);
        view->verticalHeader()->hide();
        view->verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
        view->horizontalHeader()->setHighlightSections(false);
        layout->addWidget(view);
        auto* line = new ScanProgressLine(card);
        card->attach_progress(line, view->horizontalHeader());
        outer->addWidget(card);
        // A rebuild of the groups moves the header rows, so the spans are laid again after each
        // reset. With the view as context, the connection ends when the view is destroyed.
        QObject::connect(&grouping, &QAbstractItemModel::modelReset, view, [this] { apply_spans(); });
        grouping.set_active(grouped);
        // The two proxies are different types, so one branch is cast to give the conditional a
        // common pointer type.
        view->setModel(grouped ? static_cast<QAbstractItemModel*>(&grouping) : &filter);
        // The reset from set_active came before the view had its model, when apply_spans returned
        // early, so this call sets the first spans.
        apply_spans();
        line->start();
    }

    void apply_spans() {
        // Old spans go first; otherwise a row that was a header before the rebuild would stay
        // merged across the table.
        view->clearSpans();
        if (view->model() != &grouping) return;
        for (int r : grouping.header_rows()) view->setSpan(r, 0, 1, COLUMN_COUNT);
    }

    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        int fixed = 0;
        // Widths of zero or less mark flexible columns and add nothing to the fixed sum.
        for (int w : COLUMN_WIDTHS) fixed += w > 0 ? w : 0;
        // With fixed columns of 700 in a 1280 px card, each flexible column gets (1280 - 90 - 700)
        // / 2 = 245 px, and never less than 120.
        const int flexible = std::max(120, (width() - 90 - fixed) / 2);
        for (int c = 0; c < COLUMN_COUNT; ++c)
            view->setColumnWidth(c, COLUMN_WIDTHS[size_t(c)] > 0 ? COLUMN_WIDTHS[size_t(c)] : flexible);
    }

    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // Hover the fourth row, as a pointer would.
        QTimer::singleShot(0, view, [this] {
            // The zero timer defers this until the event loop runs after the show, when the row
            // positions are known.
            const QPoint at(view->viewport()->width() / 2, view->rowViewportPosition(3) + 10);
            QMouseEvent move(QEvent::MouseMove, QPointF(at), view->viewport()->mapToGlobal(QPointF(at)),
                             Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view->viewport(), &move);
        });
    }

    // Each proxy is declared after its source, so destruction in reverse order takes the proxies
    // down first.
    DeviceTableModel model;
    DeviceFilterProxy filter;
    GroupingProxy grouping;
    ScanTableCard* card = nullptr;
    DeviceTableView* view = nullptr;
};

TEST(DeviceTableScreenshots, GroupedAndUngroupedInBothDirections) {
    for (bool grouped : {false, true}) {
        const auto shots = test::take_screenshots(
            grouped ? QStringLiteral("device_table_grouped") : QStringLiteral("device_table_card"),
            [grouped] { return std::make_unique<TableCard>(grouped); }, {QSize(1280, 800), QSize(1800, 1000)});
        // Two sizes in two reading directions give four shots.
        ASSERT_EQ(shots.size(), 4u);
        for (const auto& s : shots) {
            SCOPED_TRACE(s.path.toStdString());
            EXPECT_EQ(s.image.size(), s.size);
            int hover = 0, critical = 0, progress = 0;
            // Sampling every second pixel both ways reads a quarter of the image: 640 x 400
            // samples at 1280 x 800. The thresholds below count samples, so 1000 stands for
            // roughly 4000 pixels.
            for (int y = 0; y < s.image.height(); y += 2)
                for (int x = 0; x < s.image.width(); x += 2) {
                    const QColor c = s.image.pixelColor(x, y);
                    hover += c == token_color("hover");
                    critical += c == token_color("row_critical");
                    progress += c == token_color("blue_soft") || c == token_color("blue");
                }
            EXPECT_GT(hover, 1000);
            EXPECT_GT(critical, 1000);
            EXPECT_GT(progress, 50);
        }
    }
}

}  // namespace
}  // namespace kestrovan::ui
