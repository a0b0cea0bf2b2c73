// The scan page's run lifecycle, the last-seen merge and the save to the
// launch site, the snapshot restore with its banner, and the site, adapter
// and scan options menus.
#include <map>

#include <QDeadlineTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTime>
#include <QTimer>

#include "kestrovan/errors.h"
#include "kestrovan/i18n.h"
#include "kestrovan/live_workers.h"
#include "kestrovan/log.h"
#include "kestrovan/scan/adapters.h"
#include "kestrovan/scan/engine.h"
#include "kestrovan/telemetry/service.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/scan_menus.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "kestrovan/ui/scan/scan_progress.h"
#include "kestrovan/ui/scan/worker_hook.h"
#include "kestrovan/ui/shared/icons.h"
#include "kestrovan/ui/shared/theme.h"
#include "kestrovan/ui/shared/time_text.h"
#include "kestrovan/ui/shared/toast.h"

namespace kestrovan::ui {
namespace {

const log::Logger logger(LOGGER_NAME);

constexpr char SNAPSHOT_UNREADABLE[] = QT_TRANSLATE_NOOP("kestrovan", "The last scan of this site could not be read.");
constexpr char SNAPSHOT_ROWS_UNREADABLE[] =
    QT_TRANSLATE_NOOP("kestrovan", "Some devices of the last scan of this site could not be read.");
constexpr char SNAPSHOT_TIME_UNREADABLE[] =
    QT_TRANSLATE_NOOP("kestrovan", "The time of the last scan of this site could not be read.");
constexpr char LABELS_UNREADABLE[] = QT_TRANSLATE_NOOP("kestrovan", "The device labels could not be read.");
constexpr char SITE_GONE[] = QT_TRANSLATE_NOOP("kestrovan", "its site was deleted while it ran.");
constexpr char SCAN_NOT_SAVED[] = QT_TRANSLATE_NOOP("kestrovan", "This scan could not be saved: %1");

constexpr char LAST_SCAN_TEXT[] =
    QT_TRANSLATE_NOOP("kestrovan", "Last scan \u00B7 %1 \u00B7 %2 \u2014 not live. Run a scan to refresh.");

constexpr char SCAN_STOPPED_TEXT[] = QT_TRANSLATE_NOOP("kestrovan", "Scan stopped after %1 s \u00B7 %2");

// The strip's counts follow streamed rows at most this often while a scan runs.
constexpr int STREAMING_STATUS_MS = 250;

QString selector_text(const QString& value) { return value + QStringLiteral("  \u25BE"); }

// The scan-time text of a stopped run, in the form of the completed one.
QString scan_stopped_text(double elapsed) {
    // asprintf formats in the C locale: a point in every language.
    return fmt(t(SCAN_STOPPED_TEXT), ltr(QString::asprintf("%.1f", elapsed)),
               ltr(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
}

// A non-empty saved label replaces the entry's, confirmed; otherwise it stays as loaded.
void apply_saved_label(DeviceEntry& entry, const std::optional<QString>& saved) {
    if (!saved || saved->isEmpty()) return;
    entry.label = *saved;
    entry.label_confirmed = true;
}

}  // namespace

// ---------------------------------------------------------------- run lifecycle

void ScanPage::_on_scan_button_clicked() {
    if (_worker && _worker->isRunning()) _stop_scan();
    else _start_scan();
}

void ScanPage::_start_scan() {
    if (_worker && _worker->isRunning()) return;
    if (!_has_network()) {
        _show_no_network(std::nullopt);
        _sync_scan_availability();
        return;
    }
    ScanService& service = _service();
    if (!service.is_authorized() && !_request_authorization(service)) return;
    _launch_scan(service);
}

bool ScanPage::_request_authorization(ScanService& service) {
    const QPointer<ScanPage> self(this);
    const bool accepted = _ask_authorization && _ask_authorization(window());
    if (!self) return false;  // the window went away while the dialog was open
    if (accepted) service.record_acknowledgment();
    return accepted;
}

void ScanPage::_launch_scan(ScanService& service) {
    // Read first: a failing store raises before anything has changed. A
    // damaged pointer, or one naming no site, is the implicit default site
    // the selector shows, which is saved nowhere.
    const std::optional<storage::Site> current = _current_site();
    const std::optional<std::int64_t> launch_site = current ? std::optional<std::int64_t>(current->id) : std::nullopt;
    _prior_devices = _restored ? PriorDevices{} : prior_devices_for_launch(_model->all_devices(), _rows_origin, launch_site);
    _restored = false;
    _hide_last_scan_banner();
    _model->clear();
    _scan_table_card->set_no_match(false);
    _refresh_status(std::nullopt);
    _npcap_hint->hide();
    set_state(STATE_TABLE);
    _scan_table_card->_place_progress();
    _progress_line->start();
    _set_scanning(true);
    _scan_stopped = false;
    _scan_subnet = _target_subnet;
    _scan_site_id = launch_site;
    _rows_origin = {true, launch_site};

    scan::ScanWorker* worker = service.create_worker(_target_subnet, this, _quick_ports, _timeout_ms());
    _worker = worker;
    // Queued: the worker emits on its own thread. A result of a worker that is
    // no longer the page's (a new run began before it was delivered) is dropped.
    const QPointer<scan::ScanWorker> from(worker);
    connect(worker, &scan::ScanWorker::discovered, this, [this, from](const DeviceEntry& entry) {
        if (!from || _worker != from) return;
        _model->on_discovered(entry);
        _schedule_streaming_status();
    }, Qt::QueuedConnection);
    connect(worker, &scan::ScanWorker::device_found, this, [this, from](const DeviceEntry& entry) {
        if (!from || _worker != from) return;
        _model->on_device_found(entry);
        _schedule_streaming_status();
    }, Qt::QueuedConnection);
    connect(worker, &scan::ScanWorker::scan_finished, this, [this, from](int count, double elapsed, bool npcap_missing) {
        if (!from || _worker != from) return;
        page_guard("ScanPage._on_scan_finished", [&] { _on_scan_finished(count, elapsed, npcap_missing); });
        page_guard("ScanPage._apply_pending_site_change", [this] { _apply_pending_site_change(); });
    }, Qt::QueuedConnection);
    connect(worker, &scan::ScanWorker::scan_error, this, [this, from](const QString& message) {
        if (!from || _worker != from) return;
        page_guard("ScanPage._on_scan_error", [&] { _on_scan_error(message); });
        page_guard("ScanPage._apply_pending_site_change", [this] { _apply_pending_site_change(); });
    }, Qt::QueuedConnection);
    // A worker is used for one run; it goes once its thread has ended.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    run_scan_worker_hook(*worker);
    worker->start();
}

void ScanPage::_schedule_streaming_status() {
    if (!_streaming_status) {
        _streaming_status = new QTimer(this);
        _streaming_status->setSingleShot(true);
        _streaming_status->setInterval(STREAMING_STATUS_MS);
        // Counts only: the scan-time text stays neutral until the run ends.
        connect(_streaming_status, &QTimer::timeout, this, [this] {
            page_guard("ScanPage._refresh_status", [this] {
                if (_worker) _refresh_status(std::nullopt);
            });
        });
    }
    if (!_streaming_status->isActive()) _streaming_status->start();
}

void ScanPage::_stop_streaming_status() {
    if (_streaming_status) _streaming_status->stop();
}

void ScanPage::_set_scanning(bool scanning) {
    _scan_button->setText(t(scanning ? SCAN_STOP : SCAN_SITE));
    _scan_button->setIcon(scanning ? _scan_stop_icon : _scan_play_icon);
    // The new label changes the button's width, and a layout hands that on to
    // the one above it only in the next event pass: the split would first lay
    // the button out in its old width and the paint in between show the label
    // clipped. The layouts from the split up settle here instead.
    for (QWidget* w = _scan_split; w; w = w->parentWidget()) {
        if (QLayout* layout = w->layout()) layout->activate();
        if (w->isWindow()) break;
    }
}

void ScanPage::_stop_scan() {
    if (!_worker) return;
    _scan_stopped = true;
    _worker->cancel();
}

bool ScanPage::scan_running() const { return _worker && _worker->isRunning(); }

bool ScanPage::stop_and_wait_for_close(int timeout_ms) {
    scan::ScanWorker* worker = _worker;
    if (!worker || !worker->isRunning()) return true;
    _scan_stopped = true;
    worker->cancel();
    const bool stopped = worker->wait(QDeadlineTimer(timeout_ms));
    if (!stopped) {
        logger.warning("Scan worker still running %d ms after close-cancel; proceeding with close", timeout_ms);
        _release_running_worker(worker);
    }
    return stopped;
}

void ScanPage::_release_running_worker(scan::ScanWorker* worker) {
    // Destroying the page would wait in ~ScanWorker: the worker leaves the
    // page's children, deletes itself once its thread ends, and the exit waits
    // for it a bounded time.
    worker->setParent(nullptr);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater, Qt::UniqueConnection);
    register_live_worker(worker);
}

void ScanPage::_on_scan_finished(int /*count*/, double elapsed, bool npcap_missing) {
    // The sample loader calls this without a run in flight: its rows are no
    // previous sighting for the next launch.
    const bool from_run = _worker != nullptr;
    _stop_streaming_status();
    _set_scanning(false);
    _progress_line->stop();
    _model->mark_conflicts();
    if (!_scan_stopped) _merge_last_seen();
    _model->refresh_all();
    set_state(STATE_TABLE);
    _update_no_match();
    _refresh_status(elapsed);
    if (from_run && _scan_stopped) _status_scan->setText(scan_stopped_text(elapsed));
    _npcap_hint->setVisible(npcap_missing);
    _worker = nullptr;
    _scanned_subnet = _scan_subnet;
    if (!from_run) _rows_origin = {};
    // The toolkit's record of the last completed scan, then the calculator's recompute.
    _toolkit_scan_finished(from_run && !_scan_stopped);
    if (_scan_stopped) return;
    // The count saved and reported is the table's, offline rows included. A
    // scan that could not be saved keeps its rows and is not counted.
    try {
        _save_scan_to_site(_model->rowCount());
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        logger.error("Could not save the scan: %s", QString::fromStdString(describe_failure(failure)));
        const QString said = fmt(t(SCAN_NOT_SAVED), QString::fromStdString(describe_failure(failure)));
        _status_scan->setText(said);
        toast(this, said, FIRST_READ_TOAST_MS);
        return;
    }
    telemetry::track_scan_completed(_model->rowCount());
}

void ScanPage::_on_scan_error(const QString& message) {
    _stop_streaming_status();
    _set_scanning(false);
    _progress_line->stop();
    _show_no_network(message);
    _worker = nullptr;
}

void ScanPage::_show_no_network(const std::optional<QString>& engine_message) {
    set_state(STATE_NO_NETWORK);
    // The engine's own words after a failed run; the adapter hint on every other way in.
    if (auto* hint = _stack->widget(STATE_NO_NETWORK)->findChild<QLabel*>(QStringLiteral("stateHint")))
        hint->setText(engine_message ? QCoreApplication::translate("kestrovan", engine_message->toUtf8().constData())
                                     : t(NONET_HINT));
}

void ScanPage::_apply_pending_site_change() {
    if (!_site_change_pending) return;
    _site_change_pending = false;
    // Back on the site the run was made for: its live rows stay as they are.
    if (_scan_site_id && _site_store && _site_store->current_site_id() == _scan_site_id) return;
    _maybe_restore_snapshot();
}

// ---------------------------------------------------------------- merge and save

void ScanPage::_merge_last_seen() {
    if (_prior_devices.empty()) return;
    const QString scanned = _scan_subnet && !_scan_subnet->isEmpty() ? *_scan_subnet : _target_subnet;
    _model->add_devices(merge_last_seen(_prior_devices, _model->all_devices(), scanned));
    _prior_devices.clear();
}

void ScanPage::_save_scan_to_site(int count) {
    if (!_site_store || !_scan_site_id) return;
    const std::int64_t site_id = *_scan_site_id;
    // Deleted during the scan: nobody else gets the results, and the user is told.
    if (!_site_store->get(site_id)) throw ValueError(t(SITE_GONE));
    const QString subnet = _scan_subnet && !_scan_subnet->isEmpty() ? *_scan_subnet : _target_subnet;
    // Count and snapshot in one commit: a failed save leaves both as they were.
    try {
        _site_store->save_scan(site_id, subnet, count, _model->all_devices());
    } catch (const storage::UnknownSiteError&) {
        throw ValueError(t(SITE_GONE));  // deleted between the look-up and the save
    }
}

// ---------------------------------------------------------------- snapshot restore

void ScanPage::_on_current_site_changed(const QVariant& /*site_id*/) {
    _site_selector->setText(selector_text(_current_site_name()));
    _maybe_restore_snapshot();
}

void ScanPage::_maybe_restore_snapshot() {
    if (_worker && _worker->isRunning()) {
        // The live scan owns the table; the change applies when it ends.
        _site_change_pending = true;
        return;
    }
    if (!_site_store) return;
    // A snapshot that cannot be read leaves the page empty, said once.
    FirstReads reads(LOGGER_NAME, t(SNAPSHOT_UNREADABLE));
    if (reads.run("the last scan of the current site", [this] { _restore_current_site_snapshot(); })) return;
    _clear_restored_view();
    reads.tell(this);
}

void ScanPage::_restore_current_site_snapshot() {
    const std::optional<storage::Site> site = _current_site();
    std::optional<storage::SiteSnapshot> snapshot =
        site ? _site_store->load_snapshot(site->id) : std::optional<storage::SiteSnapshot>();
    if (!snapshot) {
        _clear_restored_view();
        return;
    }
    if (snapshot->unreadable_rows > 0) {
        // The rows stay stored until the site's next save replaces them.
        logger.warning("%d device rows of the last scan of site %d could not be read; left out",
                       snapshot->unreadable_rows, site->id);
        tell_after_event_pass(this, t(SNAPSHOT_ROWS_UNREADABLE));
    }
    if (!stored_local_time(snapshot->scanned_at)) {
        // Shown as an unknown time; the next save of the site replaces it.
        logger.warning("The time of the last scan of site %d could not be read", site->id);
        tell_after_event_pass(this, t(SNAPSHOT_TIME_UNREADABLE));
    }
    _model->clear();
    // One read of the saved labels for the whole snapshot, through the existing service only.
    // Labels that cannot be read leave the rows unlabelled.
    FirstReads label_reads(LOGGER_NAME, t(LABELS_UNREADABLE));
    const std::map<QString, QString> saved = label_reads.read(
        "the device labels",
        [this] { return _scan_service ? _scan_service->labels()->all() : std::map<QString, QString>{}; },
        std::map<QString, QString>{});
    label_reads.tell(this);
    std::vector<DeviceRef> rows;
    rows.reserve(snapshot->devices.size());
    for (DeviceEntry& entry : snapshot->devices) {
        if (entry.mac) {
            const auto it = saved.find(entry.mac->toUpper());
            apply_saved_label(entry, it == saved.end() ? std::nullopt : std::optional<QString>(it->second));
        }
        rows.push_back(std::make_shared<DeviceEntry>(std::move(entry)));
    }
    _model->add_devices(std::move(rows));
    _model->refresh_all();
    _restored = true;
    _rows_origin = {};
    _scan_table_card->set_no_match(false);
    set_state(STATE_TABLE);
    _show_last_scan_banner(snapshot->scanned_at, snapshot->subnet);
    _refresh_status(std::nullopt, snapshot->scanned_at);
    _update_no_match();
}

void ScanPage::_clear_restored_view() {
    _hide_last_scan_banner();
    _restored = false;
    _rows_origin = {};
    _model->clear();
    _scan_table_card->set_no_match(false);
    if (_has_network()) set_state(STATE_EMPTY);
    else _show_no_network(std::nullopt);
    _refresh_status(std::nullopt);
}

QFrame* ScanPage::_build_last_scan_banner() {
    auto* banner = new QFrame;
    banner->setObjectName(QStringLiteral("lastScanBanner"));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(10);
    auto* dot = new QLabel;
    dot->setObjectName(QStringLiteral("lastScanDot"));
    dot->setPixmap(icons::pixmap(QStringLiteral("dot_solid"), ThemeManager::instance().token(QStringLiteral("muted")), 8));
    row->addWidget(dot);
    _last_scan_text = new QLabel;
    _last_scan_text->setObjectName(QStringLiteral("lastScanText"));
    _last_scan_text->setTextFormat(Qt::PlainText);
    _last_scan_text->setWordWrap(true);
    row->addWidget(_last_scan_text, 1);
    return banner;
}

void ScanPage::_show_last_scan_banner(const QString& scanned_at, const QString& subnet) {
    _last_scan_text->setText(fmt(t(LAST_SCAN_TEXT), _format_scanned_at(scanned_at), ltr(subnet)));
    _last_scan_banner->show();
}

void ScanPage::_hide_last_scan_banner() { _last_scan_banner->hide(); }

void ScanPage::_reresolve_label(DeviceEntry& entry) {
    // Only through a service that exists: the restore never makes one.
    if (!_scan_service || !entry.mac) return;
    apply_saved_label(entry, _scan_service->labels()->get(entry.mac));
}

// ---------------------------------------------------------------- sites and subnet

std::vector<storage::Site> ScanPage::_recent_sites() {
    return _site_store ? recent_sites(_site_store->list_sites()) : std::vector<storage::Site>{};
}

QPushButton* ScanPage::_site_menu_row(const QString& name, const QString& count, bool current, bool enabled) {
    QPushButton* row = site_menu_row(name, count, current);
    row->setEnabled(enabled);
    return row;
}

void ScanPage::_open_site_menu() {
    // Read before the overlay exists, so that a store failure leaves nothing behind.
    const std::vector<storage::Site> recent = _recent_sites();
    const std::optional<storage::Site> current_site = _current_site();
    const std::optional<std::int64_t> current =
        current_site ? std::optional<std::int64_t>(current_site->id) : std::nullopt;
    MenuOverlay* popup = new_page_menu(this, QStringLiteral("siteMenuPopup"), SITE_MENU_MIN_W);
    fill_site_menu(
        popup, recent, current,
        [this, popup](std::int64_t id) { page_guard("ScanPage._select_site", [&] { _select_site(popup, id); }); },
        [this, popup] { page_guard("ScanPage._manage_sites", [&] { _manage_sites(popup); }); });
    popup->show_under(_site_selector, 6, app_is_rtl());
}

void ScanPage::_select_site(MenuOverlay* popup, std::int64_t site_id) {
    if (_site_bus) {
        _site_bus->select(site_id);
    } else {
        if (_site_store) _site_store->set_current(site_id);
        _site_selector->setText(selector_text(_current_site_name()));
    }
    if (popup) popup->close();
}

void ScanPage::_manage_sites(MenuOverlay* popup) {
    if (popup) popup->close();
    if (_on_navigate) _on_navigate(QStringLiteral("sites"));
}

QPushButton* ScanPage::_adapter_menu_row(const QString& name, const QString& cidr, bool current) {
    return adapter_menu_row(name, cidr, current);
}

void ScanPage::_open_adapter_menu() {
    const QList<scan::Adapter> adapters = scan::list_adapters(_target_subnet);
    MenuOverlay* popup = new_page_menu(this, QStringLiteral("adapterMenuPopup"), SITE_MENU_MIN_W);
    fill_adapter_menu(popup, adapters, _target_subnet, [this, popup](const QString& cidr) {
        page_guard("ScanPage._select_subnet", [&] { _select_subnet(popup, cidr); });
    });
    popup->show_under(_subnet_selector, 6, app_is_rtl());
}

void ScanPage::_select_subnet(MenuOverlay* popup, const QString& cidr) {
    if (_settings) _settings->set(storage::SCAN_SUBNET, cidr);
    _target_subnet = cidr.isEmpty() ? _detect_subnet() : cidr;
    _subnet_selector->setText(selector_text(_target_subnet));
    _calc_set_subnet(_target_subnet);
    if (popup) popup->close();
}

// ---------------------------------------------------------------- scan options

void ScanPage::_open_scan_options() {
    MenuOverlay* popup = new_page_menu(this, QStringLiteral("scanOptionsPopup"), SCAN_OPT_MIN_W);
    QPushButton* ports = fill_scan_options_menu(popup);
    connect(ports, &QPushButton::clicked, this, &ScanPage::_toggle_quick_ports);
    _sync_scan_option_icons(popup);
    popup->show_under(_scan_split, 6, !app_is_rtl());
}

void ScanPage::_sync_scan_option_icons(MenuOverlay* popup) { sync_scan_option_icons(popup, _quick_ports); }

void ScanPage::_toggle_quick_ports() {
    QObject* from = sender();
    page_guard("ScanPage._toggle_quick_ports", [&] {
        _quick_ports = !_quick_ports;
        if (_settings) _settings->set_bool(storage::SCAN_QUICK_PORTS, _quick_ports);
        if (MenuOverlay* menu = enclosing_menu(from)) _sync_scan_option_icons(menu);
    });
}

}  // namespace kestrovan::ui
