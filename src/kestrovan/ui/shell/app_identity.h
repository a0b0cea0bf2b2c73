// The process identity towards the desktop: the taskbar identity (Windows) or
// application and desktop-file names (Linux), and the application icon.
#pragma once

#include <optional>

#include <QIcon>
#include <QString>

namespace kestrovan::ui {

inline const QString APP_USER_MODEL_ID = QStringLiteral("Kestrovan.Kestrovan");
inline const QString APP_NAME = QStringLiteral("Kestrovan");

// Before the application object exists. Never fails.
void _set_windows_app_id() noexcept;

// "kestrovan.ico", else "logo.svg", from `assets_dir`; none when neither
// exists. Needs the application object.
std::optional<QIcon> _load_app_icon(const QString& assets_dir);

}  // namespace kestrovan::ui
