// Small input widgets that every screen shares, so they behave and look alike:
// the standard line edit, a left-to-right value label and the painted switch.
//
// Threads: GUI thread only.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QString>

class QMenu;

namespace kestrovan::ui {

// Removes, in place, every action that carries a submenu from a line edit's
// standard context menu (the Unicode-control submenu is found by that
// structure, never by its translated title), then the separators left at the
// menu's end. Separators between actions stay.
void strip_unicode_action(QMenu* menu);

// The interface's single-line input: Qt's editing menu without the Unicode
// submenu, laid out in the application's direction.
class AppLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit AppLineEdit(QWidget* parent = nullptr);
    explicit AppLineEdit(const QString& text, QWidget* parent = nullptr);

    // A new context menu; the caller owns it.
    QMenu* build_context_menu();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// A label for technical values (addresses, payload samples): always laid out
// left to right and shown as plain text, while its menu follows the
// application's direction. Users that want Copy set TextSelectableByMouse.
//
// Qt 6.4's QLabel offers a context menu only over a rich-text link, so the
// label builds the Copy and Select All menu of Qt's text control itself, with
// Qt's own (base-catalogue) texts; the label never changes direction for it.
class LtrValueLabel : public QLabel {
    Q_OBJECT

public:
    explicit LtrValueLabel(const QString& text = QString(), QWidget* parent = nullptr);

    // Copy (enabled with a selection) and Select All, in the application's
    // direction; absent when the text is not selectable. The caller owns it.
    QMenu* build_context_menu();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// The painted on/off switch of the settings page and the first-run dialog:
// 36 x 20, never focused, its colours read from the theme on every paint.
class ToggleSwitch final : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(bool checked = false, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kestrovan::ui
