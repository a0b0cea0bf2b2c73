/*
 * Delivers each event inside guard_slot; the result stays false unless QApplication::notify
 * returns a value.
 */
#include "kestrovan/ui/application.h"

#include "kestrovan/slot_guard.h"

namespace kestrovan::ui {

bool Application::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    guard_slot("event handler", [&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

}  // namespace kestrovan::ui
