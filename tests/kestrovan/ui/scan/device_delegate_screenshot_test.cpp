// The developer sample set in a plain table view with the device delegate,
// written as screenshots in both reading directions.
#include <memory>

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

#include "kestrovan/ui/scan/dev_sample.h"
#include "kestrovan/ui/scan/device_delegate.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/shared/theme.h"
#include "support/ui/screenshot.h"

namespace kestrovan::ui {
namespace {

// A table whose hover row is set by hand, so that a screenshot needs no mouse. The delegate asks
// for the row through HoverRowSource; -1 means none.
class HoverTable final : public QTableView, public HoverRowSource {
public:
    int hover = -1;
    int hover_row() const override { return hover; }
};

class SampleTable final : public QWidget {
public:
    SampleTable() {
        // The model takes shared entries, so each sample is copied into one of its own.
        for (const auto& e : villa_devices()) model.add_device(std::make_shared<DeviceEntry>(e));
        // One more row for a state the sample set does not have: a device with a MAC that is not
        // enriched yet and has no latency.
        auto pending = std::make_shared<DeviceEntry>(status::ONLINE, "192.168.1.90", "AA:BB:CC:DD:EE:90",
                                                     "Espressif", "", std::nullopt);
        pending->enriched = false;
        model.add_device(pending);
        model.set_sort_indicator(COL_IP);

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        table = new HoverTable;
        table->setModel(&model);
        // setItemDelegate takes no ownership, so the table is passed as parent to have the
        // delegate deleted with it.
        table->setItemDelegate(new DeviceDelegate(table));
        table->setFrameShape(QFrame::NoFrame);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setShowGrid(false);
        table->verticalHeader()->hide();
        table->verticalHeader()->setDefaultSectionSize(38);
        table->horizontalHeader()->setHighlightSections(false);
        // The hovered and the selected row differ, so one picture shows both states.
        table->hover = 4;
        table->selectRow(6);
        layout->addWidget(table);
    }

    // A column with a positive width keeps it; the others get half of what the fixed ones leave,
    // but at least 120. With 900 fixed in a width of 1280 that is (1280 - 900) / 2 = 190.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        int fixed = 0;
        for (int w : COLUMN_WIDTHS) fixed += w > 0 ? w : 0;
        const int flexible = std::max(120, (width() - fixed) / 2);
        for (int c = 0; c < COLUMN_COUNT; ++c)
            table->setColumnWidth(c, COLUMN_WIDTHS[size_t(c)] > 0 ? COLUMN_WIDTHS[size_t(c)] : flexible);
    }

    // Held by value, because setModel does not take ownership of the model.
    DeviceTableModel model;
    HoverTable* table = nullptr;
};

TEST(DeviceTableScreenshots, SampleSetInBothDirections) {
    const auto shots = test::take_screenshots(
        QStringLiteral("device_table"), [] { return std::make_unique<SampleTable>(); }, {QSize(1280, 800)});
    ASSERT_EQ(shots.size(), 2u);
    for (const auto& s : shots) {
        SCOPED_TRACE(s.language.toStdString());
        EXPECT_EQ(s.image.size(), QSize(1280, 800));
        // The hovered row, the conflict rows and the pills are all there.
        int hover = 0, critical = 0, green = 0;
        // Every second pixel in both directions is enough: 640 x 400 samples instead of about a
        // million. A row 38 high and 1280 wide still gives 19 x 640 = 12160 samples, well above
        // the limits below.
        for (int y = 0; y < s.image.height(); y += 2)
            for (int x = 0; x < s.image.width(); x += 2) {
                const QColor c = s.image.pixelColor(x, y);
                // Each comparison adds 0 or 1. The match is exact, so blended pixels at the edges
                // of text and pills do not count.
                hover += c == token_color("hover");
                critical += c == token_color("row_critical");
                green += c == token_color("green_soft");
            }
        EXPECT_GT(hover, 1000);
        EXPECT_GT(critical, 1000);
        // Pills cover far less area than whole rows, hence the lower limit.
        EXPECT_GT(green, 100);
    }
}

}  // namespace
}  // namespace kestrovan::ui
