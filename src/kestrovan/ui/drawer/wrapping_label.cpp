/*
 * Draws a plain-text label that wraps even inside words and lets the user select and copy its
 * text. _lay_out breaks the text for the size hints, painting and hit testing alike, which keeps
 * the three in agreement. Mouse events turn positions into the offsets _anchor and _cursor, which
 * painting and selection() read back. _selected_in holds the text those offsets were taken from,
 * so a selection lapses when the label shows something else.
 */
#include "kestrovan/ui/drawer/wrapping_label.h"

#include <algorithm>
#include <cmath>

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextOption>

namespace kestrovan::ui {

namespace {
constexpr int MIN_CHARS = 6;  // the least width asked for, in average characters
}  // namespace

WrappingLabel::WrappingLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    // Copy and select-all keys arrive only after a click has given the label focus; Tab passes it
    // by.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
}

QRect WrappingLabel::_text_rect() const {
    // QLabel's margin comes on top of the contents margins. The size methods add the same two, so
    // a change here must be made there as well.
    const int m = margin();
    return contentsRect().adjusted(m, m, -m, -m);
}

int WrappingLabel::_lay_out(QTextLayout& layout, int width) const {
    layout.setText(text());
    layout.setFont(font());
    QTextOption option;
    // Breaks inside a word when it does not fit, so one long value cannot force the label wider.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The value's own first strong character sets its direction: a Latin
    // vendor keeps its punctuation at its end under right to left.
    option.setTextDirection(Qt::LayoutDirectionAuto);
    // Left and right are settled from the widget's direction first; AlignAbsolute then stops the
    // layout from swapping them by the text's direction. A left-aligned label under right to left
    // thus draws Latin text at the right edge.
    option.setAlignment(Qt::AlignAbsolute |
                        (QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask));
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // Margins can leave a width of zero or less in a very narrow label.
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    // Rounded up so that the last line is not cut: 33.2 becomes 34.
    return static_cast<int>(std::ceil(y));
}

QSize WrappingLabel::sizeHint() const {
    const QFontMetrics fm(font());
    const QMargins extra = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    QTextLayout layout;
    // The spare pixel covers fractions lost in the whole-pixel measure, which could otherwise wrap
    // the last character.
    const int natural = text().isEmpty() ? 0 : fm.horizontalAdvance(text()) + 1;
    const int height = text().isEmpty() ? fm.height() : _lay_out(layout, natural);
    return QSize(natural, height).grownBy(extra);
}

QSize WrappingLabel::minimumSizeHint() const {
    const QFontMetrics fm(font());
    const QMargins extra = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    const int natural = text().isEmpty() ? 0 : fm.horizontalAdvance(text()) + 1;
    // Short text asks only for its own width. At an average of 7 pixels per character, a text 300
    // wide asks for 42 and one 20 wide for 20.
    return QSize(std::min(natural, fm.averageCharWidth() * MIN_CHARS), fm.height()).grownBy(extra);
}

int WrappingLabel::heightForWidth(int width) const {
    const QMargins extra = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    if (text().isEmpty()) return QFontMetrics(font()).height() + extra.top() + extra.bottom();
    QTextLayout layout;
    // The margins come off the width before wrapping and go back onto the height: width 100 with 4
    // on each side wraps at 92.
    return _lay_out(layout, width - extra.left() - extra.right()) + extra.top() + extra.bottom();
}

// Equal offsets mean nothing is selected; differing ones count only while the text they were taken
// from is still shown.
bool WrappingLabel::_has_selection() const { return _anchor != _cursor && _selected_in == text(); }

QString WrappingLabel::selection() const {
    if (!_has_selection()) return {};
    const QString shown = text();
    // A drag may run backwards: anchor 9 and cursor 4 still give characters 4 up to 9.
    const int from = std::clamp(std::min(_anchor, _cursor), 0, static_cast<int>(shown.size()));
    const int to = std::clamp(std::max(_anchor, _cursor), 0, static_cast<int>(shown.size()));
    return shown.mid(from, to - from);
}

int WrappingLabel::_cursor_at(QPoint pos) const {
    const QRect r = _text_rect();
    QTextLayout layout;
    const int height = _lay_out(layout, r.width());
    int top = r.top();
    // Must match the vertical offset in paintEvent, or clicks would land on a different line from
    // the one drawn.
    if (alignment() & Qt::AlignVCenter) top += (r.height() - height) / 2;
    else if (alignment() & Qt::AlignBottom) top += r.height() - height;
    const qreal y = pos.y() - top;
    const qreal x = pos.x() - r.left();
    if (layout.lineCount() == 0) return 0;
    // Above the text the first line is used, and below it the last, so a drag that leaves the
    // label still selects.
    if (y < 0) return layout.lineAt(0).xToCursor(x);
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // The first line whose bottom edge lies below the point is the one hit.
        if (y < line.y() + line.height()) return line.xToCursor(x);
    }
    return layout.lineAt(layout.lineCount() - 1).xToCursor(x);
}

void WrappingLabel::paintEvent(QPaintEvent* event) {
    // Calls QFrame directly, because QLabel's own handler would draw the text a second time.
    QFrame::paintEvent(event);  // the style sheet's background and border
    QPainter painter(this);
    const QRect r = _text_rect();
    QTextLayout layout;
    const int height = _lay_out(layout, r.width());
    int top = r.top();
    if (alignment() & Qt::AlignVCenter) top += (r.height() - height) / 2;
    else if (alignment() & Qt::AlignBottom) top += r.height() - height;
    QList<QTextLayout::FormatRange> selections;
    const int from = std::min(_anchor, _cursor);
    const int length = std::abs(_anchor - _cursor);
    if (_has_selection() && from + length <= text().size()) {
        QTextLayout::FormatRange range;
        range.start = from;
        range.length = length;
        range.format.setBackground(palette().brush(QPalette::Highlight));
        range.format.setForeground(palette().brush(QPalette::HighlightedText));
        selections.append(range);
    }
    painter.setPen(palette().color(foregroundRole()));
    // Keeps text that is taller than the label out of its margins.
    painter.setClipRect(r);
    layout.draw(&painter, QPointF(r.left(), top), selections);
}

void WrappingLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
    // Equal offsets drop the old selection and mark where a drag begins.
    _anchor = _cursor = _cursor_at(event->position().toPoint());
    _selected_in = text();
    update();
    event->accept();
}

void WrappingLabel::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return QLabel::mouseMoveEvent(event);
    // Only the moving end changes. _selected_in keeps the text from the press, so if the text
    // changes in mid-drag nothing stays selected.
    _cursor = _cursor_at(event->position().toPoint());
    update();
    event->accept();
}

void WrappingLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mouseDoubleClickEvent(event);
    // Takes the whole value, not just the word under the pointer.
    _select_all();
    event->accept();
}

void WrappingLabel::_select_all() {
    _anchor = 0;
    _cursor = static_cast<int>(text().size());
    _selected_in = text();
    update();
}

void WrappingLabel::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        const QString picked = selection();
        // With nothing selected the clipboard keeps its content, though the key still counts as
        // handled.
        if (!picked.isEmpty()) QGuiApplication::clipboard()->setText(picked);
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        _select_all();
        event->accept();
        return;
    }
    event->ignore();  // the drawer's keys (Escape, Up, Down) go on to it
}

void WrappingLabel::focusOutEvent(QFocusEvent* event) {
    QLabel::focusOutEvent(event);
    // Making the offsets equal clears the selection when the focus moves elsewhere.
    _anchor = _cursor = 0;
    update();
}

}  // namespace kestrovan::ui
