#include "kestrovan/ui/sites_page.h"

namespace kestrovan::ui {

SitesPage::SitesPage(Collaborators collaborators, QWidget* parent) : QWidget(parent), _c(std::move(collaborators)) {
    setObjectName(QStringLiteral("sitesPage"));
}

}  // namespace kestrovan::ui
