// Windows (not built on Linux): the explicit AppUserModelID groups the
// program's windows under its own taskbar button.
#include <windows.h>
#include <shobjidl.h>

#include "kestrovan/ui/shell/app_identity.h"

namespace kestrovan::ui {

void _set_windows_app_id() noexcept {
    try {
        SetCurrentProcessExplicitAppUserModelID(reinterpret_cast<const wchar_t*>(APP_USER_MODEL_ID.utf16()));
    } catch (...) {
    }
}

}  // namespace kestrovan::ui
