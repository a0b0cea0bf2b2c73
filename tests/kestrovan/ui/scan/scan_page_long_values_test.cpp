// The scan page's table filled with the longest values a scan gives, in
// English and Arabic at the window widths of the responsive layout: every
// cell text is drawn whole or ends in an ellipsis, and addresses, latencies
// and the titles of their columns are always whole.
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/scan/device_delegate.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/device_table_view.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "scan_page_fixture.h"
#include "support/ui/app.h"
#include "support/ui/screenshot.h"

namespace kestrovan::ui {
namespace {

// By the boundaries of the layout test, the rail is collapsed at 1366 and 1600 px and open at 1920
// px, and the MAC address and Ports columns are shown at all three.
const std::vector<QSize> WINDOWS{{1366, 768}, {1600, 900}, {1920, 1080}};
// The Unicode left-to-right isolate and its closing mark, which keep a value such as an address in
// order inside right-to-left text, and the one-character ellipsis.
const QChar LRI(0x2066), PDI(0x2069), ELLIPSIS(0x2026);

std::unique_ptr<ScanPage> page_with_longest_values() {
    auto page = std::make_unique<ScanPage>();
    const QString vendor60 = QStringLiteral("Hangzhou Hikvision Digital Technology Co., Ltd. of Zhejiang 01");
    const QString hostname = QStringLiteral("conference-room-display-controller-east-wing.example.local");
    for (int i = 0; i < 12; ++i) {
        // The vendor is cut to 60, 59 or 58 characters in turn. The latency runs from 9999.0 in
        // row 0 down to 1995.8 in row 8, then takes short values from 112.5 in row 9.
        auto e = std::make_shared<DeviceEntry>(
            i == 3 ? status::CONFLICT : status::ONLINE, QStringLiteral("%1.%2.%3.%4").arg(100 + i).arg(255 - i).arg(
                                                            200 + i).arg(255 - 2 * i),
            QStringLiteral("AA:BB:CC:DD:EE:%1").arg(i, 2, 10, QChar('0')), vendor60.left(60 - (i % 3)),
            i % 2 ? hostname : QStringLiteral("cam-%1").arg(i), i < 9 ? 9999.0 - i * 1000.4 : 12.5 * i);
        e->ports = {80, 443, 554, 8000 + i};
        e->label = i % 2 ? QStringLiteral("Reception camera above the main entrance door") : QString();
        page->_model->add_device(e);
    }
    page->set_state(STATE_TABLE);
    return page;
}

// The cell's whole text without its isolates, and whether the isolates are there.
QString bare(const QString& text) {
    // Both marks must be there, or the text comes back unchanged. The size test comes first
    // because front() and back() need a character to read.
    return text.size() >= 2 && text.front() == LRI && text.back() == PDI ? text.mid(1, text.size() - 2) : text;
}

// Asks the delegate for the text it would draw instead of reading pixels, and measures that text
// against the cell. The page must have its final size first, since the cell rectangles come from
// the view's layout. A failed ASSERT leaves this function but not the test that called it.
void check_cells(ScanPage& page, const std::string& where) {
    DeviceTableView* view = page._table;
    const auto* delegate = qobject_cast<const DeviceDelegate*>(view->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    QAbstractItemModel* shown_model = view->model();
    ASSERT_GT(shown_model->rowCount(), 0);
    int elided = 0;
    for (int row = 0; row < shown_model->rowCount(); ++row)
        for (int col : {COL_IP, COL_MAC, COL_VENDOR, COL_HOSTNAME, COL_LATENCY, COL_PORTS}) {
            if (view->isColumnHidden(col)) continue;
            const QModelIndex index = shown_model->index(row, col);
            // The option is filled by hand with the cell's rectangle, font and widget, as no paint
            // event supplies them here.
            QStyleOptionViewItem option;
            option.rect = view->visualRect(index);
            option.font = view->font();
            option.widget = view;
            const QString full = index.data().toString();
            const QString shown = delegate->shown_text(option, index);
            const std::string trace = where + " row " + std::to_string(row) + " column " + std::to_string(col) +
                                      ": \"" + shown.toStdString() + "\"";
            // A cell's own font keeps what it sets and takes the rest from the view. With no font
            // role the value is a default QFont, so the view's font applies.
            const QFont font = index.data(Qt::FontRole).value<QFont>().resolve(view->font());
            // 24 px of the cell are not for text: a MAC column of 162 px leaves 138 px.
            EXPECT_LE(QFontMetricsF(font).horizontalAdvance(shown), option.rect.width() - 24) << trace;
            // The tooltip holds the uncut value, so a shortened cell can still be read in full.
            EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), full) << trace;
            // These two columns leave the loop before the count of cut cells, because no cut is
            // allowed in them.
            if (col == COL_IP || col == COL_LATENCY) {
                EXPECT_EQ(shown, full) << trace;
                continue;
            }
            if (shown == full) continue;
            ++elided;
            // The beginning of the value, then the ellipsis, in the value's own isolates.
            EXPECT_EQ(shown.front() == LRI, full.front() == LRI) << trace;
            const QString cut = bare(shown);
            // This ends the check at once, because without an ellipsis the next step would chop
            // off a character of the value.
            ASSERT_TRUE(cut.endsWith(ELLIPSIS)) << trace;
            const QString kept = cut.chopped(1);
            EXPECT_TRUE(bare(full).startsWith(kept)) << trace;
            // Ports are cut between numbers, never inside one: "80, 443, " may stay before the
            // ellipsis, "80, 44" may not. Nothing but the ellipsis is also accepted.
            if (col == COL_PORTS) EXPECT_TRUE(kept.isEmpty() || kept.endsWith(QStringLiteral(", "))) << trace;
        }
    // If no cell was cut, the ellipsis checks above never ran and the test data is too short for
    // this width.
    EXPECT_GT(elided, 0) << where;
    // The titles of the address and latency columns are whole.
    const QHeaderView* header = view->horizontalHeader();
    const QFontMetricsF title(header->font());
    for (int col : {COL_IP, COL_LATENCY})
        EXPECT_LE(title.horizontalAdvance(shown_model->headerData(col, Qt::Horizontal).toString()),
                  header->sectionSize(col) - 16)
            << where << " title of column " << col;
}

class ScanPageLongValues : public ScanPageFixture {};
class ScanPageLongValuesScreenshots : public ScanPageFixture {};

// Covers 2 languages, 3 sizes and 2 groupings, with a fresh page for each of the 12 cases. The
// language is set outside the inner loops, so a page is built, painted and destroyed under it.
TEST_F(ScanPageLongValues, CellsWholeOrEndingInAnEllipsisAtEveryWidth) {
    for (const char* language : {"en", "ar"}) {
        test::ScopedLanguage lang(language);
        for (const QSize& size : WINDOWS) {
            for (bool grouped : {false, true}) {
                const std::string where = std::string(language) + " " + std::to_string(size.width()) +
                                          (grouped ? " grouped" : " flat");
                auto page = page_with_longest_values();
                page->resize(size);
                page->show();
                if (grouped) {
                    // The button gets its checked state before the handler runs. setChecked()
                    // emits no clicked() signal, so the handler is called directly.
                    page->_group_toggle->setChecked(true);
                    page->_toggle_group();
                }
                QApplication::processEvents();
                // A minimum width or the window system can alter the requested size, and the cells
                // would then be checked at a width other than the one named.
                ASSERT_EQ(page->width(), size.width()) << where;
                page->_table->grab();  // painted as it shows
                check_cells(*page, where);
            }
        }
    }
}

TEST_F(ScanPageLongValuesScreenshots, LongestValues) {
    // The cast in the check holds because the factory returns nothing but scan pages. The path of
    // the picture names the failing case.
    test::take_screenshots(QStringLiteral("scan_long_values"), [] { return page_with_longest_values(); }, WINDOWS,
                           test::SCREENSHOT_LANGUAGES, [](QWidget& w, const test::Screenshot& shot) {
                               check_cells(static_cast<ScanPage&>(w), shot.path.toStdString());
                           });
}

}  // namespace
}  // namespace kestrovan::ui
