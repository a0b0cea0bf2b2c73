/*
 * Picks the application icon by taking the first of two file names, in order of preference, that
 * exists in the given folder.
 */
#include "kestrovan/ui/shell/app_identity.h"

#include <QDir>
#include <QFileInfo>

namespace kestrovan::ui {

std::optional<QIcon> _load_app_icon(const QString& assets_dir) {
    for (const char* name : {"kestrovan.ico", "logo.svg"}) {
        const QString path = QDir(assets_dir).filePath(QString::fromLatin1(name));
        if (QFileInfo::exists(path)) return QIcon(path);
    }
    return std::nullopt;
}

}  // namespace kestrovan::ui
