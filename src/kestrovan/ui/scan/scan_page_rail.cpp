// The scan page's row actions, scan context, CSV export and sample data,
// banners and Field Toolkit rail.
#include <algorithm>
#include <stdexcept>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include "kestrovan/config.h"
#include "kestrovan/i18n.h"
#include "kestrovan/telemetry/service.h"
#include "kestrovan/ui/scan/dev_sample.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/shared/product_site.h"
#include "kestrovan/ui/scan/banners.h"
#include "kestrovan/ui/scan/csv_export.h"
#include "kestrovan/ui/scan/device_filter_proxy.h"
#include "kestrovan/ui/scan/device_table_view.h"
#include "kestrovan/ui/scan/rail_panel.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "kestrovan/ui/drawer/device_drawer.h"
#include "kestrovan/ui/toolkit/key_value.h"
#include "kestrovan/ui/toolkit/network_info_card.h"
#include "kestrovan/ui/toolkit/subnet_calc_card.h"

namespace kestrovan::ui {

// ---------------------------------------------------------------- row actions

namespace {

// The position of `base` among `rows`, or absent.
std::optional<int> position_of(const std::vector<int>& rows, int base) {
    const auto it = std::find(rows.begin(), rows.end(), base);
    if (it == rows.end()) return std::nullopt;
    return static_cast<int>(it - rows.begin());
}

}  // namespace

void ScanPage::_on_device_row_clicked(const QModelIndex& idx) {
    const std::optional<int> base = _map_to_base_row(idx);
    if (!base) return;  // a group header row, or nothing
    if (idx.column() == COL_ACTIONS) {
        _open_row_menu(idx, *base);
        return;
    }
    const std::vector<int> rows = _visible_base_rows();
    const std::optional<int> pos = position_of(rows, *base);
    if (!pos) return;
    std::vector<DeviceRef> devices;
    devices.reserve(rows.size());
    for (int r : rows) devices.push_back(_model->device_at(r));
    _open_device_drawer(devices, *pos);
}

void ScanPage::_open_device_drawer(const std::vector<DeviceRef>& devices, int index) {
    if (!_drawer) {
        // The drawer is a child of the window and may outlive the page: then
        // nothing is stored, and the drawer must not say it was.
        QPointer<ScanPage> page(this);
        _drawer = new DeviceDrawer(window(), [page](const QString& mac, const QString& label) {
            if (!page) throw std::runtime_error("the scan page is gone; label not stored");
            page->_persist_device_label(mac, label);
        });
    }
    _drawer->open_for(devices, index);
}

void ScanPage::_persist_device_label(const QString& mac, const QString& label) {
    // The store first: when it fails, the row keeps its label and the error
    // goes back to the drawer's Save.
    const std::shared_ptr<storage::LabelStore>& store = _service().labels();
    if (label.isEmpty()) store->delete_(mac);
    else store->set(mac, label);
    for (int row = 0; row < _model->rowCount(); ++row) {
        const DeviceRef& entry = _model->device_at(row);
        if (!entry->mac || *entry->mac != mac) continue;
        entry->label = label;
        entry->label_confirmed = !label.isEmpty();
        _model->update_device(row, entry);
        break;
    }
}

void ScanPage::_open_row_menu(const QModelIndex& idx, int base) {
    const std::vector<int> rows = _visible_base_rows();
    const std::optional<int> pos = position_of(rows, base);
    if (!pos) return;
    std::vector<DeviceRef> devices;
    devices.reserve(rows.size());
    for (int r : rows) devices.push_back(_model->device_at(r));
    const int index = *pos;
    const DeviceRef dev = devices[static_cast<std::size_t>(index)];

    _close_row_menu();
    auto* menu = new MenuOverlay(window());
    menu->setObjectName(QStringLiteral("rowMenuPopup"));
    menu->setFont(font());
    menu->min_card_width = ROW_MENU_MIN_W;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu, &QObject::destroyed, &_row_menu_context, [this, menu] { _forget_row_menu(menu); });
    _row_menu = menu;

    QPushButton* details = _row_menu_item(QCoreApplication::translate("kestrovan", "Details"));
    connect(details, &QPushButton::clicked, this, [this, devices, index] {
        page_guard("ScanPage.row_menu.details", [&] {
            _close_row_menu();
            _open_device_drawer(devices, index);
        });
    });
    QPushButton* copy_ip = _row_menu_item(QCoreApplication::translate("kestrovan", "Copy IP"));
    connect(copy_ip, &QPushButton::clicked, this, [this, ip = dev->ip] {
        page_guard("ScanPage.row_menu.copy_ip", [&] {
            _close_row_menu();
            _copy_with_toast(ip);
        });
    });
    QPushButton* copy_mac = _row_menu_item(QCoreApplication::translate("kestrovan", "Copy MAC"));
    if (dev->mac && !dev->mac->isEmpty()) {
        connect(copy_mac, &QPushButton::clicked, this, [this, mac = *dev->mac] {
            page_guard("ScanPage.row_menu.copy_mac", [&] {
                _close_row_menu();
                _copy_with_toast(mac);
            });
        });
    } else {
        copy_mac->setEnabled(false);
    }
    menu->content->addWidget(details);
    menu->content->addWidget(copy_ip);
    menu->content->addWidget(copy_mac);

    const QRect rect = _table->visualRect(idx);
    const QPoint corner = _table->viewport()->mapTo(window(), rect.topLeft());
    menu->show_at(QRect(corner, rect.size()));
}

QPushButton* ScanPage::_row_menu_item(const QString& text) {
    auto* button = new QPushButton(text);
    button->setObjectName(QStringLiteral("rowMenuItem"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumHeight(MENU_ROW_HEIGHT);
    button->setProperty("rtl", app_is_rtl());  // leading-edge text under right to left (style sheet)
    return button;
}

void ScanPage::_copy_with_toast(const QString& value) { _copy_value(this, value); }

void ScanPage::_close_row_menu() {
    const QPointer<MenuOverlay> menu = std::exchange(_row_menu, nullptr);
    if (menu) menu->close();
}

void ScanPage::_forget_row_menu(MenuOverlay* menu) {
    if (_row_menu == menu) _row_menu = nullptr;
}

// ---------------------------------------------------------------- export and sample data

void ScanPage::_on_export_csv() {
    // The list is taken before the modal dialog runs its own event loop.
    export_csv(this, values(_model->all_devices()), [] { telemetry::track_export_used(); });
}

void ScanPage::_load_sample_data() {
    if (!dev_mode()) return;
    if (_worker) return;  // never under a running scan: its rows would mix in
    _model->clear();
    for (DeviceEntry& entry : villa_devices()) _model->add_device(std::make_shared<DeviceEntry>(std::move(entry)));
    _scan_stopped = true;
    _on_scan_finished(_model->rowCount(), 0.0, false);
}

// ---------------------------------------------------------------- banners

QFrame* ScanPage::_build_pro_banner() {
    const ProBannerParts parts = _make_pro_banner();
    connect(parts.notify, &QPushButton::clicked, this,
            [this] { page_guard("ScanPage._on_notify_me", [this] { _on_notify_me(); }); });
    connect(parts.dismiss, &QPushButton::clicked, this,
            [this] { page_guard("ScanPage._on_dismiss_pro", [this] { _on_dismiss_pro(); }); });
    return parts.frame;
}

QFrame* ScanPage::_build_conflict_banner() {
    const ConflictBannerParts parts = _make_conflict_banner();
    _conflict_message = parts.message;
    _conflict_ip = parts.ip;
    _conflict_view_button = parts.view;
    connect(parts.view, &QPushButton::clicked, this,
            [this] { page_guard("ScanPage._toggle_conflict_filter", [this] { _toggle_conflict_filter(); }); });
    return parts.frame;
}

void ScanPage::_on_notify_me() { QDesktopServices::openUrl(QUrl(product_site_url())); }

void ScanPage::_on_dismiss_pro() {
    if (_pro_banner) _pro_banner->hide();
}

void ScanPage::_toggle_conflict_filter() {
    const bool on = !_proxy->conflicts_only();
    _proxy->set_conflicts_only(on);
    _conflict_view_button->setText(t(on ? SHOW_ALL : VIEW));
    _update_no_match();
}

std::optional<std::pair<int, QString>> ScanPage::_conflict_summary() {
    return _conflict_summary_of(_model->all_devices());
}

void ScanPage::_update_conflict_banner() {
    const auto summary = _conflict_summary();
    if (!summary) {
        _conflict_banner->hide();
        if (_proxy->conflicts_only()) {
            _proxy->set_conflicts_only(false);
            _conflict_view_button->setText(t(VIEW));
        }
        return;
    }
    _conflict_message->setText(_conflict_message_text(summary->first));
    _conflict_ip->setText(summary->second);
    _conflict_banner->show();
}

// ---------------------------------------------------------------- scan context

namespace {
MaybeNetworkInfo live_info(const NetworkInfoCard* card) { return card ? card->last_info() : MaybeNetworkInfo{}; }
}  // namespace

QSet<QString> ScanPage::_scan_taken_set() {
    return _completed_scan ? taken_set(*_completed_scan, live_info(_netinfo_card)) : QSet<QString>{};
}

std::optional<QSet<QString>> ScanPage::_toolkit_taken_ips(const QString& cidr) {
    return taken_ips_for(_completed_scan, live_info(_netinfo_card), cidr);
}

IpStatus ScanPage::_toolkit_ip_status(const QString& ip) {
    return ip_status_for(_completed_scan, live_info(_netinfo_card), ip);
}

ToolkitScanContext ScanPage::scan_context() {
    // The holder may outlive the page: then every answer is the empty one.
    const QPointer<ScanPage> page(this);
    return {[page](const QString& cidr) { return page ? page->_toolkit_taken_ips(cidr) : std::nullopt; },
            [page](const QString& ip) { return page ? page->_toolkit_ip_status(ip) : IpStatus{}; },
            [page] { return page ? page->_target_subnet : QString(); }};
}

QString ScanPage::_ip_scan_detail(const QString& ip) {
    return _completed_scan ? _completed_scan->detail(ip) : QString();
}

void ScanPage::_toolkit_scan_finished(bool completed) {
    if (completed && _scan_subnet) {
        if (auto record = CompletedScanRecord::freeze(*_scan_subnet, _model->all_devices()))
            _completed_scan = std::move(record);
    }
    // The gateway and own address join the taken set only once gathered;
    // a collapsed rail never shows the card, so ask here.
    if (_netinfo_card) _netinfo_card->gather();
    if (_calc_card) _calc_card->refresh();
}

// ---------------------------------------------------------------- rail

QWidget* ScanPage::_build_rail_panel() {
    const RailPanelParts parts = _make_rail_panel([this](QVBoxLayout* layout) { _add_toolkit_cards(layout); });
    _toolkit_body = parts.scroll->widget();
    connect(parts.collapse, &QPushButton::clicked, this,
            [this] { page_guard("ScanPage._toggle_rail", [this] { _toggle_rail(); }); });
    // As soon as the cards exist (at construction, or just after the window's
    // first paint when they are deferred), so that a rail collapsed at laptop
    // widths still knows the gateway and this computer's address.
    _netinfo_card->gather();
    return parts.panel;
}

void ScanPage::_sync_rail_scrollbar(QScrollBar* vsb) { _sync_rail_scrollbar_of(vsb); }

void ScanPage::_add_toolkit_cards(QVBoxLayout* layout) {
    const RailCards cards = _make_rail_cards(
        layout, _reach_bus, _target_subnet, [this](const QString& cidr) { return _toolkit_taken_ips(cidr); },
        [this](const QString& ip) { return _toolkit_ip_status(ip); });
    _reach_card = cards.reach;
    _netinfo_card = cards.netinfo;
    _calc_card = cards.calc;
    _ipcheck_card = cards.ipcheck;
}

void ScanPage::_calc_set_subnet(const QString& cidr) {
    if (_calc_card) _calc_card->set_subnet(cidr);
}

}  // namespace kestrovan::ui
