// Pixels of single device-table cells painted by DeviceDelegate into an image,
// sampled at points computed from the cell geometry, in both directions.
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextDocument>
#include <QToolTip>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/scan/device_delegate.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/shared/theme.h"
#include "support/ui/app.h"

namespace kestrovan::ui {
namespace {

// Where the cell sits inside the image; the margin shows what a mark paints
// outside its cell.
constexpr int X0 = 10, Y0 = 5, MARGIN = 10;
const QColor OUTSIDE(0xFF, 0x00, 0xFF);

// Stands in for the device table view: a widget that knows its hover row.
class StubView final : public QWidget, public HoverRowSource {
public:
    int hover = -1;
    int hover_row() const override { return hover; }
};

QColor tok(const char* name) { return token_color(QString::fromLatin1(name)); }

QFont view_font() {
    QFont f(QStringLiteral("Inter"));
    f.setPixelSize(13);
    return tune_text_rendering(f);
}

struct Painted {
    QImage image;
    QRect cell;

    QColor at(int x, int y) const { return image.pixelColor(x, y); }
    // Columns inside the cell, between rows y0 and y1, holding a pixel that is
    // none of the given background colours.
    std::vector<int> ink_columns(int y0, int y1, std::initializer_list<QColor> backgrounds) const {
        return ink_columns(cell.left(), cell.right(), y0, y1, backgrounds);
    }
    std::vector<int> ink_columns(int x0, int x1, int y0, int y1, std::initializer_list<QColor> backgrounds) const {
        std::vector<int> cols;
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y) {
                const QColor c = at(x, y);
                if (std::none_of(backgrounds.begin(), backgrounds.end(), [&](const QColor& b) { return b == c; })) {
                    cols.push_back(x);
                    break;
                }
            }
        return cols;
    }
    int count(const QColor& c) const {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == c;
        return n;
    }
};

struct Paint {
    const QAbstractItemModel* model;
    int row = 0;
    int col = 0;
    int width = 200;
    int height = 38;
    QStyle::State extra = {};
    int hover = -1;
};

// Paints with `delegate`, which may have painted other cells before.
Painted paint_cell_with(DeviceDelegate& delegate, const Paint& p) {
    StubView view;
    view.hover = p.hover;
    QStyleOptionViewItem opt;
    opt.rect = QRect(X0, Y0, p.width, p.height);
    opt.font = view_font();
    opt.state = QStyle::State_Enabled | p.extra;
    opt.widget = &view;
    Painted out{QImage(p.width + 2 * MARGIN, p.height + 2 * MARGIN, QImage::Format_ARGB32), opt.rect};
    out.image.fill(OUTSIDE);
    QPainter painter(&out.image);
    painter.setLayoutDirection(QGuiApplication::layoutDirection());  // as on a widget
    painter.setFont(opt.font);
    const QPen pen_before = painter.pen();
    const QBrush brush_before = painter.brush();
    const auto hints_before = painter.renderHints();
    delegate.paint(&painter, opt, p.model->index(p.row, p.col));
    EXPECT_EQ(painter.pen(), pen_before) << "column " << p.col;
    EXPECT_EQ(painter.brush(), brush_before) << "column " << p.col;
    EXPECT_EQ(painter.font(), opt.font) << "column " << p.col;
    EXPECT_EQ(painter.renderHints(), hints_before) << "column " << p.col;
    return out;
}

Painted paint_cell(const Paint& p) {
    DeviceDelegate delegate;
    return paint_cell_with(delegate, p);
}

DeviceRef device(const QString& status, const QString& label = {}, bool confirmed = true) {
    auto e = std::make_shared<DeviceEntry>(status, "192.168.1.21", "AA:BB:CC:DD:EE:01", "Hikvision", "cam-entrance",
                                           11.0);
    e->label = label;
    e->label_confirmed = confirmed;
    return e;
}

struct Model {
    explicit Model(std::vector<DeviceRef> rows) {
        for (auto& r : rows) m.add_device(std::move(r));
    }
    DeviceTableModel m;
};

// Right to left for one scope, as the Arabic interface lays out.
class ScopedRtl final {
public:
    ScopedRtl() : _lang("ar") {}

private:
    test::ScopedLanguage _lang;
};

int word_advance(const QString& word, int px, QFont::Weight weight) {
    QFont f = view_font();
    f.setPixelSize(px);
    f.setWeight(weight);
    return QFontMetrics(f).horizontalAdvance(word);
}

TEST(DeviceDelegatePixels, BundledInterKeepsAdvancesFixed) {
    QFont f = view_font();
    f.setPixelSize(11);
    f.setWeight(QFont::DemiBold);
    EXPECT_EQ(QFontInfo(f).family(), "Inter");
    EXPECT_EQ(QFontMetrics(f).horizontalAdvance("Online"), 34);
}

TEST(DeviceDelegatePixels, StatusPillInBothDirectionsAndRowHeights) {
    for (bool rtl : {false, true}) {
        std::optional<ScopedRtl> dir;
        if (rtl) dir.emplace();
        for (int h : {38, 21}) {
            SCOPED_TRACE(testing::Message() << (rtl ? "rtl" : "ltr") << " height " << h);
            Model model({device(status::ONLINE)});
            const Painted p = paint_cell({&model.m, 0, COL_STATUS, 92, h});
            const int w = word_advance(t("Online"), 11, QFont::DemiBold);
            const int pill_w = std::min(w + 28, 92 - 8);
            const int right = p.cell.right();
            const int pill_x = rtl ? right - 8 - pill_w : p.cell.left() + 8;
            const int pill_y = Y0 + (h >= 22 ? (h - 22) / 2 : -((22 - h + 1) / 2));  // floor
            const int mid = pill_y + 11;
            const int dot = rtl ? pill_x + pill_w - 11 : pill_x + 11;
            // The fill at the pill's word-free end, the dot, and the card beside it.
            const int free_end = rtl ? pill_x + 3 : pill_x + pill_w - 4;
            EXPECT_EQ(p.at(free_end, mid), tok("green_soft"));
            EXPECT_EQ(p.at(dot, mid), tok("green"));
            EXPECT_EQ(p.at(rtl ? pill_x + pill_w + 2 : pill_x - 3, mid), tok("card"));
            EXPECT_EQ(p.at(rtl ? pill_x - 3 : pill_x + pill_w + 2, mid), tok("card"));
            // The word lies in its rectangle beyond the dot, nothing on the dot's other side.
            const int word_x = rtl ? dot - 7 - (w + 4) : dot + 7;
            const QColor bg[] = {tok("green_soft"), tok("card")};
            const auto word = p.ink_columns(word_x, word_x + w + 3, pill_y + 4, pill_y + 18, {bg[0], bg[1]});
            EXPECT_GT(int(word.size()), w / 2);
            const auto behind = rtl ? p.ink_columns(dot + 5, pill_x + pill_w - 3, pill_y + 8, pill_y + 14, {bg[0], bg[1]})
                                    : p.ink_columns(pill_x + 3, dot - 5, pill_y + 8, pill_y + 14, {bg[0], bg[1]});
            EXPECT_TRUE(behind.empty());
            // Vertical placement: rows 38 high centre the pill at top + 8; a row
            // of 21 puts its top one pixel above the cell (floor division).
            EXPECT_EQ(p.at(pill_x + pill_w / 2, pill_y), tok("green_soft"));
            EXPECT_EQ(p.at(pill_x + pill_w / 2, pill_y + 21), tok("green_soft"));
            EXPECT_NE(p.at(pill_x + pill_w / 2, pill_y - 1), tok("green_soft"));
            EXPECT_NE(p.at(pill_x + pill_w / 2, pill_y + 22), tok("green_soft"));
            if (h == 21) EXPECT_EQ(pill_y, Y0 - 1);
        }
    }
}

TEST(DeviceDelegatePixels, PillColoursAndCappedWidth) {
    struct Case {
        QString status;
        const char* fill;
        const char* ink;
    } cases[] = {
        {status::WARNING, "amber_soft", "amber"},
        {status::CONFLICT, "red_soft", "red"},
        {status::OFFLINE, "gray_pill", "gray_pill_ink"},
        {QString(), "gray_pill", "gray_pill_ink"},
        {"degraded", "gray_pill", "gray_pill_ink"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        Model model({device(c.status)});
        const Painted p = paint_cell({&model.m, 0, COL_STATUS, 120, 38});
        const int pill_x = p.cell.left() + 8, mid = Y0 + 8 + 11;
        EXPECT_EQ(p.at(pill_x + 11, mid), tok(c.ink));
        EXPECT_EQ(p.at(pill_x + 3, mid), tok(c.fill));
    }
    // A narrow column caps the pill at the cell width less 8, so it ends at the
    // cell's edge; the word runs on past it, unelided.
    Model model({device(status::CONFLICT)});
    const Painted p = paint_cell({&model.m, 0, COL_STATUS, 40, 38});
    const int mid = Y0 + 8 + 11, pill_end = p.cell.left() + 8 + 32;
    EXPECT_EQ(p.at(pill_end - 3, mid), tok("red_soft"));
    EXPECT_EQ(p.at(p.cell.left() + 5, mid), tok("row_critical"));
    const auto beyond = p.ink_columns(pill_end + 1, p.image.width() - 1, mid - 6, mid + 6, {OUTSIDE});
    EXPECT_FALSE(beyond.empty());
}

// A cell paints the same pixels whatever cells the delegate painted before:
// pills capped at different cell widths, in both directions.
TEST(DeviceDelegatePixels, PillDependsOnlyOnItsOwnCell) {
    const std::pair<int, int> widths[] = {{44, 56}, {56, 44}, {40, 52}, {60, 48}, {92, 44}};
    for (bool rtl : {false, true}) {
        std::optional<ScopedRtl> dir;
        if (rtl) dir.emplace();
        for (const QString& status : {status::ONLINE, status::CONFLICT}) {
            Model model({device(status)});
            for (const auto& [before, after] : widths) {
                SCOPED_TRACE(testing::Message() << (rtl ? "rtl " : "ltr ") << status.toStdString() << " " << before
                                                << " then " << after);
                DeviceDelegate used;
                paint_cell_with(used, {&model.m, 0, COL_STATUS, before, 38});
                const Painted again = paint_cell_with(used, {&model.m, 0, COL_STATUS, after, 38});
                const Painted fresh = paint_cell({&model.m, 0, COL_STATUS, after, 38});
                EXPECT_TRUE(again.image == fresh.image) << "the pill of the cell painted before";
                // The pill starts 8 inside the cell's leading edge.
                const int mid = Y0 + 8 + 11;
                const int lead = rtl ? again.cell.right() : again.cell.left();
                const int in = rtl ? -1 : 1;
                EXPECT_EQ(again.at(lead + in * 4, mid), status == status::CONFLICT ? tok("row_critical") : tok("card"));
                EXPECT_EQ(again.at(lead + in * 10, mid), status == status::CONFLICT ? tok("red_soft") : tok("green_soft"));
                EXPECT_EQ(again.at(lead - in * 2, mid), OUTSIDE);
            }
        }
    }
}

TEST(DeviceDelegatePixels, LabelBadgesFilledOrDashed) {
    for (bool rtl : {false, true}) {
        std::optional<ScopedRtl> dir;
        if (rtl) dir.emplace();
        SCOPED_TRACE(rtl ? "rtl" : "ltr");
        Model model({device(status::ONLINE, "Camera", true), device(status::ONLINE, "Camera", false)});
        const int mid = Y0 + 18;  // r.center().y()
        const auto badge_x = [&](int bw) { return rtl ? X0 + 200 - 1 - 6 - bw : X0 + 6; };

        const Painted filled = paint_cell({&model.m, 0, COL_LABEL});
        const int bw = word_advance("Camera", 11, QFont::Medium) + 16;
        const int bx = badge_x(bw);
        EXPECT_EQ(filled.at(bx + 3, mid), tok("blue_soft"));
        EXPECT_EQ(filled.at(bx + bw - 4, mid), tok("blue_soft"));
        EXPECT_EQ(filled.at(bx - 2, mid), tok("card"));
        EXPECT_EQ(filled.at(bx + bw + 1, mid), tok("card"));
        EXPECT_EQ(filled.at(bx + bw / 2, Y0 + 8 + 1), tok("blue_soft"));  // spans top + 8 .. top + 28
        EXPECT_EQ(filled.at(bx + bw / 2, Y0 + 8 - 2), tok("card"));
        EXPECT_EQ(filled.at(bx + bw / 2, Y0 + 28 + 1), tok("card"));

        const Painted dashed = paint_cell({&model.m, 1, COL_LABEL});
        const int dw = word_advance("Camera ?", 11, QFont::Medium) + 16;  // measured with the suffix
        const int dx = badge_x(dw);
        EXPECT_EQ(dashed.at(dx + 3, mid), tok("card"));  // no fill
        EXPECT_EQ(dashed.count(tok("blue_soft")), 0);
        // Along the top edge, dashes and gaps alternate.
        int dash = 0, gap = 0;
        for (int x = dx + 12; x < dx + dw - 12; ++x) (dashed.at(x, Y0 + 8) == tok("card") ? gap : dash)++;
        EXPECT_GT(dash, 4);
        EXPECT_GT(gap, 2);
        const auto ink = dashed.ink_columns(Y0 + 6, Y0 + 30, {tok("card")});
        ASSERT_FALSE(ink.empty());
        EXPECT_NEAR(ink.front(), dx, 2);
        EXPECT_NEAR(ink.back(), dx + dw, 2);
    }
}

TEST(DeviceDelegatePixels, HoverSelectionAndConflictBackgrounds) {
    Model model({device(status::ONLINE), device(status::CONFLICT, "Cam", true)});
    struct Case {
        int row;
        int hover;
        QStyle::State state;
        const char* token;
    } cases[] = {
        {0, -1, {}, "card"},
        {0, 0, {}, "hover"},
        {0, 1, {}, "card"},
        {0, -1, QStyle::State_Selected, "hover"},
        {1, 1, {}, "row_critical"},
        {1, -1, QStyle::State_Selected, "row_critical"},
        {1, 1, QStyle::State_Selected | QStyle::State_MouseOver, "row_critical"},
    };
    for (const auto& c : cases)
        for (int col : {COL_STATUS, COL_VENDOR, COL_LABEL, COL_ACTIONS}) {
            SCOPED_TRACE(testing::Message() << "row " << c.row << " hover " << c.hover << " column " << col);
            const Painted p = paint_cell({&model.m, c.row, col, 200, 38, c.state, c.hover});
            EXPECT_EQ(p.at(X0 + 1, Y0 + 1), tok(c.token));
            EXPECT_EQ(p.at(X0 + 199, Y0 + 36), tok(c.token));
            // One hairline on the cell's last pixel row, the whole width.
            EXPECT_EQ(p.at(X0, Y0 + 37), tok("hairline"));
            EXPECT_EQ(p.at(X0 + 199, Y0 + 37), tok("hairline"));
            EXPECT_EQ(p.at(X0 + 100, Y0 + 38), OUTSIDE);
            EXPECT_EQ(p.at(X0 - 1, Y0 + 20), OUTSIDE);
        }
    // One delegate painting for several widgets in turn: each widget's own
    // hover row, and none for a widget that is no hover source or for none.
    DeviceDelegate delegate;
    StubView over_row, elsewhere;
    over_row.hover = 0;
    auto gone = std::make_unique<StubView>();
    gone->hover = 0;
    QWidget plain;
    const auto background = [&](const QWidget* widget) {
        QStyleOptionViewItem opt;
        opt.rect = QRect(0, 0, 50, 20);
        opt.widget = widget;
        QImage img(50, 20, QImage::Format_ARGB32);
        QPainter painter(&img);
        delegate.paint(&painter, opt, model.m.index(0, COL_VENDOR));
        return img.pixelColor(1, 1);
    };
    EXPECT_EQ(background(gone.get()), tok("hover"));
    gone.reset();
    const auto replaced = std::make_unique<QWidget>();  // may take the address of the one gone
    EXPECT_EQ(background(replaced.get()), tok("card"));
    EXPECT_EQ(background(&over_row), tok("hover"));
    EXPECT_EQ(background(&plain), tok("card"));
    EXPECT_EQ(background(&elsewhere), tok("card"));
    EXPECT_EQ(background(nullptr), tok("card"));
    EXPECT_EQ(background(&over_row), tok("hover"));
}

TEST(DeviceDelegatePixels, TextCellsAndActionsGlyph) {
    for (bool rtl : {false, true}) {
        std::optional<ScopedRtl> dir;
        if (rtl) dir.emplace();
        SCOPED_TRACE(rtl ? "rtl" : "ltr");
        Model model({device(status::ONLINE)});
        const Painted ip = paint_cell({&model.m, 0, COL_IP, 160, 38});
        const auto ink = ip.ink_columns(Y0, Y0 + 36, {tok("card")});
        ASSERT_FALSE(ink.empty());
        if (rtl) EXPECT_NEAR(ink.back(), ip.cell.right() - 12, 2);
        else EXPECT_NEAR(ink.front(), ip.cell.left() + 12, 2);
        EXPECT_GT(ip.count(tok("blue")), 0);

        const Painted glyph = paint_cell({&model.m, 0, COL_ACTIONS, 30, 38});
        const auto dots = glyph.ink_columns(Y0, Y0 + 36, {tok("card")});
        ASSERT_FALSE(dots.empty());
        EXPECT_NEAR((dots.front() + dots.back()) / 2.0, X0 + 14.5, 1.5);
        EXPECT_GT(glyph.count(tok("ink_soft")), 0);
    }
    // A host name wider than its cell keeps its beginning and ends in "…"
    // within the 12 px inset, at either edge.
    for (bool rtl : {false, true}) {
        std::optional<ScopedRtl> dir;
        if (rtl) dir.emplace();
        SCOPED_TRACE(rtl ? "rtl" : "ltr");
        auto long_name = device(status::ONLINE);
        long_name->hostname = QString(60, QChar('W'));
        Model model({long_name});
        const Painted p = paint_cell({&model.m, 0, COL_HOSTNAME, 100, 38});
        const auto ink = p.ink_columns(Y0, Y0 + 36, {tok("card")});
        ASSERT_FALSE(ink.empty());
        EXPECT_GE(ink.front(), p.cell.left() + 12);
        EXPECT_LE(ink.back(), p.cell.right() - 12);
        StubView view;
        QStyleOptionViewItem opt;
        opt.rect = p.cell;
        opt.font = view_font();
        opt.widget = &view;
        const QString shown = DeviceDelegate().shown_text(opt, model.m.index(0, COL_HOSTNAME));
        EXPECT_TRUE(shown.startsWith("WWW")) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_LE(QFontMetricsF(_ui_font(QFont::Normal, 13)).horizontalAdvance(shown), 76);
    }
}

// Texts too wide for their room: the beginning and "…", a port list after a
// whole number, isolates kept around the cut text.
TEST(DeviceDelegateText, ElidesAtTheEndAndPortsAfterAWholeNumber) {
    const QFontMetricsF mono(_mono_font(QFont::Normal, 12));
    const QFontMetricsF inter(_ui_font(QFont::Normal, 13));
    const QString lri(QChar(0x2066)), pdi(QChar(0x2069)), dots(QChar(0x2026));
    struct Case {
        const QFontMetricsF* fm;
        QString text;
        QString room_for;  // the room is this text's advance and a pixel
        bool ports;
        QString shown;
    } cases[] = {
        {&mono, "80, 443, 554, 8080", "80, 443, " + dots, true, "80, 443, " + dots},
        {&mono, "80, 443, 554, 8080", "80, 443, 55" + dots, true, "80, 443, " + dots},
        {&mono, lri + "80, 443, 554" + pdi, "80, " + dots, true, lri + "80, " + dots + pdi},
        {&mono, "80, 443", "8" + dots, true, dots},
        {&inter, "Hangzhou Hikvision Digital Technology Co.,Ltd.", "Hangzhou Hikvision" + dots, false,
         "Hangzhou Hikvision" + dots},
        {&mono, lri + "10.101.109.254" + pdi, "10.101.10" + dots, false, lri + "10.101.10" + dots + pdi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const qreal room = c.fm->horizontalAdvance(c.room_for) + 1;
        const QString shown = elide_text(*c.fm, c.text, room, c.ports);
        EXPECT_EQ(shown, c.shown);
        EXPECT_LE(c.fm->horizontalAdvance(shown), room);
    }
}

// A text cell's glyphs are the very pixels setFont and drawText give, with
// the text in its own direction and aligned to the interface's start: Latin
// and Arabic text, an address in its isolates, and a vendor too wide for its
// cell, elided as Qt elides it. (Right-aligned, drawText places text in
// isolates a fraction of a pixel apart; those cells are left out there.)
TEST(DeviceDelegatePixels, TextCellsDrawAsDrawTextDoes) {
    auto d = device(status::ONLINE);
    d->hostname = QStringLiteral("\u0643\u0627\u0645\u064A\u0631\u0627-1");
    d->vendor = QStringLiteral("Hikvision Digital Technology Co., Ltd. of Hangzhou");
    Model model({d});
    for (bool rtl : {false, true}) {
        std::optional<ScopedRtl> dir;
        if (rtl) dir.emplace();
        for (int col : {COL_IP, COL_HOSTNAME, COL_VENDOR, COL_LATENCY}) {
            if (rtl && (col == COL_IP || col == COL_LATENCY)) continue;
            SCOPED_TRACE(testing::Message() << (rtl ? "rtl" : "ltr") << " column " << col);
            const QModelIndex index = model.m.index(0, col);
            const Painted cell = paint_cell({&model.m, 0, col, 140, 38});
            QImage drawn(cell.image.size(), cell.image.format());
            drawn.fill(OUTSIDE);
            {
                QPainter painter(&drawn);
                const QString text = index.data().toString();
                painter.setLayoutDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
                painter.fillRect(cell.cell, tok("card"));
                painter.fillRect(QRect(cell.cell.left(), cell.cell.bottom(), cell.cell.width(), 1), tok("hairline"));
                const QFont font = index.data(Qt::FontRole).value<QFont>().resolve(view_font());
                painter.setFont(font);
                painter.setPen(index.data(Qt::ForegroundRole).value<QColor>());
                // What does not fit is elided as Qt elides.
                const QRect room = cell.cell.adjusted(12, 0, -12, 0);
                const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, room.width());
                painter.drawText(room, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                                 shown);
            }
            EXPECT_TRUE(cell.image == drawn);
        }
    }
}

// Device text keeps the order of its own characters in the right-to-left
// interface: a trailing " ." stays at the end instead of moving to the
// front. Seen as the first and last runs of inked columns: a letter's run is
// wide, the full stop's narrow, and the blank keeps them apart.
TEST(DeviceDelegatePixels, LatinDeviceTextKeepsItsOrderRightToLeft) {
    auto d = device(status::ONLINE, QStringLiteral("Lobby cam ."), true);
    d->vendor = QStringLiteral("Brother industries, LTD .");
    Model model({d});
    const auto end_runs = [&](int col, const QColor& background, bool rtl) {
        std::optional<ScopedRtl> dir;
        if (rtl) dir.emplace();
        const Painted p = paint_cell({&model.m, 0, col, 260, 38});
        // Ink is far from both backgrounds; the badge's soft edge is not.
        const auto far = [](const QColor& a, const QColor& b) {
            return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                             std::abs(a.blue() - b.blue())}) > 70;
        };
        std::vector<int> ink;
        for (int x = p.cell.left(); x <= p.cell.right(); ++x)
            for (int y = Y0 + 2; y < Y0 + 36; ++y)
                if (far(p.at(x, y), background) && far(p.at(x, y), tok("card"))) {
                    ink.push_back(x);
                    break;
                }
        std::vector<int> runs;
        for (size_t i = 0; i < ink.size(); ++i) {
            if (i == 0 || ink[i] != ink[i - 1] + 1) runs.push_back(0);
            ++runs.back();
        }
        return std::pair{runs.empty() ? 0 : runs.front(), runs.empty() ? 0 : runs.back()};
    };
    struct Case {
        int col;
        const char* background;
    } cases[] = {{COL_VENDOR, "card"}, {COL_LABEL, "blue_soft"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.col);
        for (bool rtl : {false, true}) {
            const auto [first, last] = end_runs(c.col, tok(c.background), rtl);
            EXPECT_GT(first, 4) << (rtl ? "rtl" : "ltr") << ": the text starts with its letters";
            EXPECT_LE(last, 4) << (rtl ? "rtl" : "ltr") << ": and ends with the full stop";
        }
    }
}

TEST(DeviceDelegatePixels, HintOnlyUnderThePointerAndConflictMark) {
    for (bool rtl : {false, true}) {
        std::optional<ScopedRtl> dir;
        if (rtl) dir.emplace();
        SCOPED_TRACE(rtl ? "rtl" : "ltr");
        Model model({device(status::ONLINE), device(status::CONFLICT, "Saved label", true)});
        const Painted idle = paint_cell({&model.m, 0, COL_LABEL, 200, 38, {}, 0});
        EXPECT_TRUE(idle.ink_columns(Y0, Y0 + 36, {tok("hover")}).empty());

        const Painted hint = paint_cell({&model.m, 0, COL_LABEL, 200, 38, QStyle::State_MouseOver, 0});
        const auto ink = hint.ink_columns(Y0, Y0 + 36, {tok("hover")});
        ASSERT_FALSE(ink.empty());
        if (rtl) EXPECT_NEAR(ink.back(), hint.cell.right() - 6, 2);
        else EXPECT_NEAR(ink.front(), hint.cell.left() + 6, 2);

        const Painted mark = paint_cell({&model.m, 1, COL_LABEL, 200, 38});
        const auto red = mark.ink_columns(Y0, Y0 + 36, {tok("row_critical")});
        ASSERT_FALSE(red.empty());
        if (rtl) EXPECT_NEAR(red.back(), mark.cell.right() - 8, 2);
        else EXPECT_NEAR(red.front(), mark.cell.left() + 8, 2);
        EXPECT_GT(mark.count(tok("red")), 0);
        EXPECT_EQ(mark.count(tok("blue_soft")), 0);  // the saved label is not shown
    }
}

TEST(DeviceDelegatePixels, GroupHeaderBand) {
    QStandardItemModel groups(1, COLUMN_COUNT);
    groups.setData(groups.index(0, 0), QVariant::fromValue(GroupHeader{QStringLiteral("Cameras"), 3}), ROLE_GROUP_HEADER);
    for (bool rtl : {false, true}) {
        std::optional<ScopedRtl> dir;
        if (rtl) dir.emplace();
        SCOPED_TRACE(rtl ? "rtl" : "ltr");
        const Painted p = paint_cell({&groups, 0, 0, 600, 30, QStyle::State_Selected | QStyle::State_MouseOver, 0});
        const int bottom = Y0 + 29;
        EXPECT_EQ(p.at(X0 + 300, Y0 + 2), tok("tint"));  // never highlighted
        EXPECT_EQ(p.at(X0, bottom), tok("border"));
        EXPECT_EQ(p.at(X0 + 599, bottom), tok("border"));
        const auto ink = p.ink_columns(Y0, bottom - 1, {tok("tint")});
        ASSERT_FALSE(ink.empty());

        QFont name_font = _ui_font(QFont::ExtraBold, 10);
        name_font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        const int name_w = QFontMetrics(name_font).horizontalAdvance("CAMERAS");
        const int gap = rtl ? 12 : 8;
        // Runs of ink columns: the name's letters touch; the count stands apart.
        std::vector<std::pair<int, int>> runs;
        for (int x : ink)
            if (runs.empty() || x > runs.back().second + 4) runs.push_back({x, x});
            else runs.back().second = x;
        ASSERT_GE(runs.size(), 2u);
        if (!rtl) {
            EXPECT_NEAR(runs.front().first, X0 + 12, 2);
            EXPECT_NEAR(runs.back().first, X0 + 12 + name_w + gap, 2);
        } else {
            EXPECT_NEAR(runs.back().second, p.cell.right() - 12, 2);
            EXPECT_NEAR(runs.front().second, p.cell.right() - 12 - name_w - gap, 2);
        }
        EXPECT_LE(runs.size(), 2u);
    }
    // The cache keeps its font without the band's letter spacing.
    EXPECT_EQ(_ui_font(QFont::ExtraBold, 10).letterSpacing(), 0.0);
}

TEST(DeviceDelegate, ToolTipsShowTheTextEscaped) {
    auto e = device(status::ONLINE);
    e->hostname = "<b>evil</b><img src=x>";
    Model model({e});
    QTableView view;
    view.setModel(&model.m);
    auto* delegate = new DeviceDelegate(&view);
    view.setItemDelegate(delegate);
    view.resize(800, 200);
    view.show();
    const QModelIndex cell = model.m.index(0, COL_HOSTNAME);
    EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), e->hostname);  // the role stays raw
    const QRect r = view.visualRect(cell);
    QHelpEvent tip(QEvent::ToolTip, r.center(), view.viewport()->mapToGlobal(r.center()));
    QStyleOptionViewItem opt;
    opt.rect = r;
    EXPECT_TRUE(delegate->helpEvent(&tip, &view, opt, cell));
    EXPECT_EQ(QToolTip::text(), Qt::convertFromPlainText(e->hostname));
    EXPECT_FALSE(QToolTip::text().contains("<b>"));

    QHelpEvent none(QEvent::ToolTip, r.center(), view.viewport()->mapToGlobal(r.center()));
    EXPECT_FALSE(delegate->helpEvent(&none, &view, opt, model.m.index(0, COL_STATUS)));  // no tool tip there
    QToolTip::hideText();
}

}  // namespace
}  // namespace kestrovan::ui
