/*
 * Paints the cells of the device table and tells how wide or how shortened their texts come out.
 * paint draws the background first and then the column's content; plain text goes through
 * _font_slot, _fitted and _draw_line, which share a store of resolved fonts and a store of
 * laid-out lines. shown_text, whole_width and prepare_cell take the same steps without painting,
 * so a change to padding, font choice or elision has to reach them too. The stores are filled from
 * const methods without a lock, so one delegate belongs to one thread.
 */
#include "kestrovan/ui/scan/device_delegate.h"

#include <climits>
#include <cmath>

#include <QAbstractItemView>
#include <QBrush>
#include <QHelpEvent>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QTableView>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/shared/theme.h"

namespace kestrovan::ui {

namespace {

const char* const IP_CONFLICT = QT_TRANSLATE_NOOP("kestrovan", "IP conflict");
const char* const CLICK_TO_LABEL = QT_TRANSLATE_NOOP("kestrovan", "click to label\u2026");

// The cell's bottom separator: one device pixel, as a cosmetic pen draws it.
void draw_hairline(QPainter* painter, const QRect& cell, const QColor& color) {
    // Without scaling, one logical pixel is one device pixel and a fill needs no change of painter
    // state. Under a scale the fill would grow with it, so a pen of width 0 draws the line
    // instead.
    if (painter->deviceTransform().type() <= QTransform::TxTranslate) {
        painter->fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1), color);
        return;
    }
    painter->save();
    QPen pen(color);
    pen.setWidth(0);
    painter->setPen(pen);
    painter->drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
    painter->restore();
}

// The fallback differs by caller: a cell without a status gets the offline pill, but its label
// counts as online, so it is not mistaken for a conflict.
QString status_or(const QModelIndex& index, const QString& fallback) {
    const QString s = index.data(Qt::UserRole).toString();
    return s.isEmpty() ? fallback : s;
}

// Room for every text of a full /20 table, so scrolling and sorting it lays
// nothing out twice.
constexpr qsizetype TEXT_CACHE_LIMIT = 32768;
// Fonts texts are laid out in; past this many both stores start afresh.
constexpr size_t FONT_SLOT_LIMIT = 64;

// Text columns: every column but the painted pill, badge and glyph.
bool draws_text(int column) { return column != COL_STATUS && column != COL_LABEL && column != COL_ACTIONS; }

// One line that QStaticText lays out as drawText would.
bool plain_line(const QString& text, int flags) {
    return !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\t')) &&
           !(flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere | Qt::TextShowMnemonic));
}

// What a text cell draws: its display text (empty for none) in its own font,
// else in `fallback`.
QString cell_text(const QModelIndex& index) {
    const QVariant display = index.data(Qt::DisplayRole);
    return display.isValid() ? display.toString() : QString();
}

QFont cell_font(const QModelIndex& index, const QFont& fallback) {
    const QVariant font = index.data(Qt::FontRole);
    return font.typeId() == QMetaType::QFont ? font.value<QFont>() : fallback;
}

int text_flags(const QModelIndex& index) {
    const QVariant align = index.data(Qt::TextAlignmentRole);
    return align.isValid() ? align.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter);
}

}  // namespace

// Expects a text already known to be too wide: a port list loses at least its last port here,
// whatever the width. When nothing longer fits, or the width is zero or less, the bare ellipsis
// comes back even if it is too wide itself.
QString elide_text(const QFontMetricsF& fm, const QString& text, qreal width, bool port_list) {
    constexpr QChar LRI(0x2066), PDI(0x2069);
    // A text wrapped in a left-to-right isolate is cut inside its marks and wrapped again. Cutting
    // the whole string would drop the closing mark and leave the isolate open.
    const bool isolated = text.size() >= 2 && text.front() == LRI && text.back() == PDI;
    const QString inner = isolated ? text.mid(1, text.size() - 2) : text;
    const auto wrap = [&](const QString& s) { return isolated ? LRI + s + PDI : s; };
    const QString ellipsis = QStringLiteral("\u2026");
    if (port_list) {
        const QString sep = QStringLiteral(", ");
        const QStringList ports = inner.split(sep);
        // Ports are dropped whole, so no cut number can pass for another port. "80, 443, 8080" is
        // tried as "80, 443, …", then as "80, …", and ends as "…".
        for (qsizetype k = ports.size() - 1; k >= 1; --k) {
            const QString cut = wrap(ports.first(k).join(sep) + sep + ellipsis);
            if (fm.horizontalAdvance(cut) <= width) return cut;
        }
        return wrap(ellipsis);
    }
    // elidedText measures the text without the isolate marks, so the wrapped result is measured
    // again and the room shrinks by one pixel until it fits.
    for (qreal room = width; room > 0; room -= 1) {
        const QString cut = fm.elidedText(inner, Qt::ElideRight, room);
        if (cut.isEmpty()) break;
        if (fm.horizontalAdvance(wrap(cut)) <= width) return wrap(cut);
    }
    return wrap(ellipsis);
}

DeviceDelegate::DeviceDelegate(QObject* parent)
    : QStyledItemDelegate(parent),
      _ip_conflict(t(IP_CONFLICT)),
      _click_to_label(t(CLICK_TO_LABEL)) {
    // Keyed by the status string and translated once here, so that no translation is looked up for
    // each painted cell.
    for (const auto& s : STATUS_PILL_LABELS) _status_labels.insert(QString::fromLatin1(s.status), t(s.label));
}

void DeviceDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Group headers answer in column 0 only; other cells skip the look-up.
    if (index.column() == 0) {
        if (const QVariant header = index.data(ROLE_GROUP_HEADER); header.isValid()) {
            _draw_group_header(painter, option, header.value<GroupHeader>());
            return;
        }
    }
    // The cells below set the pen and font they draw with; only those two are
    // put back, cheaper than a save and restore of the whole state.
    const QPen pen = painter->pen();
    const QFont font = painter->font();
    _draw_background(painter, option, index);
    switch (index.column()) {
        case COL_STATUS:
            _draw_status_pill(painter, option, status_or(index, status::OFFLINE));
            break;
        case COL_LABEL: {
            const QVariant label = index.data(Qt::DisplayRole);
            // A conflict hides any label the row has. The hint is for an invalid value only; an
            // empty but valid string still goes to the badge. whole_width tests in the same order
            // and has to change along with this.
            if (status_or(index, status::ONLINE) == status::CONFLICT) _draw_conflict_label(painter, option);
            else if (!label.isValid()) _draw_label_hint(painter, option);
            else _draw_label_badge(painter, option, label.toString(), index.data(ROLE_LABEL_CONFIRMED).toBool());
            break;
        }
        case COL_ACTIONS:
            _draw_actions(painter, option);
            break;
        default:
            _draw_text_cell(painter, option, index);
    }
    // _font_slot reads the painter's current font as part of its key, so a font left behind here
    // would send the next cell to another slot and possibly change how its text resolves.
    if (painter->pen() != pen) painter->setPen(pen);
    if (painter->font() != font) painter->setFont(font);
}

void DeviceDelegate::_draw_background(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
    const QVariant model_bg = index.data(Qt::BackgroundRole);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // A background from the model wins over both hover and selection, so such a row looks the same
    // in all three states.
    if (model_bg.isValid() && model_bg.canConvert<QBrush>()) {
        painter->fillRect(option.rect, qvariant_cast<QBrush>(model_bg));
    } else {
        const bool hovered = index.row() == _hover_row_of(option.widget);
        painter->fillRect(option.rect, hovered || selected ? token_color(QStringLiteral("hover")) : token_color(QStringLiteral("card")));
    }
    // Comes after the fill, which covers the cell's bottom pixel row as well.
    draw_hairline(painter, option.rect, token_color(QStringLiteral("hairline")));
}

int DeviceDelegate::_hover_row_of(const QWidget* widget) const {
    // The cast goes sideways from the widget to an interface it may also implement. A null widget
    // or one without the interface gives -1, which matches no valid row.
    const auto* source = dynamic_cast<const HoverRowSource*>(widget);
    return source ? source->hover_row() : -1;
}

void DeviceDelegate::_draw_text_cell(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    const QString text = cell_text(index);
    if (text.isEmpty()) return;
    const QVariant fg = index.data(Qt::ForegroundRole);
    // Only a QColor is taken from the model; a brush in this role falls back to the ink colour.
    painter->setPen(fg.typeId() == QMetaType::QColor ? fg.value<QColor>() : token_color(QStringLiteral("ink")));
    const QFont font = cell_font(index, option.font);
    const QRect rect = option.rect.adjusted(CELL_TEXT_PAD, 0, -CELL_TEXT_PAD, 0);
    _draw_line(painter, font, rect, text_flags(index),
               _fitted(_font_slot(painter, font), text, rect.width(), index.column()));
}

// Returns the text itself when it fits, else its shortened form. Each laid-out text remembers one
// shortened form, for the last width and cutting mode asked, so repainting at a steady column
// width measures nothing again. A text with a line break or tab comes back whole, for drawText to
// handle.
QString DeviceDelegate::_fitted(int slot, const QString& text, int width, int column) const {
    if (text.isEmpty() || !plain_line(text, 0)) return text;
    Laid& laid = _laid_out_text(slot, text);
    if (laid.size.width() <= width) return text;
    const bool ports = column == COL_PORTS;
    if (laid.fitted_width != width || laid.fitted_ports != ports) {
        laid.fitted = elide_text(QFontMetricsF(_font_slots[size_t(slot)].painted), text, width, ports);
        laid.fitted_width = width;
        laid.fitted_ports = ports;
    }
    return laid.fitted;
}

QString DeviceDelegate::shown_text(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (!index.isValid() || !draws_text(index.column())) return {};
    const QString text = cell_text(index);
    if (text.isEmpty()) return text;
    // As a painter on the view draws it: starting with the view's font.
    const QWidget* widget = option.widget;
    const QFont asked = cell_font(index, option.font);
    // Supplies the resolution when the option names no widget to take it from.
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    const int slot = widget ? _font_slot(asked, QFont(widget->font(), widget), *widget)
                            : _font_slot(asked, option.font, image);
    return _fitted(slot, text, option.rect.width() - 2 * CELL_TEXT_PAD, index.column());
}

// Widths are kept per font and text. At 8192 entries the whole store is emptied before the new one
// goes in.
int DeviceDelegate::_advance(const QFont& font, const QString& text) const {
    const TextKey key{font, text};
    if (const auto it = _advances.constFind(key); it != _advances.constEnd()) return *it;
    if (_advances.size() >= 8192) _advances.clear();
    return *_advances.insert(key, QFontMetrics(font).horizontalAdvance(text));
}

// Finds or makes the slot for a requested font, the font the painter started with and the
// resolution; all three decide the font that is really drawn. The returned number holds only until
// a later call empties the store, so fetch it again and do not keep it.
int DeviceDelegate::_font_slot(const QFont& asked, const QFont& entry, const QPaintDevice& device) const {
    const int dpi = device.logicalDpiY();
    // Fonts are shared, so the slot of the last text is found by identity.
    const auto fits = [&](FontSlot& slot) {
        if (slot.dpi != dpi || slot.asked != asked || slot.entry != entry) return false;
        slot.entry = entry;  // shared from here on
        return true;
    };
    // Tries the last slot before the linear search. The bounds test also covers an index left over
    // from before the store was emptied.
    if (_last_slot < _font_slots.size() && fits(_font_slots[_last_slot])) return int(_last_slot);
    for (size_t i = 0; i < _font_slots.size(); ++i)
        if (fits(_font_slots[i])) return int(_last_slot = i);
    // Both stores go together: laid-out texts are keyed by slot number, and an old entry would
    // otherwise be drawn for whichever font takes that number next.
    if (_font_slots.size() >= FONT_SLOT_LIMIT) {
        _font_slots.clear();
        _laid_out.clear();
    }
    // As QPainter::setFont makes it on a painter that started with `entry`.
    _font_slots.push_back({asked, entry, dpi, QFont(asked.resolve(entry), &device)});
    return int(_last_slot = _font_slots.size() - 1);
}

// Call it before setting a font on the painter, because the painter's current font counts as the
// one it started with. The painter must be active, since its device is dereferenced.
int DeviceDelegate::_font_slot(const QPainter* painter, const QFont& asked) const {
    return _font_slot(asked, painter->font(), *painter->device());
}

// The reference points into the hash and holds only until the next call that inserts or clears;
// callers finish with it or copy from it first. The text must have passed plain_line.
DeviceDelegate::Laid& DeviceDelegate::_laid_out_text(int slot, const QString& text) const {
    const SlotText key{slot, text};
    auto it = _laid_out.find(key);
    if (it != _laid_out.end()) return *it;
    if (_laid_out.size() >= TEXT_CACHE_LIMIT) _laid_out.clear();
    // Laid out as QStaticText lays out one line, so that the glyphs land
    // where drawText and drawStaticText put them.
    QTextLayout layout(text, _font_slots[size_t(slot)].painted);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    // The text runs in its own direction, from its first strong character,
    // so a Latin host name or label keeps its order in the right-to-left
    // interface; only the alignment follows the painter.
    option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal height = 0;
    // Without wrapping this normally makes one line; any further line is stacked below by the
    // height so far.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(INT_MAX / 256);  // the widest a line gets: aligned to its start
        line.setPosition(QPointF(0, height));
        height += line.height();
        if (line.leading() < 0) height += std::ceil(line.leading());
    }
    layout.endLayout();
    return *_laid_out.insert(key, Laid{layout.glyphRuns(), layout.boundingRect().size(), -1, false, {}});
}

// Gives the column width at which this cell is shown uncut, padding included. 0 means the cell
// makes no demand, as for the status and actions columns or an empty text. A text column needs a
// viewport that is not null.
int DeviceDelegate::whole_width(const QModelIndex& index, const QFont& view_font, const QWidget* viewport) const {
    if (!index.isValid()) return 0;
    if (index.column() == COL_LABEL) {
        // As the label cell draws its mark (device_marks.cpp).
        QStyleOptionViewItem option;
        option.font = view_font;
        if (status_or(index, status::ONLINE) == status::CONFLICT)
            return _advance(_derived_font(option, 12, QFont::DemiBold), _ip_conflict) + 2 * CONFLICT_INSET;
        const QVariant label = index.data(Qt::DisplayRole);
        if (!label.isValid())
            return _advance(_derived_font(option, 0, view_font.weight(), true), _click_to_label) + 2 * HINT_INSET;
        // An unconfirmed label is measured with its mark, so "KNX/IP Router" counts as "KNX/IP
        // Router ?".
        const QString suffix = index.data(ROLE_LABEL_CONFIRMED).toBool() ? QString() : QStringLiteral(" ?");
        return _advance(_derived_font(option, 11, QFont::Medium), label.toString() + suffix) + BADGE_TEXT_PAD +
               2 * BADGE_INSET;
    }
    if (!draws_text(index.column())) return 0;
    const QString text = cell_text(index);
    if (text.isEmpty() || !plain_line(text, 0)) return 0;  // nothing, or drawn as it stands and never cut
    const int slot = _font_slot(cell_font(index, view_font), QFont(viewport->font(), viewport), *viewport);
    // Rounded up because _fitted compares the exact width: a text of 83.2 px needs 84 px between
    // the pads, and 83 would shorten it.
    return int(std::ceil(_laid_out_text(slot, text).size.width())) + 2 * CELL_TEXT_PAD;
}

// Lays out a cell's text ahead of painting. True means the cell is ready or needs nothing; false
// means the store is full and this text is new, so going on would empty what was prepared before.
bool DeviceDelegate::prepare_cell(const QModelIndex& index, const QFont& view_font, const QWidget* viewport) const {
    if (!index.isValid() || !draws_text(index.column())) return true;
    const QString text = cell_text(index);
    if (text.isEmpty() || !plain_line(text, text_flags(index))) return true;
    // The font a painter on the viewport starts with.
    const int slot = _font_slot(cell_font(index, view_font), QFont(viewport->font(), viewport), *viewport);
    if (_laid_out.size() >= TEXT_CACHE_LIMIT && !_laid_out.contains(SlotText{slot, text})) return false;
    // A text too wide for its column is drawn elided: that text too.
    const auto* table = qobject_cast<const QTableView*>(viewport->parentWidget());
    const QString shown = table ? _fitted(slot, text, table->columnWidth(index.column()) - 2 * CELL_TEXT_PAD,
                                          index.column())
                                : text;
    _laid_out_text(slot, shown);
    return true;
}

// Draws one line from the stored glyphs. Text with line breaks or tabs, or flags that ask for
// wrapping or mnemonics, goes to drawText instead; that path changes the painter's font, which the
// caller has to put back.
void DeviceDelegate::_draw_line(QPainter* painter, const QFont& font, const QRect& rect, int flags,
                                const QString& text) const {
    if (!plain_line(text, flags)) {
        painter->setFont(font);
        painter->drawText(rect, flags, text);
        return;
    }
    const Laid& laid = _laid_out_text(_font_slot(painter, font), text);
    const QSizeF size = laid.size;
    // drawText reads a bare left or right as leading or trailing.
    const Qt::Alignment align = QStyle::visualAlignment(painter->layoutDirection(), Qt::Alignment(flags));
    qreal x = rect.x();
    // In a 100 px rectangle a 60 px text starts 40 px in when right-aligned and 20 px in when
    // centred. A centred text of 120 px starts at -10 and loses 10 px on each side to the clip
    // below.
    if (align & Qt::AlignRight) x += rect.width() - size.width();
    else if (align & Qt::AlignHCenter) x += (rect.width() - size.width()) / 2;
    // This is the top of the line, not the baseline: the glyph positions already include the
    // ascent.
    qreal y = rect.y();
    if (align & Qt::AlignBottom) y += rect.height() - size.height();
    else if (align & Qt::AlignVCenter) y += (rect.height() - size.height()) / 2;
    // Text that overflows is clipped to the rectangle, as drawText does.
    const bool clip = !(flags & Qt::TextDontClip) && (size.width() > rect.width() || size.height() > rect.height());
    if (clip) {
        painter->save();
        painter->setClipRect(rect, Qt::IntersectClip);
    }
    // The glyphs carry their font: the painter's stays as it is.
    for (const QGlyphRun& run : laid.runs) painter->drawGlyphRun(QPointF(x, y), run);
    if (clip) painter->restore();
}

void DeviceDelegate::_draw_actions(QPainter* painter, const QStyleOptionViewItem& option) const {
    painter->setPen(token_color(QStringLiteral("ink_soft")));
    _draw_line(painter, _derived_font(option, ACTIONS_GLYPH_PX, QFont::Bold), option.rect, Qt::AlignCenter,
               QStringLiteral("\u22EF"));
}

// Derived fonts are copies of the view's font with changes, so a new view font makes them stale.
// `_marks` is emptied in the same step.
void DeviceDelegate::_follow_view_font(const QFont& font) const {
    if (font == _derived_base) return;
    _derived_base = font;
    _derived.clear();
    _marks.clear();
}

// A pixel size of 0 keeps the view font's own size. The reference points into the hash, so use it
// before asking for another derived font.
const QFont& DeviceDelegate::_derived_font(const QStyleOptionViewItem& option, int px, QFont::Weight weight,
                                           bool italic) const {
    _follow_view_font(option.font);
    // Packs the three values into separate bits: weights end at 1000, so weight and italic stay
    // below bit 12. 12 px at weight 600, upright, gives 49152 + 1200 = 50352.
    const int key = (px << 12) | (int(weight) << 1) | int(italic);
    if (const auto it = _derived.constFind(key); it != _derived.constEnd()) return *it;
    QFont font = option.font;
    if (px > 0) font.setPixelSize(px);
    font.setWeight(weight);
    font.setItalic(italic);
    return *_derived.insert(key, font);
}

// paint returns right after this call and restores nothing, so the full save and restore here
// keeps the pen and font from leaking into the next cell.
void DeviceDelegate::_draw_group_header(QPainter* painter, const QStyleOptionViewItem& option,
                                        const GroupHeader& header) const {
    const QRect band = option.rect;
    painter->save();
    painter->fillRect(band, token_color(QStringLiteral("tint")));
    draw_hairline(painter, band, token_color(QStringLiteral("border")));

    // The title keeps to the visible part of the band while the table is
    // scrolled sideways.
    QRect shown = band;
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        shown = band.intersected(view->viewport()->rect());
    const QRect text_rect = shown.adjusted(12, 0, -12, 0);
    const bool rtl = app_is_rtl();
    QFont name_font = _ui_font(QFont::ExtraBold, 10);  // a copy: the spacing stays out of the cache
    name_font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    painter->setPen(token_color(QStringLiteral("muted")));
    const QString name = header.name.toUpper();
    // Measured with the font the painter really uses, letter spacing included, because the count
    // is placed right after this width.
    const int name_w = _advance(_font_slots[size_t(_font_slot(painter, name_font))].painted, name);
    const int gap = rtl ? 12 : 8;
    // AlignAbsolute keeps the painter from mirroring left and right a second time, as the side is
    // already chosen here.
    const int flags = Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    _draw_line(painter, name_font, text_rect, flags, name);

    // The count gets what the title leaves: with a 70 px title its area starts 78 px in from the
    // left, or ends 82 px in from the right in a right-to-left interface.
    const QRect count_rect =
        rtl ? text_rect.adjusted(0, 0, -(name_w + gap), 0) : text_rect.adjusted(name_w + gap, 0, 0, 0);
    _draw_line(painter, _mono_font(QFont::DemiBold, 10), count_rect, flags, QString::number(header.count));
    painter->restore();
}

// Handles tooltips only and passes other events, or a null event or view, to the base class. A
// cell without a tooltip hides the one still open from its neighbour and leaves the event
// unaccepted.
bool DeviceDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
    QRect area;
    if (index.isValid()) {
        const QRect r = view->visualRect(index);
        area = QRect(view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    if (text.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(text), view, area);
    event->setAccepted(!text.isEmpty());
    return event->isAccepted();
}

}  // namespace kestrovan::ui
