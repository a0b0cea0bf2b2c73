/*
 * Adapts Qt's input widgets in their menus and their painting. Both text widgets build their
 * context menu anew for each request, so its enabled actions match the selection at that moment,
 * and lay it out in the application's direction instead of the widget's own. They free it
 * differently: the line edit waits in the menu's own event loop, while the label returns at once
 * and lets the menu delete itself. The switch keeps its state in Qt's checked flag and draws
 * itself from that.
 */
#include "kestrovan/ui/shared/widgets.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QRectF>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/shared/theme.h"

namespace kestrovan::ui {

namespace {

constexpr int SWITCH_WIDTH = 36;
constexpr int SWITCH_HEIGHT = 20;
constexpr double KNOB_SIZE = 16.0;
constexpr double KNOB_TOP = 2.0;
// The track's width less the knob and the same gap as at the left: 36 - 16 - 2 = 18.
constexpr double KNOB_ON_X = 18.0;
constexpr double KNOB_OFF_X = 2.0;
constexpr double TRACK_RADIUS = 10.0;

// Qt's own texts of its text-control menu, translated by Qt's base
// catalogue. Named constants keep them out of the program's catalogue.
constexpr const char* QT_TEXT_CONTROL = "QWidgetTextControl";
constexpr const char* QT_COPY = "&Copy";
constexpr const char* QT_SELECT_ALL = "Select All";

void follow_application_direction(QMenu* menu) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        menu->setLayoutDirection(QGuiApplication::layoutDirection());
    }
}

}  // namespace

void strip_unicode_action(QMenu* menu) {
    // actions() returns a copy of the list, so removing from the menu does not disturb the loop.
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions) {
        if (action->menu() != nullptr) {
            menu->removeAction(action);
        }
    }
    // Reads the list afresh after each removal, so several separators in a row go too; an empty
    // menu ends the loop.
    for (QList<QAction*> left = menu->actions(); !left.isEmpty() && left.last()->isSeparator();
         left = menu->actions()) {
        menu->removeAction(left.last());
    }
}

AppLineEdit::AppLineEdit(QWidget* parent) : QLineEdit(parent) {}

AppLineEdit::AppLineEdit(const QString& text, QWidget* parent) : QLineEdit(text, parent) {}

QMenu* AppLineEdit::build_context_menu() {
    QMenu* menu = createStandardContextMenu();
    strip_unicode_action(menu);
    follow_application_direction(menu);
    return menu;
}

void AppLineEdit::contextMenuEvent(QContextMenuEvent* event) {
    // The menu is a child of this line edit: if a slot run from the menu
    // destroys the line edit, the menu goes with it.
    const QPointer<QMenu> menu = build_context_menu();
    // exec() returns only after the menu closes, and slots may have run by then, hence the check
    // of the guarded pointer below.
    menu->exec(event->globalPos());
    if (menu) {
        menu->deleteLater();
    }
}

LtrValueLabel::LtrValueLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Host names and payload samples are never markup.
    setTextFormat(Qt::PlainText);
    setLayoutDirection(Qt::LeftToRight);
}

QMenu* LtrValueLabel::build_context_menu() {
    if (!(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard))) {
        return nullptr;
    }
    auto* menu = new QMenu(this);
    QAction* copy = menu->addAction(QCoreApplication::translate(QT_TEXT_CONTROL, QT_COPY), this,
                                    [this] { QGuiApplication::clipboard()->setText(selectedText()); });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(hasSelectedText());
    menu->addSeparator();
    QAction* all = menu->addAction(QCoreApplication::translate(QT_TEXT_CONTROL, QT_SELECT_ALL), this,
                                   [this] { setSelection(0, int(text().size())); });
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!text().isEmpty());
    follow_application_direction(menu);
    return menu;
}

void LtrValueLabel::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = build_context_menu();
    if (menu == nullptr) {
        QLabel::contextMenuEvent(event);
        return;
    }
    // popup() does not wait for the menu to close, so this attribute is what frees it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

ToggleSwitch::ToggleSwitch(bool checked, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("settingsToggle"));
    setCheckable(true);
    setChecked(checked);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(SWITCH_WIDTH, SWITCH_HEIGHT);
    connect(this, &QAbstractButton::toggled, this, qOverload<>(&QWidget::update));
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const bool on = isChecked();
    painter.setBrush(token_color(on ? QStringLiteral("blue") : QStringLiteral("toggle_off")));
    painter.drawRoundedRect(QRectF(rect()), TRACK_RADIUS, TRACK_RADIUS);
    painter.setBrush(token_color(QStringLiteral("card")));
    double knob_x = on ? KNOB_ON_X : KNOB_OFF_X;
    if (app_is_rtl()) {
        // Mirrors the knob in the track; 20 is the track's width less the knob's, 36 - 16. On
        // moves from 18 to 2, off from 2 to 18.
        knob_x = 20.0 - knob_x;
    }
    painter.drawEllipse(QRectF(knob_x, KNOB_TOP, KNOB_SIZE, KNOB_SIZE));
}

}  // namespace kestrovan::ui
