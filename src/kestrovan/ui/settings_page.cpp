/*
 * Builds the settings page widget, which holds its collaborators and names itself "settingsPage".
 */
#include "kestrovan/ui/settings_page.h"

namespace kestrovan::ui {

SettingsPage::SettingsPage(Collaborators collaborators, QWidget* parent) : QWidget(parent), _c(std::move(collaborators)) {
    setObjectName(QStringLiteral("settingsPage"));
}

}  // namespace kestrovan::ui
