// DeviceDelegate: paints every cell of the device table itself (never through
// the style): row backgrounds with hover, selection and separators, text cells,
// the status pill, the label badge, hint and conflict mark, the actions glyph
// and the group header bands of the grouping proxy.
//
// Threads: GUI thread only, inside the view's painting.
#pragma once

#include <vector>

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QPixmap>
#include <QString>
#include <QStyledItemDelegate>

#include "kestrovan/ui/scan/device_model.h"

namespace kestrovan::ui {

// Pixel size of the row-actions glyph.
inline constexpr int ACTIONS_GLYPH_PX = 20;

// Room around what a cell draws, in px: a text cell's text on either side;
// the label badge's text inside it (both sides together) and the badge on
// either side in its cell; the conflict mark and the label hint on either side.
inline constexpr int CELL_TEXT_PAD = 12;
inline constexpr int BADGE_TEXT_PAD = 16;
inline constexpr int BADGE_INSET = 6;
inline constexpr int CONFLICT_INSET = 8;
inline constexpr int HINT_INSET = 6;

// `text`, wider than `width` px in `fm`, cut to fit: its beginning and "…",
// never part of a glyph; a port list ("80, 443, 554") after a whole number
// ("80, 443, …"). A left-to-right isolate around the text stays around the cut
// text, so the ellipsis ends the run in either direction.
QString elide_text(const QFontMetricsF& fm, const QString& text, qreal width, bool port_list = false);

// What the delegate asks of the view it paints for: the row under the
// pointer, -1 for none. The device table view implements it.
class HoverRowSource {
public:
    virtual ~HoverRowSource() = default;
    virtual int hover_row() const = 0;
};

class DeviceDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeviceDelegate)

public:
    // Translates the texts it draws now, once, in the installed language.
    explicit DeviceDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Tool tips show the model's text as plain text: host names come from the
    // network and labels from the user, and either may look like markup.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The text a text cell of `index` shows in `option.rect` on `option.widget`:
    // its display text whole where it fits, else its beginning and "…" (a
    // port list cut after a whole number). Empty for cells that draw no text.
    QString shown_text(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    // The least column width in px at which the cell of `index` on `viewport`,
    // in a view whose font is `view_font`, draws all it holds: a text whole,
    // a label badge without an ellipsis, the hover hint or the conflict mark.
    // 0 for a cell with nothing to fit.
    int whole_width(const QModelIndex& index, const QFont& view_font, const QWidget* viewport) const;

    // Lays out now, ahead of its first paint, the text that `index`'s cell
    // draws on `viewport` in a view whose font is `view_font`. False when the
    // store of laid-out texts is full and the text was not in it.
    bool prepare_cell(const QModelIndex& index, const QFont& view_font, const QWidget* viewport) const;
    // Texts laid out and kept, for tests.
    qsizetype laid_out_count() const { return _laid_out.size(); }

private:
    void _draw_group_header(QPainter* painter, const QStyleOptionViewItem& option, const GroupHeader& header) const;
    void _draw_background(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void _draw_text_cell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void _draw_status_pill(QPainter* painter, const QStyleOptionViewItem& option, const QString& status) const;
    void _draw_label_hint(QPainter* painter, const QStyleOptionViewItem& option) const;
    void _draw_conflict_label(QPainter* painter, const QStyleOptionViewItem& option) const;
    void _draw_actions(QPainter* painter, const QStyleOptionViewItem& option) const;
    void _draw_label_badge(QPainter* painter, const QStyleOptionViewItem& option, const QString& text,
                           bool confirmed) const;

    // Draws like setFont(font) and drawText(rect, flags, text) for one line,
    // from glyphs laid out once and kept, leaving the painter's font as it
    // is; anything else goes to drawText itself.
    void _draw_line(QPainter* painter, const QFont& font, const QRect& rect, int flags, const QString& text) const;
    // The glyphs of one line of text, laid out on first use, and its size.
    // With the text that last fitted a width narrower than it: elided
    // texts are cut once, not on every paint.
    struct Laid {
        QList<QGlyphRun> runs;
        QSizeF size;
        int fitted_width = -1;  // -1: none yet
        bool fitted_ports = false;
        QString fitted;
    };
    // Valid until the next text is laid out.
    Laid& _laid_out_text(int slot, const QString& text) const;
    // The slot of the font `asked` gives on a painter that started with the
    // font `entry` on `device`; made on first use.
    int _font_slot(const QFont& asked, const QFont& entry, const QPaintDevice& device) const;
    int _font_slot(const QPainter* painter, const QFont& asked) const;

    // `text` as it fits `width` px in the font of `slot`, in a cell of `column`.
    QString _fitted(int slot, const QString& text, int width, int column) const;

    // A mark's text as it fits `width` px in `font`.
    QString _fitted_mark(const QFont& font, const QString& text, int width) const;

    // QFontMetrics::horizontalAdvance, remembered.
    int _advance(const QFont& font, const QString& text) const;

    // A mark (pill or badge) drawn once into a pixmap and blitted after:
    // `draw` paints it with its box at the origin; `box` is the box and
    // `extent` everything it may touch, both in those coordinates.
    template <typename Draw>
    void _draw_mark(QPainter* painter, const QStyleOptionViewItem& option, const QPoint& at, const QRect& box,
                    const QRect& extent, const QString& key_text, int kind, Draw&& draw) const;

    // The view font at another pixel size (none for px <= 0), weight and
    // slant, kept while the view font stays; a change also drops the marks.
    const QFont& _derived_font(const QStyleOptionViewItem& option, int px, QFont::Weight weight,
                               bool italic = false) const;
    // Drops the derived fonts and the marks when the view font changed.
    void _follow_view_font(const QFont& font) const;

    // A text in a font; its direction follows from the text itself.
    struct TextKey {
        QFont font;
        QString text;
        bool operator==(const TextKey&) const = default;
        friend size_t qHash(const TextKey& k, size_t seed = 0) { return qHashMulti(seed, k.font, k.text); }
    };
    // Everything a mark's pixels depend on besides the view font, which
    // drops them all: its text and kind, its box and what it may touch
    // (both in the box's coordinates), the direction and the pixel ratio.
    struct MarkKey {
        QString text;
        int kind = 0;
        QRect box;
        QRect extent;
        bool rtl = false;
        qreal dpr = 1;
        bool operator==(const MarkKey&) const = default;
        friend size_t qHash(const MarkKey& k, size_t seed = 0) {
            return qHashMulti(seed, k.text, k.kind, k.box.x(), k.box.y(), k.box.width(), k.box.height(),
                              k.extent.x(), k.extent.y(), k.extent.width(), k.extent.height(), k.rtl, k.dpr);
        }
    };
    struct FontSlot {
        QFont asked;
        QFont entry;
        int dpi = 0;
        QFont painted;  // what the texts are laid out in
    };
    struct SlotText {
        int slot = 0;
        QString text;
        bool operator==(const SlotText&) const = default;
        friend size_t qHash(const SlotText& k, size_t seed = 0) { return qHashMulti(seed, k.slot, k.text); }
    };
    QHash<QString, QString> _status_labels;
    mutable std::vector<FontSlot> _font_slots;
    mutable size_t _last_slot = 0;
    mutable QHash<SlotText, Laid> _laid_out;
    mutable QHash<MarkKey, QPixmap> _marks;
    mutable QFont _derived_base;  // the view font the fonts and marks below come from
    mutable QHash<int, QFont> _derived;
    mutable QHash<TextKey, int> _advances;
    // The row under the pointer in the view `widget`, -1 for none or for a
    // widget that does not tell.
    int _hover_row_of(const QWidget* widget) const;
    QString _ip_conflict;
    QString _click_to_label;
};

}  // namespace kestrovan::ui
