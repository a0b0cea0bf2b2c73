// DeviceDelegate: paints every cell of the device table itself (never through
// the style): row backgrounds with hover, selection and separators, text cells,
// the status pill, the label badge, hint and conflict mark, the actions glyph
// and the group header bands of the grouping proxy.
//
// Threads: GUI thread only, inside the view's painting.
#pragma once

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>
#include <QStyledItemDelegate>

#include "kestrovan/ui/device_model.h"

namespace kestrovan::ui {

// Pixel size of the row-actions glyph.
inline constexpr int ACTIONS_GLYPH_PX = 20;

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

    // Draws like QPainter::drawText(rect, flags, text) for one line that
    // fits, from laid-out text kept across paints; anything else goes to
    // drawText itself.
    void _draw_line(QPainter* painter, const QRect& rect, int flags, const QString& text) const;

    // QFontMetrics::horizontalAdvance, remembered.
    int _advance(const QFont& font, const QString& text) const;

    struct _TextKey {
        QFont font;
        bool rtl = false;
        QString text;
        bool operator==(const _TextKey&) const = default;
        friend size_t qHash(const _TextKey& k, size_t seed = 0) {
            return qHashMulti(seed, k.font, k.rtl, k.text);
        }
    };
    QHash<QString, QString> _status_labels;
    mutable QHash<_TextKey, QStaticText> _laid_out;
    mutable QHash<_TextKey, int> _advances;
    QString _ip_conflict;
    QString _click_to_label;
};

}  // namespace kestrovan::ui
