/*
 * Keeps the update info in an overlay that stays hidden until show_centered is called.
 */
#include "kestrovan/ui/update_notice.h"

namespace kestrovan::ui {

UpdateNoticeDialog::UpdateNoticeDialog(QWidget* host, const telemetry::UpdateInfo& info) : QWidget(host), _info(info) {
    setObjectName(QStringLiteral("updateNoticeOverlay"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Hidden explicitly, so that showing the host does not show the overlay with it.
    hide();
}

void UpdateNoticeDialog::show_centered() {
    if (parentWidget()) setGeometry(parentWidget()->rect());
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}

}  // namespace kestrovan::ui
