/*
 * Asks for permission to scan in a modal dialog and returns the answer as a bool. The constructor
 * builds the text and two buttons, which are wired to accept() and reject(); either one ends
 * exec(). Size and position are settled in showEvent().
 */
#include "kestrovan/ui/dialogs/auth_dialog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "kestrovan/i18n.h"

namespace kestrovan::ui {

AuthorizationDialog::AuthorizationDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("authDialog"));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedWidth(WIDTH);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(12);

    auto* title = new QLabel(t(TITLE), this);
    title->setObjectName(QStringLiteral("authDialogTitle"));
    // Plain text stops QLabel from interpreting a translation as markup.
    title->setTextFormat(Qt::PlainText);
    layout->addWidget(title);

    auto* body = new QLabel(t(STATEMENT), this);
    body->setObjectName(QStringLiteral("authDialogBody"));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    layout->addWidget(body);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    auto* cancel = new QPushButton(QCoreApplication::translate("kestrovan", "Cancel"), this);
    cancel->setObjectName(QStringLiteral("authCancelButton"));
    cancel->setCursor(Qt::PointingHandCursor);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    auto* accept_button = new QPushButton(QCoreApplication::translate("kestrovan", "Accept"), this);
    accept_button->setObjectName(QStringLiteral("authAcceptButton"));
    accept_button->setCursor(Qt::PointingHandCursor);
    // Enter therefore accepts, unless another auto-default button such as Cancel has the focus.
    accept_button->setDefault(true);
    connect(accept_button, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(accept_button);
    layout->addLayout(row);
}

void AuthorizationDialog::showEvent(QShowEvent* event) {
    // The base goes first because it may position the dialog itself; the move below then has the
    // last word.
    QDialog::showEvent(event);
    // A top-level window does not take its wrapped height by itself: give it
    // the height of the content at the fixed width (fonts are polished now).
    const int height = hasHeightForWidth() ? heightForWidth(WIDTH) : sizeHint().height();
    if (height > 0) {
        setMinimumHeight(height);
        resize(WIDTH, height);
    }
    const QWidget* parent = parentWidget();
    if (parent == nullptr) return;
    // Needs the final size, so it follows the resize. A parent centre of (800, 450) and a 440 x
    // 240 dialog, whose rect centre is (219, 119), give a top-left of (581, 331).
    move(parent->window()->geometry().center() - rect().center());
}

bool ask_scan_authorization(QWidget* parent) {
    // exec() runs a nested event loop in which the parent can die and take the dialog along; the
    // QPointer then reads null and deleteLater() is skipped.
    QPointer<AuthorizationDialog> dialog = new AuthorizationDialog(parent ? parent->window() : nullptr);
    const int result = dialog->exec();
    if (dialog) dialog->deleteLater();
    return result == QDialog::Accepted;
}

}  // namespace kestrovan::ui
