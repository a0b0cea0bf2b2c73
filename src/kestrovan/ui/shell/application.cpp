#include "kestrovan/ui/shell/application.h"

#include <string>

#include <QEvent>

#include "kestrovan/slot_guard.h"

namespace kestrovan::ui {

bool Application::notify(QObject* receiver, QEvent* event) {
    // Read before delivery: a handler may delete either.
    const char* receiver_class = receiver ? receiver->metaObject()->className() : "null";
    const int event_type = event ? static_cast<int>(event->type()) : -1;
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The place of a failure: the receiver's class and the event's type.
        report_unhandled_on("kestrovan.ui", "event handler", std::current_exception(),
                            std::string(receiver_class) + '/' + std::to_string(event_type));
        notify_failure(std::current_exception());
        return false;
    }
}

}  // namespace kestrovan::ui
