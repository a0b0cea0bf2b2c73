// The page that runs scans and shows their results: a toolbar, the banners and
// a stack of four state views beside the Field Toolkit rail, over a status
// strip. The methods are spread over scan_page.cpp (frame, toolbar, states,
// table wiring, widths, layout, strip), scan_page_run.cpp (scan lifecycle,
// sites, adapters, options) and scan_page_rail.cpp (row actions, banners,
// rail, export, scan context).
//
// Threads: GUI thread only. The running scan worker reaches the page through
// its queued signals.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <QFont>
#include <QIcon>
#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "kestrovan/models.h"
#include "kestrovan/scan_service.h"
#include "kestrovan/slot_guard.h"
#include "kestrovan/storage/settings_store.h"
#include "kestrovan/storage/site_store.h"
#include "kestrovan/ui/dialogs/auth_dialog.h"
#include "kestrovan/ui/scan/column_widths.h"
#include "kestrovan/ui/scan/completed_scan.h"
#include "kestrovan/ui/scan/constants.h"
#include "kestrovan/ui/scan/dev_sample.h"  // dev_mode(), the developer switch
#include "kestrovan/ui/scan/last_seen.h"
#include "kestrovan/ui/scan/menu_overlay.h"
#include "kestrovan/ui/shared/first_reads.h"
#include "kestrovan/ui/shared/site_bus.h"
#include "kestrovan/ui/toolkit/toolkit_page.h"

class QFrame;
class QLabel;
class QPushButton;
class QScrollBar;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace kestrovan::scan {
class ScanWorker;
}

namespace kestrovan::ui {

class AppLineEdit;
class DeviceDrawer;
class IpCheckCard;
class DeviceTableModel;
class NetworkInfoCard;
class ReachabilityCard;
class SubnetCalcCard;
class DeviceFilterProxy;
class DeviceTableView;
class GroupingProxy;
class ScanProgressLine;
class ScanTableCard;

// What the page is built from; every member may be absent.
struct ScanPageCollaborators {
    std::shared_ptr<ScanService> scan_service;  // absent: made on the first scan or label save
    std::shared_ptr<storage::SiteStore> site_store;
    std::function<void(const QString&)> on_navigate;  // a page key: "sites", ...
    std::shared_ptr<storage::SettingsStore> settings_store;
    SiteBus* site_bus = nullptr;                  // not owned
    ReachabilityBus* reachability_bus = nullptr;  // not owned
    // The one-time scan authorization prompt; true when accepted.
    std::function<bool(QWidget* parent)> ask_authorization = ask_scan_authorization;
    // The rail's cards are made when the rail is first shown open, or when
    // the window builds its deferred parts; until then they are absent.
    bool defer_rail_cards = false;
};

// The options of one state view (all absent: no disc, no button).
struct StateOptions {
    std::optional<QString> icon_name;
    std::optional<QString> circle_token;
    std::optional<QString> icon_token;
    std::optional<QString> button_text;
    std::function<void()> on_click;
    bool button_primary = true;
};

// The boundary of the page's slots, event handlers and connected lambdas: a
// failure is logged at error level on "kestrovan.ui.scan_page" and ends the
// handler. Answers whether `fn` completed.
template <typename F>
bool page_guard(std::string_view where, F&& fn) noexcept {
    return guard_slot_on(LOGGER_NAME, where, std::forward<F>(fn));
}


class ScanPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanPage)

public:
    using Collaborators = ScanPageCollaborators;
    // The main window builds it inside its page stack; the stack also takes
    // a parentless page. Starts no service, timer or thread.
    explicit ScanPage(Collaborators collaborators = {}, QWidget* parent = nullptr);
    ~ScanPage() override;

    // --- Construction and Qt events
protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    // --- Toolbar, sites and subnet
    QFrame* _build_toolbar();
    // Narrows the toolbar's gaps when its controls would not fit whole.
    void _fit_toolbar_spacing();
    // The widths the shown toolbar controls ask for (the search field at its
    // least) and the number of gaps between them.
    std::pair<int, int> _toolbar_hints();
    // Whether the toolbar holds every control whole beside the open rail.
    bool _rail_fits_open();
    // Collapses an open rail the toolbar has no room beside (flagged as the
    // page's doing) and lets the expand button open it only where it has.
    void _fit_rail_to_toolbar();
    // The current site: absent when none is set, the stored pointer is not a
    // number (logged and told once) or it names no stored site. Raises what
    // the store raises otherwise.
    std::optional<storage::Site> _current_site();
    // The current site's name, else "Default site": the implicit site a scan
    // launched now is saved to (nowhere). A store failure reads as none.
    QString _current_site_name();
    QString _detect_subnet();
    int _timeout_ms();
    // The stored subnet stripped, as typed, when it is an IPv4 network (host
    // bits allowed); else absent.
    std::optional<QString> _settings_subnet();
    bool _has_network();
    void _sync_scan_availability();
    void _retry_network();
    void _open_site_menu();
    QPushButton* _site_menu_row(const QString& name, const QString& count, bool current, bool enabled = true);
    std::vector<storage::Site> _recent_sites();
    void _select_site(MenuOverlay* popup, std::int64_t site_id);
    void _on_current_site_changed(const QVariant& site_id);
    void _maybe_restore_snapshot();
    void _restore_current_site_snapshot();
    void _clear_restored_view();
    void _show_last_scan_banner(const QString& scanned_at, const QString& subnet);
    void _hide_last_scan_banner();
    void _reresolve_label(DeviceEntry& entry);
    // A stored UTC stamp as it stands in a sentence: local date and time in
    // the locale's short formats, one left-to-right run; "unknown time" when
    // the text is no time.
    static QString _format_scanned_at(const QString& iso_utc);
    void _manage_sites(MenuOverlay* popup);
    void _open_adapter_menu();
    QPushButton* _adapter_menu_row(const QString& name, const QString& cidr, bool current);
    void _select_subnet(MenuOverlay* popup, const QString& cidr);

    // --- Grouping, search, export and scan options
    void _toggle_group();
    void _apply_group_spans();
    void _on_search_changed(const QString& text);
    void _update_no_match();
    void _on_export_csv();
    void _open_scan_options();
    void _sync_scan_option_icons(MenuOverlay* popup);
    void _toggle_quick_ports();

    // --- Banners
    QFrame* _build_pro_banner();
    QFrame* _build_conflict_banner();
    QFrame* _build_last_scan_banner();
    void _on_notify_me();
    void _on_dismiss_pro();
    void _toggle_conflict_filter();
    // (rows sharing the first conflicting IP, that IP), or absent.
    std::optional<std::pair<int, QString>> _conflict_summary();
    void _update_conflict_banner();

    // --- Field Toolkit rail and responsive layout
    QWidget* _build_rail_panel();
    void _sync_rail_scrollbar(QScrollBar* vsb);
    void _add_toolkit_cards(QVBoxLayout* layout);
    QSet<QString> _scan_taken_set();
    std::optional<QSet<QString>> _toolkit_taken_ips(const QString& cidr);
    IpStatus _toolkit_ip_status(const QString& ip);
    // Operations that read this page's scan data each time they are called.
    ToolkitScanContext scan_context();
    QString _ip_scan_detail(const QString& ip);
    // At the end of every scan run: a completed one (not stopped, not failed)
    // becomes the record the toolkit answers from; then the network card
    // gathers anew and the calculator recomputes.
    void _toolkit_scan_finished(bool completed);
    QWidget* _build_rail_handle();
    void _toggle_rail();
    void _set_rail(bool open_);
    void _auto_manage_rail();
    bool _show_wide();
    void _apply_responsive_columns();
    // Hands `cidr` to the rail's subnet calculator, when it exists.
    void _calc_set_subnet(const QString& cidr);

    // --- Device table
    DeviceTableView* _build_table();
    void _on_header_sort_clicked(int col);
    void _apply_sort();
    // The model row of an index of the model the view shows; absent for a
    // group header row.
    std::optional<int> _map_to_base_row(const QModelIndex& idx);
    std::vector<int> _visible_base_rows();
    void _on_device_row_clicked(const QModelIndex& idx);
    void _open_device_drawer(const std::vector<DeviceRef>& devices, int index);
    void _persist_device_label(const QString& mac, const QString& label);
    void _open_row_menu(const QModelIndex& idx, int base);
    QPushButton* _row_menu_item(const QString& text);
    void _copy_with_toast(const QString& value);
    void _close_row_menu();
    void _forget_row_menu(MenuOverlay* menu);
    void _apply_column_widths(DeviceTableView* view);
    // Widens the measured contents by model rows `first` to `last` (all rows
    // when there is no measure); true when one grew.
    bool _measure_contents(int first, int last);
    // Voids the measure (rows removed, reset, another font); the next apply
    // measures every row.
    void _forget_contents();
    // Fits the columns again once the event loop comes round, once however
    // often it is asked before.
    void _queue_column_fit();
    ColumnWidths _load_column_widths();
    void _save_column_widths();
    void _on_section_resized(int col, int old_size, int new_size);
    void _on_section_auto_fit(int col);

    // --- States and status strip
    QLabel* _state_circle(const QString& icon_name, const QString& circle_token, const QString& icon_token);
    QFrame* _build_state(const QString& object_name, const QString& title, const QString& hint,
                         const StateOptions& options = {});
    QFrame* _build_status_strip();
    void _refresh_status(std::optional<double> elapsed, const std::optional<QString>& last_scan_at = std::nullopt);

    // --- Scan lifecycle
    // The given scan factory, or one made now; raises what ScanService raises.
    ScanService& _service();
    void _start_scan();
    bool _request_authorization(ScanService& service);
    void _launch_scan(ScanService& service);
    void _on_scan_button_clicked();
    void _set_scanning(bool scanning);
    // While rows stream in: the strip's counts follow them, a few times a second.
    void _schedule_streaming_status();
    void _stop_streaming_status();
    void _stop_scan();
    // The close hook: cancels a running scan and waits at most `timeout_ms`
    // for its worker; true when none runs any more.
    bool stop_and_wait_for_close(int timeout_ms = SHUTDOWN_WAIT_MS);
    // Whether a scan's worker is running now.
    bool scan_running() const;
    void _on_scan_finished(int count, double elapsed, bool npcap_missing);
    void _merge_last_seen();
    void _save_scan_to_site(int count);
    void _on_scan_error(const QString& message);
    // The no-network view, its hint the engine's message or, absent, the adapter hint.
    void _show_no_network(const std::optional<QString>& engine_message);
    // A site change that came during the run: restored now that it ended,
    // unless the run's own site is current again.
    void _apply_pending_site_change();
    // After a timed-out close wait: off the page's children, gone once it ends.
    void _release_running_worker(scan::ScanWorker* worker);
    void _load_sample_data();
    void set_state(int state);

    // --- Reads that must not stop the page
    FirstReads _settings_reads;  // the scan options and widths
    FirstReads _pointer_reads;   // the current-site pointer
    FirstReads _sites_reads;     // the site list behind the selector

    // --- Collaborators
    std::shared_ptr<ScanService> _scan_service;
    std::shared_ptr<storage::SiteStore> _site_store;
    std::shared_ptr<storage::SettingsStore> _settings;
    std::function<void(const QString&)> _on_navigate;
    QPointer<SiteBus> _site_bus;
    QPointer<ReachabilityBus> _reach_bus;
    std::function<bool(QWidget*)> _ask_authorization;

    // --- Scan state
    QPointer<scan::ScanWorker> _worker;
    DeviceDrawer* _drawer = nullptr;  // child of the window, made on first open
    QPointer<MenuOverlay> _row_menu;
    // Context of the row menus' destroyed connections: a member, so it (and
    // they) are gone before the page's child widgets, menus included, die.
    QObject _row_menu_context;
    bool _quick_ports = true;
    QString _target_subnet;
    std::optional<QString> _scanned_subnet;
    std::optional<QString> _scan_subnet;
    std::optional<std::int64_t> _scan_site_id;
    bool _scan_stopped = false;
    bool _restored = false;
    PriorDevices _prior_devices;
    // The last scan that ran to completion, frozen at its end (toolkit answers).
    std::optional<CompletedScanRecord> _completed_scan;
    RowsOrigin _rows_origin;  // whether the rows are a scan's, and for which site
    bool _site_change_pending = false;
    QTimer* _streaming_status = nullptr;  // made on the first streamed row

    // --- Layout state
    bool _wide = false;
    ColumnWidths _user_widths;
    bool _applying_widths = false;
    // By column, the least width at which every cell of the Vendor,
    // Hostname, Ports and Label columns shows whole (0 for the others);
    // empty while not measured for the view's current font.
    std::vector<int> _contents;
    QFont _contents_font;
    bool _column_fit_queued = false;

    // --- Frame widgets
    QFrame* _toolbar = nullptr;
    QWidget* _banners = nullptr;
    QFrame* _pro_banner = nullptr;
    QFrame* _last_scan_banner = nullptr;
    QFrame* _conflict_banner = nullptr;
    QLabel* _npcap_hint = nullptr;
    QWidget* _content_area = nullptr;
    QStackedWidget* _stack = nullptr;
    DeviceTableView* _table = nullptr;
    ScanProgressLine* _progress_line = nullptr;
    ScanTableCard* _scan_table_card = nullptr;

    // --- Rail
    bool _rail_open = true;
    bool _rail_auto_collapsed = false;
    QFrame* _rail = nullptr;
    QStackedWidget* _rail_stack = nullptr;
    QPushButton* _rail_expand = nullptr;

    // --- Status strip
    QFrame* _status_strip = nullptr;

    // --- Toolbar widgets
    QPushButton* _site_selector = nullptr;
    QPushButton* _subnet_selector = nullptr;
    QFrame* _search_box = nullptr;
    AppLineEdit* _search_input = nullptr;
    QPushButton* _group_toggle = nullptr;
    QIcon _group_icon;
    QIcon _group_icon_active;
    QPushButton* _export_button = nullptr;
    QFrame* _scan_split = nullptr;
    QPushButton* _scan_button = nullptr;
    QIcon _scan_play_icon;
    QIcon _scan_stop_icon;
    QPushButton* _scan_options = nullptr;
    QPushButton* _dev_sample_button = nullptr;  // only in developer mode

    // --- Table view state
    bool _grouped = false;
    std::optional<int> _sort_col;
    Qt::SortOrder _sort_order = Qt::AscendingOrder;

    // --- Banner widgets
    QLabel* _conflict_message = nullptr;
    QLabel* _conflict_ip = nullptr;
    QPushButton* _conflict_view_button = nullptr;
    QLabel* _last_scan_text = nullptr;

    // --- Rail content (absent until the cards exist)
    QWidget* _toolkit_body = nullptr;
    ReachabilityCard* _reach_card = nullptr;
    NetworkInfoCard* _netinfo_card = nullptr;
    SubnetCalcCard* _calc_card = nullptr;
    IpCheckCard* _ipcheck_card = nullptr;

    // --- Model chain (owned by the page)
    DeviceTableModel* _model = nullptr;
    DeviceFilterProxy* _proxy = nullptr;
    GroupingProxy* _group_proxy = nullptr;

    // --- Status strip labels
    QLabel* _status_devices = nullptr;
    QLabel* _status_conflicts = nullptr;
    QLabel* _status_warnings = nullptr;
    QLabel* _status_labeled = nullptr;
    QLabel* _status_scan = nullptr;
};

}  // namespace kestrovan::ui
