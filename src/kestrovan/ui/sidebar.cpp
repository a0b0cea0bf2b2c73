/*
 * Gives the rail its object name and fixed width and remembers the active navigation key, "scan"
 * at first.
 */
#include "kestrovan/ui/sidebar.h"

namespace kestrovan::ui {

Sidebar::Sidebar(Collaborators collaborators, QWidget* parent) : QFrame(parent), _c(std::move(collaborators)) {
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(_SIDEBAR_WIDTH);
    _active = QStringLiteral("scan");
}

void Sidebar::set_active(const QString& key) { _active = key; }

}  // namespace kestrovan::ui
