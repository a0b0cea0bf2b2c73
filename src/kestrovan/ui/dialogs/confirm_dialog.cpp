/*
 * Builds a question card with a warning icon, texts and two buttons, and turns the user's choice
 * into one signal. Both buttons lead through _accept() or _reject() to the base's _answer(), and
 * the two share the _answered flag. The caller acts on the signal.
 */
#include "kestrovan/ui/dialogs/confirm_dialog.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "kestrovan/ui/shared/icons.h"
#include "kestrovan/ui/shared/theme.h"

namespace kestrovan::ui {

ConfirmDialog::ConfirmDialog(QWidget* host, const QString& title, const QString& message, const QString& confirm_text,
                             const std::optional<QString>& cancel_text, bool destructive)
    : OverlayBase(host, QStringLiteral("confirmOverlay"), QStringLiteral("confirmCard"), CONFIRM_CARD_WIDTH) {
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(14);

    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(12);
    auto* icon = new QLabel(card());
    icon->setObjectName(QStringLiteral("confirmIcon"));
    icon->setFixedSize(26, 26);
    // The amber token is read once, while the card is built; the pixmap size matches the label's
    // fixed 26 px.
    icon->setPixmap(icons::pixmap(QStringLiteral("warning"), ThemeManager::instance().token(QStringLiteral("amber")), 26));
    // Keeps the icon level with the title when the message wraps over several lines.
    head->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(6);
    texts->addWidget(card_label(QStringLiteral("confirmTitle"), title, true, card()));
    texts->addWidget(card_label(QStringLiteral("confirmMessage"), message, true, card()));
    head->addLayout(texts, 1);
    column->addLayout(head);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    _cancel_btn = card_button(QStringLiteral("confirmCancelBtn"),
                              cancel_text ? *cancel_text : QCoreApplication::translate("kestrovan", "Cancel"), card());
    // The object name is the only thing `destructive` changes, so a style rule must match these
    // two names.
    _confirm_btn = card_button(destructive ? QStringLiteral("confirmDeleteBtn") : QStringLiteral("confirmOkBtn"),
                               confirm_text, card());
    buttons->addWidget(_cancel_btn);
    buttons->addWidget(_confirm_btn);
    column->addLayout(buttons);

    connect(_cancel_btn, &QPushButton::clicked, this, [this] { _reject(); });
    connect(_confirm_btn, &QPushButton::clicked, this, [this] { _accept(); });
}

// Confirm followed by Cancel emits accepted() alone, because both answers pass the same flag.
void ConfirmDialog::_accept() {
    _answer(_answered, "ConfirmDialog.accepted", [this] { Q_EMIT accepted(); });
}

// The _cancel() override also lands here, so a cancel coming from the base counts as a no.
void ConfirmDialog::_reject() {
    _answer(_answered, "ConfirmDialog.rejected", [this] { Q_EMIT rejected(); });
}

}  // namespace kestrovan::ui
