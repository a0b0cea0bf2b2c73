// A plain-text label that wraps anywhere, also inside a run without blanks
// (a 255-character host name), so it never asks for more width than its
// layout gives it. Its text stays whole: text() is the value, and a mouse
// drag, a double-click (all) or Ctrl+A selects it for Ctrl+C. GUI thread.
#pragma once

#include <QLabel>
#include <QTextLayout>

namespace kestrovan::ui {

class WrappingLabel : public QLabel {
public:
    explicit WrappingLabel(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The selected part of the text; empty when nothing is selected.
    QString selection() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Lays the text out in `width` px; answers the height it takes.
    int _lay_out(QTextLayout& layout, int width) const;
    int _cursor_at(QPoint pos) const;
    QRect _text_rect() const;
    bool _has_selection() const;  // a selection made in the text shown now
    void _select_all();

    int _anchor = 0;
    int _cursor = 0;
    QString _selected_in;  // the text the selection was made in
};

}  // namespace kestrovan::ui
