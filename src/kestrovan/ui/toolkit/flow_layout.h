// A layout that places its items along a line in insertion order and wraps
// onto a new line below when the next item would pass the right edge; lines
// are mirrored under a right-to-left interface. GUI thread only.
#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

namespace kestrovan::ui {

class FlowLayout final : public QLayout {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FlowLayout)
public:
    // `spacing`: the gap between items on a line and between lines, px.
    explicit FlowLayout(int spacing = 5);
    // Deletes the items it still holds (their widgets stay with their parent).
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    // The item is the caller's from then on.
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

    // Places (or with apply_geometry false only measures) the items in `rect`;
    // returns the height used.
    int _do_layout(const QRect& rect, bool apply_geometry) const;

private:
    QList<QLayoutItem*> _items;
    int _spacing;
};

}  // namespace kestrovan::ui
