// The device drawer: an overlay over the whole main window that dims it with a
// scrim and slides in a panel showing one device of the table's visible rows:
// status, address and names, the label editor, details, protocols, the live
// latency watch and the actions. The scan page makes one, lazily, and reuses it.
//
// The drawer holds the table's own shared records (never copies), so an update
// of a record made by the label handler shows at the next render.
//
// Threads: GUI thread only. The live watch's worker runs on a thread of its own
// and reports through queued signals tagged with the watch generation.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "kestrovan/models.h"
#include "kestrovan/ui/drawer/ports.h"
#include "kestrovan/ui/toolkit/ping_watch_worker.h"
#include "kestrovan/ui/toolkit/sparkline.h"

class QFrame;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kestrovan::ui {

class AppLineEdit;

inline constexpr int PANEL_W = 420;       // panel width when the window is wide enough
inline constexpr double PANEL_MAX_SHARE = 0.92;  // of the overlay's width, at most
inline constexpr int SLIDE_MS = 280;      // each slide
inline constexpr int SCRIM_ALPHA = 71;    // 0-255, about 28 %
inline const QColor SCRIM_COLOR{16, 18, 24, SCRIM_ALPHA};  // fixed, not a theme token
inline constexpr double EYEBROW_SPACING_PX = 0.4;

// Texts of the drawer, translated where their widget is built or rendered.
inline constexpr const char* DRAWER_DEVICE = QT_TRANSLATE_NOOP("kestrovan", "Device");
inline constexpr const char* DRAWER_PREV = QT_TRANSLATE_NOOP("kestrovan", "Previous device");
inline constexpr const char* DRAWER_NEXT = QT_TRANSLATE_NOOP("kestrovan", "Next device");
inline constexpr const char* DRAWER_CLOSE = QT_TRANSLATE_NOOP("kestrovan", "Close");
inline constexpr const char* DRAWER_LABEL = QT_TRANSLATE_NOOP("kestrovan", "Label");
inline constexpr const char* DRAWER_LABEL_PLACEHOLDER = QT_TRANSLATE_NOOP("kestrovan", "click to label…");
inline constexpr const char* DRAWER_NEEDS_MAC = QT_TRANSLATE_NOOP("kestrovan", "Needs a MAC address to label");
inline constexpr const char* DRAWER_SAVE = QT_TRANSLATE_NOOP("kestrovan", "Save");
inline constexpr const char* DRAWER_SUGGESTED = QT_TRANSLATE_NOOP("kestrovan", "Suggested:");
inline constexpr const char* DRAWER_LABEL_SAVED = QT_TRANSLATE_NOOP("kestrovan", "Label saved");
inline constexpr const char* DRAWER_LABEL_NOT_SAVED = QT_TRANSLATE_NOOP("kestrovan", "This label could not be saved: %1");
inline constexpr const char* DRAWER_MAC = QT_TRANSLATE_NOOP("kestrovan", "MAC address");
inline constexpr const char* DRAWER_VENDOR = QT_TRANSLATE_NOOP("kestrovan", "Vendor");
inline constexpr const char* DRAWER_HOSTNAME = QT_TRANSLATE_NOOP("kestrovan", "Hostname");
inline constexpr const char* DRAWER_OS_HINT = QT_TRANSLATE_NOOP("kestrovan", "OS hint");
inline constexpr const char* DRAWER_OPEN_PORTS = QT_TRANSLATE_NOOP("kestrovan", "Open ports");
inline constexpr const char* DRAWER_PROTOCOLS = QT_TRANSLATE_NOOP("kestrovan", "Protocols");

inline constexpr const char* DRAWER_LATENCY = QT_TRANSLATE_NOOP("kestrovan", "Latency");
inline constexpr const char* DRAWER_THIS_VISIT = QT_TRANSLATE_NOOP("kestrovan", "this visit");
inline constexpr const char* DRAWER_MS = QT_TRANSLATE_NOOP("kestrovan", "%1 ms");
inline constexpr const char* DRAWER_MIN_AVG_MAX = QT_TRANSLATE_NOOP("kestrovan", "min %1 · avg %2 · max %3");
inline constexpr const char* DRAWER_ACTIONS = QT_TRANSLATE_NOOP("kestrovan", "Actions");
// The action grid in order, two per row; each text is its button's label and key.
inline constexpr std::array<const char*, 7> ACTIONS = {
    QT_TRANSLATE_NOOP("kestrovan", "Wake-on-LAN"), QT_TRANSLATE_NOOP("kestrovan", "Open in browser"),
    QT_TRANSLATE_NOOP("kestrovan", "RDP"),         QT_TRANSLATE_NOOP("kestrovan", "SSH"),
    QT_TRANSLATE_NOOP("kestrovan", "Telnet"),      QT_TRANSLATE_NOOP("kestrovan", "Copy IP"),
    QT_TRANSLATE_NOOP("kestrovan", "Copy MAC")};
inline constexpr const char* DRAWER_WOL_SENT = QT_TRANSLATE_NOOP("kestrovan", "Magic packet sent → %1");
inline constexpr const char* DRAWER_WOL_FAILED = QT_TRANSLATE_NOOP("kestrovan", "Wake-on-LAN failed");
inline constexpr const char* DRAWER_WOL_NO_SUBNET =
    QT_TRANSLATE_NOOP("kestrovan", "Not sent: no network of this computer holds %1.");
inline constexpr const char* DRAWER_NO_BROWSER = QT_TRANSLATE_NOOP("kestrovan", "Couldn't open the browser");
inline constexpr const char* DRAWER_NO_CLIENT =
    QT_TRANSLATE_NOOP("kestrovan", "No %1 client found — install one to connect.");
inline constexpr const char* DRAWER_NO_TERMINAL =
    QT_TRANSLATE_NOOP("kestrovan", "No terminal found to run %1 in — install one or set TERMINAL.");
inline constexpr const char* DRAWER_CLIENT_FAILED = QT_TRANSLATE_NOOP("kestrovan", "Couldn't start %1.");
inline constexpr const char* DRAWER_BAD_ADDRESS = QT_TRANSLATE_NOOP("kestrovan", "Not a valid IP address: %1");
inline constexpr const char* DRAWER_COPIED = QT_TRANSLATE_NOOP("kestrovan", "Copied — %1");

// "—": a blank value.
inline const QString DRAWER_DASH = QStringLiteral("\u2014");
// Between host name and vendor on the host line.
inline const QString HOST_LINE_SEP = QStringLiteral(" \u00B7 ");
// Between port numbers of the Open ports value.
inline const QString PORTS_SEP = QStringLiteral(" | ");

// A section caption: `text` (already translated) upper-cased, plain text,
// object name "drawerEyebrow", letter spacing 0.4 px absolute. No parent.
QLabel* _eyebrow(const QString& text);

// The host line: host name (or "—"), " · ", vendor as stored.
QString _host_line(const DeviceEntry& dev);
// Ports in stored order joined by " | ", "—" when there are none.
QString _ports_text(const std::vector<int>& ports);
// Takes every item out of `layout`: widgets are hidden and deleted later,
// items deleted at once.
void _clear_layout(QVBoxLayout* layout);

class DeviceDrawer final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeviceDrawer)

public:
    // Persists a saved label for a MAC address; an empty label removes it.
    // May throw (a store failure): the drawer then shows nothing as saved.
    using LabelHandler = std::function<void(const QString& mac, const QString& label)>;

    // `host` (the top-level window) becomes the parent; its resizes are
    // followed while the drawer is open. The new drawer is hidden and closed.
    explicit DeviceDrawer(QWidget* host, LabelHandler on_label_change = {});
    // Stops a running watch and waits for its thread.
    ~DeviceDrawer() override;

    // Shows devices[index] (index clamped into the list) and slides in. The
    // list is copied (its shared records are not); an empty list changes nothing.
    void open_for(const std::vector<DeviceRef>& devices, int index);
    // Stops the live watch and slides out; nothing when not open.
    void close_drawer();
    bool is_open() const { return _open; }
    // The shown record, or null before the first open.
    DeviceRef current_device() const;

    // Widgets and state for the page and for tests.
    QFrame* panel() const { return _panel; }
    QPropertyAnimation* slide() const { return _slide; }
    bool is_closing() const { return _closing; }
    int index() const { return _index; }
    const std::vector<DeviceRef>& devices() const { return _devices; }
    QFrame* pill() const { return _pill; }
    QFrame* pill_dot() const { return _pill_dot; }
    QLabel* pill_text() const { return _pill_text; }
    QPushButton* prev_button() const { return _prev_btn; }
    QPushButton* next_button() const { return _next_btn; }
    QPushButton* close_button() const { return _close_btn; }
    QScrollArea* scroll_area() const { return _scroll; }
    QLabel* ip_label() const { return _ip_label; }
    QLabel* host_label() const { return _host_label; }
    AppLineEdit* label_input() const { return _label_input; }
    QPushButton* save_button() const { return _save_btn; }
    QWidget* suggestion_row() const { return _sugg_row; }
    // Says why the last save failed; hidden until one does.
    QLabel* label_error() const { return _label_error; }
    QPushButton* suggestion_chip() const { return _sugg_chip; }
    QVBoxLayout* details_layout() const { return _details; }
    QVBoxLayout* protocols_layout() const { return _protos; }

    // Internal operations, public for the drawer's own sections and tests.
    void _layout_panel();
    void _slide_in();
    void _slide_out();
    void _on_slide_done();
    void _prev();
    void _next();
    void _step(int delta);
    void _render();
    void _render_label(const DeviceEntry& dev);
    void _save_label();
    void _use_suggestion();
    void _render_details(const DeviceEntry& dev);
    void _render_protocols(const DeviceEntry& dev);
    void _render_latency(const DeviceEntry& dev);
    void _render_actions(const DeviceEntry& dev);
    void _start_watch_current();
    void _stop_watch();

    // Latency section and live watch.
    QLabel* lat_value() const { return _lat_value; }
    Sparkline* spark() const { return _spark; }
    QLabel* lat_mm() const { return _lat_mm; }
    WatchWorker* watch_worker() const { return _watch_worker.get(); }
    quint64 watch_gen() const { return _watch_gen; }
    int watch_count() const { return _watch_count; }
    void _set_lat_value(std::optional<double> latency_ms);
    void _start_watch(const QString& ip);
    void _on_watch_sample(double latency, quint64 gen);
    void _on_watch_lost(quint64 gen);
    void _push_watch(std::optional<double> value);
    void _update_watch_mm();

    // Action grid. The ports default to the real Wake-on-LAN and launchers.
    QPushButton* action_button(const char* key) const;
    void set_action_ports(DeviceActionPorts ports) { _action_ports = std::move(ports); }
    void _act_wol();
    void _act_browser();
    void _act_connect(const QString& proto, const QString& name);
    void _act_copy_ip();
    void _act_copy_mac();
    void _copy_value(const QString& value);

    static QFrame* _detail_row(const QString& key, const QString& value, bool mono);
    static QFrame* _proto_row(int port, const QString& name);

Q_SIGNALS:
    // Once at the end of each closing slide, after the overlay is hidden.
    void closed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _build_header();
    QPushButton* _nav_button(const QString& glyph, const QString& tip, void (DeviceDrawer::*slot)());
    QScrollArea* _build_body();
    QWidget* _build_label_section();
    QWidget* _build_details_section();
    QWidget* _build_protocols_section();
    QWidget* _build_latency_section();
    QWidget* _build_actions_section();
    void _wire_actions();
    // Covers the parent's rectangle when there is one.
    void _cover_host();

    LabelHandler _on_label_change;
    std::vector<DeviceRef> _devices;
    int _index = -1;
    bool _open = false;
    bool _closing = false;

    // Live watch: filled by the latency section.
    std::unique_ptr<WatchWorker> _watch_worker;
    quint64 _watch_gen = 0;
    LatencySeries _watch_series;
    int _watch_count = 0;
    double _watch_sum = 0.0;
    std::optional<double> _watch_min;
    std::optional<double> _watch_max;

    QFrame* _panel = nullptr;
    QPropertyAnimation* _slide = nullptr;
    QFrame* _pill = nullptr;
    QFrame* _pill_dot = nullptr;
    QLabel* _pill_text = nullptr;
    QPushButton* _prev_btn = nullptr;
    QPushButton* _next_btn = nullptr;
    QPushButton* _close_btn = nullptr;
    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _body = nullptr;
    QLabel* _ip_label = nullptr;
    QLabel* _host_label = nullptr;
    QVBoxLayout* _protos = nullptr;
    QLabel* _lat_value = nullptr;
    Sparkline* _spark = nullptr;
    QLabel* _lat_mm = nullptr;
    // Untranslated action text to its button; filled by the actions section.
    std::map<QString, QPushButton*> _action_btns;
    DeviceActionPorts _action_ports = DeviceActionPorts::real();
    AppLineEdit* _label_input = nullptr;
    QPushButton* _save_btn = nullptr;
    QWidget* _sugg_row = nullptr;
    QLabel* _label_error = nullptr;
    QPushButton* _sugg_chip = nullptr;
    QVBoxLayout* _details = nullptr;

    QPointer<QWidget> _followed;  // the host whose resizes are watched
};

}  // namespace kestrovan::ui
