// The in-window notice of a newer release, with one button that hands a
// download address to the desktop's browser. The program never downloads
// anything itself.
//
// Threads: GUI thread only.
#pragma once

#include <optional>

#include <QString>
#include <QUrl>

#include "kestrovan/telemetry/channels.h"
#include "kestrovan/ui/shared/overlay.h"
#include "kestrovan/ui/shared/product_site.h"

namespace kestrovan::ui {

inline constexpr int UPDATE_NOTICE_CARD_WIDTH = 400;

// The address opened whenever the manifest's one is refused.
inline const QString CANONICAL = product_site_url();

// `text` parsed strictly, when it is an https address whose host is the
// product domain or ends in "." + the domain, and holds no control character,
// white space or backslash; else absent.
std::optional<QUrl> _checked_download(const QString& text);

// The address to open for `info`: the checked download address, else the
// product site. Never fails.
QUrl download_target(const telemetry::UpdateInfo& info);

// The text of download_target(): the received text, unchanged, when accepted;
// else CANONICAL. Never fails.
QString download_link(const telemetry::UpdateInfo& info);

class UpdateNoticeDialog final : public OverlayBase {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateNoticeDialog)

public:
    // Builds the card for `info` (version and notes shown as plain text);
    // shows nothing until show_centered().
    UpdateNoticeDialog(QWidget* host, const telemetry::UpdateInfo& info);

    const telemetry::UpdateInfo& info() const { return _info; }

    // "Get the update": opens download_target(); on success dismisses, on a
    // refused hand-off toasts "Couldn't open <host>" and stays open.
    void _open_download();
    // "Not now", Escape, a press outside the card, and a successful open.
    void _dismiss();

Q_SIGNALS:
    // At most once, before the notice closes.
    void dismissed();

protected:
    void _cancel() override { _dismiss(); }

private:
    telemetry::UpdateInfo _info;
    bool _closed = false;
};

}  // namespace kestrovan::ui
