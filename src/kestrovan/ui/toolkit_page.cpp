/*
 * Names the page widget and keeps its collaborators; it builds no child widgets.
 */
#include "kestrovan/ui/toolkit_page.h"

namespace kestrovan::ui {

ToolkitPage::ToolkitPage(Collaborators collaborators, QWidget* parent) : QWidget(parent), _c(std::move(collaborators)) {
    setObjectName(QStringLiteral("toolkitPage"));
}

}  // namespace kestrovan::ui
