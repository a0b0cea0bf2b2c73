// The scan page's run lifecycle, last-seen merge and save, snapshot restore,
// site, adapter and scan-options menus.
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "kestrovan/scan/engine.h"
#include "kestrovan/ui/scan_page/scan_page.h"

namespace kestrovan::ui {

// ---------------------------------------------------------------- sites and subnet

void ScanPage::_open_site_menu() {}

// Only the name reaches the button. It has no parent, so the caller takes it over.
QPushButton* ScanPage::_site_menu_row(const QString& name, const QString&, bool, bool) {
    return new QPushButton(name);
}

std::vector<storage::Site> ScanPage::_recent_sites() { return {}; }

void ScanPage::_select_site(_MenuOverlay*, std::int64_t) {}

void ScanPage::_on_current_site_changed(const QVariant&) {}

void ScanPage::_manage_sites(_MenuOverlay*) {}

void ScanPage::_open_adapter_menu() {}

QPushButton* ScanPage::_adapter_menu_row(const QString& name, const QString&, bool) { return new QPushButton(name); }

void ScanPage::_select_subnet(_MenuOverlay*, const QString&) {}

// ---------------------------------------------------------------- snapshot restore

void ScanPage::_maybe_restore_snapshot() {}

void ScanPage::_restore_current_site_snapshot() {}

void ScanPage::_clear_restored_view() {}

// Returned without a parent; it belongs to whoever adds it to a layout.
QFrame* ScanPage::_build_last_scan_banner() {
    auto* banner = new QFrame;
    banner->setObjectName(QStringLiteral("lastScanBanner"));
    return banner;
}

void ScanPage::_show_last_scan_banner(const QString&, const QString&) {}

void ScanPage::_hide_last_scan_banner() {}

void ScanPage::_reresolve_label(DeviceEntry&) {}

// ---------------------------------------------------------------- scan options

void ScanPage::_open_scan_options() {}

void ScanPage::_sync_scan_option_icons(_MenuOverlay*) {}

void ScanPage::_toggle_quick_ports() {}

// ---------------------------------------------------------------- run lifecycle

void ScanPage::_start_scan() {}

bool ScanPage::_request_authorization(ScanService&) { return false; }

void ScanPage::_launch_scan(ScanService&) {}

void ScanPage::_on_scan_button_clicked() {}

void ScanPage::_set_scanning(bool) {}

void ScanPage::_stop_scan() {}

// Blocks the calling thread, but only while a worker runs. With the default of 5000, a worker that
// ends after 1200 ms gives true at that moment, and one still running after 5000 ms gives false.
bool ScanPage::stop_and_wait_for_close(int timeout_ms) {
    // A missing worker and a finished one both count as stopped, so the hook can be called again
    // or before the first scan.
    if (!_worker || !_worker->isRunning()) return true;
    // Cancel comes before the wait: without it the wait would run against a scan that has no
    // reason to end early, and would mostly just use up the timeout.
    _worker->cancel();
    return _worker->wait(timeout_ms);
}

void ScanPage::_on_scan_finished(int, double, bool) {}

void ScanPage::_merge_last_seen() {}

void ScanPage::_save_scan_to_site(int) {}

void ScanPage::_on_scan_error(const QString&) {}

}  // namespace kestrovan::ui
