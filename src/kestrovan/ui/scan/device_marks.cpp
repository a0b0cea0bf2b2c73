// The delegate's small marks: status pill, label badge, label hint and the
// IP-conflict text. Geometry comes from the cell rectangle alone; texts that
// do not fit are cut with "…", the pill's word aside; no clip is set.
#include <algorithm>

#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/scan/device_delegate.h"
#include "kestrovan/ui/shared/theme.h"

namespace kestrovan::ui {

namespace {

// The pill's corner radius of 11 and the dot's centre at y 11 are both half of this height, so the
// three change together.
constexpr int PILL_H = 22;
constexpr int DOT_R = 3;
constexpr int GAP = 4;
constexpr int BADGE_H = 20;
constexpr int RAD = 10;

// Rounds toward minus infinity, unlike C++ '/', so a row lower than the pill
// still centres it.
constexpr int floor_div(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Marks kept as pixmaps; past this many the cache starts afresh.
constexpr qsizetype MARK_CACHE_LIMIT = 1024;

}  // namespace

// Runs the callback only on a cache miss and otherwise draws the stored pixmap. The position is
// not part of the key, so equal marks in different rows share one pixmap. Anything the callback
// reads beyond the key stays as first painted until its entry goes.
template <typename Draw>
void DeviceDelegate::_draw_mark(QPainter* painter, const QStyleOptionViewItem& option, const QPoint& at,
                                const QRect& box, const QRect& extent, const QString& key_text, int kind,
                                Draw&& draw) const {
    _follow_view_font(option.font);
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const MarkKey key{key_text, kind, box, extent, app_is_rtl(), dpr};
    auto it = _marks.constFind(key);
    if (it == _marks.constEnd()) {
        if (_marks.size() >= MARK_CACHE_LIMIT) _marks.clear();
        // Allocates device pixels while the callback paints in logical ones: an extent of 70 by 24
        // at a ratio of 1.5 becomes a pixmap of 105 by 36. Without the ratio set on it, the mark
        // would come out oversized.
        QPixmap pixmap(extent.size() * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        // The extent starts at (-1, -1) when the text stays inside the box. This shift moves that
        // corner to the pixmap's origin, and drawPixmap adds it back so that the box itself lands
        // on the given point.
        p.translate(-extent.topLeft());
        draw(&p);
        p.end();
        it = _marks.insert(key, pixmap);
    }
    painter->drawPixmap(at + extent.topLeft(), *it);
}

void DeviceDelegate::_draw_status_pill(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QString& status) const {
    const QRect r = option.rect;
    const StatusPill pill = status_pill_tokens(status);
    const QString word = _status_labels.value(status, pill.label);
    const QFont& font = _derived_font(option, 11, QFont::DemiBold);
    const int w = _advance(font, word);
    const bool rtl = app_is_rtl();

    // The 28 px are 8 of inset, 6 of dot, 4 of gap and 10 after the word. In a 92 px cell a word
    // 40 wide gives 68; one 70 wide asks for 98 and is capped at 84, so its text rectangle, from
    // 18 to 92, runs 8 px past the pill.
    const int pill_w = std::min(w + 28, r.width() - 8);
    const int pill_x = rtl ? r.right() - 8 - pill_w : r.left() + 8;
    const int pill_y = r.top() + floor_div(r.height() - PILL_H, 2);

    // In the pill's own coordinates; the word may run past a capped pill.
    const int dot_x = rtl ? pill_w - 8 - DOT_R : 8 + DOT_R;
    const int dot_y = 11;
    const int text_x = rtl ? dot_x - DOT_R - GAP - (w + 4) : dot_x + DOT_R + GAP;
    const QRect box(0, 0, pill_w, PILL_H);
    const QRect text_rect(text_x, 0, w + 4, PILL_H);
    // Uniting both rectangles keeps an overrunning word inside the pixmap, which would otherwise
    // cut it off; the extra pixel on each side leaves room for antialiased edges.
    const QRect extent = box.united(text_rect).adjusted(-1, -1, 1, 1);
    _draw_mark(painter, option, QPoint(pill_x, pill_y), box, extent, status, 0, [&](QPainter* p) {
        const QColor ink = token_color(pill.foreground);
        p->setRenderHint(QPainter::Antialiasing, true);
        p->setBrush(token_color(pill.background));
        p->setPen(Qt::NoPen);
        p->drawRoundedRect(QRectF(box), 11.0, 11.0);
        p->setBrush(ink);
        p->drawEllipse(QPointF(dot_x, dot_y), DOT_R, DOT_R);
        p->setPen(ink);
        // AlignAbsolute stops Qt from mirroring left and right in a right-to-left layout, because
        // the side has already been chosen here.
        const int flags = Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
        _draw_line(p, font, text_rect, flags, word);
    });
}

// The cache key takes the text as shown, after eliding. Kinds 1 and 2 keep a confirmed label "x ?"
// apart from an unconfirmed "x", since both show the same characters.
void DeviceDelegate::_draw_label_badge(QPainter* painter, const QStyleOptionViewItem& option, const QString& text,
                                       bool confirmed) const {
    const QRect r = option.rect;
    const QString suffix = confirmed ? QString() : QStringLiteral(" ?");
    QString shown = text + suffix;
    const QFont& font = _derived_font(option, 11, QFont::Medium);
    const int w = _advance(font, shown);
    const int badge_w = std::min(w + BADGE_TEXT_PAD, r.width() - 2 * BADGE_INSET);
    // A label wider than its badge keeps its beginning and the suffix.
    if (w + BADGE_TEXT_PAD > badge_w)
        shown = elide_text(QFontMetricsF(font), text, badge_w - BADGE_TEXT_PAD - _advance(font, suffix)) + suffix;
    const int badge_x = app_is_rtl() ? r.right() - BADGE_INSET - badge_w : r.left() + BADGE_INSET;
    const QRect box(0, 0, badge_w, BADGE_H);
    // The dashed outline's pen reaches half a pixel past the box.
    _draw_mark(painter, option, QPoint(badge_x, r.center().y() - 10), box, box.adjusted(-1, -1, 1, 1), shown,
               confirmed ? 1 : 2, [&](QPainter* p) {
                   p->setRenderHint(QPainter::Antialiasing, true);
                   QColor text_color = token_color(QStringLiteral("blue"));
                   if (confirmed) {
                       p->setBrush(token_color(QStringLiteral("blue_soft")));
                       p->setPen(Qt::NoPen);
                   } else {
                       QPen outline(token_color(QStringLiteral("label_auto_border")));
                       outline.setWidthF(1.0);
                       outline.setStyle(Qt::DashLine);
                       p->setPen(outline);
                       p->setBrush(Qt::NoBrush);
                       text_color.setAlphaF(0.7f);
                   }
                   p->drawRoundedRect(box, RAD, RAD);
                   p->setPen(text_color);
                   _draw_line(p, font, box, Qt::AlignCenter, shown);
               });
}

// Text exactly as wide as the room stays whole; only wider text is elided.
QString DeviceDelegate::_fitted_mark(const QFont& font, const QString& text, int width) const {
    return _advance(font, text) <= width ? text : elide_text(QFontMetricsF(font), text, width);
}

void DeviceDelegate::_draw_conflict_label(QPainter* painter, const QStyleOptionViewItem& option) const {
    painter->setPen(token_color(QStringLiteral("red")));
    const QFont& font = _derived_font(option, 12, QFont::DemiBold);
    // The same inset width limits both the text and its rectangle. With no clip set, this fitting
    // is what keeps a long text out of the next cell.
    const QRect rect = option.rect.adjusted(CONFLICT_INSET, 0, -CONFLICT_INSET, 0);
    _draw_line(painter, font, rect, Qt::AlignLeft | Qt::AlignVCenter, _fitted_mark(font, _ip_conflict, rect.width()));
}

void DeviceDelegate::_draw_label_hint(QPainter* painter, const QStyleOptionViewItem& option) const {
    if (!option.state.testFlag(QStyle::State_MouseOver)) return;
    painter->setPen(token_color(QStringLiteral("muted")));
    const QFont& font = _derived_font(option, 0, option.font.weight(), true);
    const QRect rect = option.rect.adjusted(HINT_INSET, 0, -HINT_INSET, 0);
    _draw_line(painter, font, rect, Qt::AlignLeft | Qt::AlignVCenter, _fitted_mark(font, _click_to_label, rect.width()));
}

}  // namespace kestrovan::ui
