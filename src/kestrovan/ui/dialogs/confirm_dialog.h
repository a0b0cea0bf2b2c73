// The one yes-or-no question before an action that cannot be undone: an
// in-window overlay with a warning icon, a title, a message, Cancel and the
// confirm button. It acts on nothing itself; the caller connects the answer.
//
// Threads: GUI thread only.
#pragma once

#include <optional>

#include <QString>

#include "kestrovan/ui/shared/overlay.h"

class QPushButton;

namespace kestrovan::ui {

inline constexpr int CONFIRM_CARD_WIDTH = 400;

class ConfirmDialog final : public OverlayBase {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConfirmDialog)

public:
    // Title, message and confirm text are shown as given (plain text); an
    // absent cancel text reads the translated "Cancel", an empty one leaves
    // the button blank. `destructive` picks the red confirm button.
    ConfirmDialog(QWidget* host, const QString& title, const QString& message, const QString& confirm_text,
                  const std::optional<QString>& cancel_text = std::nullopt, bool destructive = true);

    QPushButton* cancel_button() const { return _cancel_btn; }
    QPushButton* confirm_button() const { return _confirm_btn; }

    // The answers: the first one wins, later ones do nothing.
    void _accept();
    void _reject();

Q_SIGNALS:
    // Exactly one of the two, at most once, while the dialog is still shown;
    // it closes right after its receivers return.
    void accepted();
    void rejected();

protected:
    void _cancel() override { _reject(); }

private:
    bool _answered = false;
    QPushButton* _cancel_btn = nullptr;
    QPushButton* _confirm_btn = nullptr;
};

}  // namespace kestrovan::ui
