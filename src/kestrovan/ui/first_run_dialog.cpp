/*
 * Fills its host with a hidden overlay that carries the telemetry choices it was given and ends on
 * Escape, Return or Enter. Those keys lead to _complete(), which signals and then closes the
 * widget; closing also deletes it, so a pointer kept elsewhere dangles afterwards.
 */
#include "kestrovan/ui/first_run_dialog.h"

#include <QKeyEvent>

#include "kestrovan/slot_guard.h"
#include "kestrovan/telemetry/channels.h"
#include "kestrovan/telemetry/consent.h"

namespace kestrovan::ui {

FirstRunDialog::FirstRunDialog(QWidget* host, Options options) : QWidget(host), _options(options) {
    setObjectName(QStringLiteral("firstRunOverlay"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    hide();
}

std::vector<std::pair<QString, bool>> FirstRunDialog::choices() const {
    return {{telemetry::UPDATE, _options.update_on},
            {telemetry::CRASH, _options.crash_on},
            {telemetry::ANALYTICS, _options.analytics_on}};
}

void FirstRunDialog::show_centered() {
    if (parentWidget()) setGeometry(parentWidget()->rect());
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}

void FirstRunDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        _complete();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void FirstRunDialog::_complete() {
    if (_done) return;
    // Set before the signal goes out, so a slot that leads back here returns at once.
    _done = true;
    guard_slot("FirstRunDialog.completed", [this] { Q_EMIT completed(); });
    close();
}

}  // namespace kestrovan::ui
