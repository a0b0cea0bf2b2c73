// The in-window notice of a newer release: an overlay over its host that
// deletes itself when it closes. GUI thread.
#pragma once

#include <QWidget>

#include "kestrovan/telemetry/channels.h"

namespace kestrovan::ui {

class UpdateNoticeDialog final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateNoticeDialog)

public:
    UpdateNoticeDialog(QWidget* host, const telemetry::UpdateInfo& info);

    const telemetry::UpdateInfo& info() const { return _info; }

    // Covers the host, shows the overlay, raises it and takes the focus.
    void show_centered();

private:
    telemetry::UpdateInfo _info;
};

}  // namespace kestrovan::ui
