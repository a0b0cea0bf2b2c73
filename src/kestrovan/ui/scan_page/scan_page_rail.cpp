// The scan page's row actions, scan context, CSV export and sample data,
// banners and Field Toolkit rail.
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/scan_page/rail_panel.h"
#include "kestrovan/ui/scan_page/scan_page.h"

namespace kestrovan::ui {

// ---------------------------------------------------------------- row actions

void ScanPage::_on_device_row_clicked(const QModelIndex&) {}

void ScanPage::_open_device_drawer(const std::vector<DeviceRef>&, int) {}

void ScanPage::_persist_device_label(const QString&, const QString&) {}

void ScanPage::_open_row_menu(const QModelIndex&, int) {}

// The button has no parent yet: the caller must put it in a layout or delete it.
QPushButton* ScanPage::_row_menu_item(const QString& text) { return new QPushButton(text); }

void ScanPage::_copy_with_toast(const QString&) {}

// Does nothing when no menu is tracked. Clearing `_row_menu` is left to _forget_row_menu.
void ScanPage::_close_row_menu() {
    if (_row_menu) _row_menu->close();
}

// Compares before clearing: if menu A was replaced by menu B and A reports late, `_row_menu` goes
// on pointing at B. Only the pointer is dropped; the menu is not deleted here.
void ScanPage::_forget_row_menu(_MenuOverlay* menu) {
    if (_row_menu == menu) _row_menu = nullptr;
}

// ---------------------------------------------------------------- export and sample data

void ScanPage::_on_export_csv() {}

void ScanPage::_load_sample_data() {}

// ---------------------------------------------------------------- banners

QFrame* ScanPage::_build_pro_banner() {
    auto* banner = new QFrame;
    banner->setObjectName(QStringLiteral("proBanner"));
    return banner;
}

QFrame* ScanPage::_build_conflict_banner() {
    auto* banner = new QFrame;
    banner->setObjectName(QStringLiteral("conflictBanner"));
    return banner;
}

void ScanPage::_on_notify_me() {}

void ScanPage::_on_dismiss_pro() {}

void ScanPage::_toggle_conflict_filter() {}

std::optional<std::pair<int, QString>> ScanPage::_conflict_summary() { return std::nullopt; }

void ScanPage::_update_conflict_banner() {}

// ---------------------------------------------------------------- scan context

QSet<QString> ScanPage::_scan_taken_set() { return {}; }

// Absent is not the same as an empty set: absent tells the calculator that a scan has to come
// first, while an empty set would say that no address is taken.
std::optional<QSet<QString>> ScanPage::_toolkit_taken_ips(const QString&) { return std::nullopt; }

IpStatus ScanPage::_toolkit_ip_status(const QString&) { return {}; }

ToolkitScanContext ScanPage::scan_context() {
    // The three callables capture nothing, so they stay callable even after the page is gone.
    return {[](const QString&) { return std::optional<QSet<QString>>{}; }, [](const QString&) { return IpStatus{}; },
            [] { return QString{}; }};
}

QString ScanPage::_ip_scan_detail(const QString&) { return {}; }

// ---------------------------------------------------------------- rail

// Until the toolkit cards exist the open rail holds its header row alone.
QWidget* ScanPage::_build_rail_panel() {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("toolkitPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(_RAIL_PAD, 12, _RAIL_PAD, 8);
    // Upper-cased after translation, so the lookup still uses the text as it was marked.
    auto* title = new QLabel(t(_TOOLKIT_TITLE).toUpper());
    title->setObjectName(QStringLiteral("railTitle"));
    title->setTextFormat(Qt::PlainText);
    header->addWidget(title, 1);
    // The arrow mirrors with the layout direction: » in a left-to-right interface, « in a
    // right-to-left one.
    auto* collapse = new QPushButton(app_is_rtl() ? QStringLiteral("\u00AB") : QStringLiteral("\u00BB"));
    collapse->setObjectName(QStringLiteral("railCollapseBtn"));
    collapse->setFixedSize(26, 26);
    collapse->setCursor(Qt::PointingHandCursor);
    collapse->setFocusPolicy(Qt::NoFocus);
    // With `this` as the context object Qt drops the connection when the page is destroyed, so the
    // captured pointer is not used after that.
    connect(collapse, &QPushButton::clicked, this,
            [this] { page_guard("ScanPage._toggle_rail", [this] { _toggle_rail(); }); });
    header->addWidget(collapse);
    layout->addLayout(header);
    _toolkit_body = new QWidget;
    // The stretch gives the body all height below the header, which keeps the header at the top
    // even while the body is empty.
    layout->addWidget(_toolkit_body, 1);
    return panel;
}

void ScanPage::_sync_rail_scrollbar(QScrollBar*) {}

void ScanPage::_add_toolkit_cards(QVBoxLayout*) {}

void ScanPage::_calc_set_subnet(const QString&) {}

}  // namespace kestrovan::ui
