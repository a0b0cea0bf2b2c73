/*
 * Builds the scan page as a bare widget that holds its collaborators, answers scan queries with
 * absent, default or empty values, and never delays closing.
 */
#include "kestrovan/ui/scan_page/scan_page.h"

namespace kestrovan::ui {

ScanPage::ScanPage(Collaborators collaborators, QWidget* parent) : QWidget(parent), _c(std::move(collaborators)) {
    setObjectName(QStringLiteral("scanPage"));
}

ToolkitScanContext ScanPage::scan_context() {
    return {[](const QString&) { return std::optional<QSet<QString>>{}; }, [](const QString&) { return IpStatus{}; },
            [] { return QString{}; }};
}

bool ScanPage::stop_and_wait_for_close(int) { return true; }

}  // namespace kestrovan::ui
