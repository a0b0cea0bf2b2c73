// Linux: the desktop matches windows to Kestrovan.Kestrovan.desktop by its
// file name and by WM_CLASS, whose class part is the application name.
#include <QGuiApplication>

#include "kestrovan/ui/shell/app_identity.h"

namespace kestrovan::ui {

void _set_windows_app_id() noexcept {
    try {
        QCoreApplication::setApplicationName(APP_NAME);
        QGuiApplication::setDesktopFileName(APP_USER_MODEL_ID);
    } catch (...) {
    }
}

}  // namespace kestrovan::ui
