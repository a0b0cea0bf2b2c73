// The frame of the scan page: construction, toolbar, state views, status
// strip, table wiring, column widths and the responsive layout.
#include "kestrovan/ui/scan/scan_page.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTime>
#include <QTimeZone>
#include <QVBoxLayout>

#include "kestrovan/config.h"
#include "kestrovan/errors.h"
#include "kestrovan/i18n.h"
#include "kestrovan/scan/adapters.h"
#include "kestrovan/scan/engine.h"
#include "kestrovan/scan/subnet.h"
#include "kestrovan/ui/scan/column_fit.h"
#include "kestrovan/ui/scan/dev_sample.h"
#include "kestrovan/ui/scan/device_delegate.h"
#include "kestrovan/ui/scan/device_filter_proxy.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/device_table_view.h"
#include "kestrovan/ui/scan/grouping_proxy.h"
#include "kestrovan/ui/scan/rail_panel.h"
#include "kestrovan/ui/scan/scan_progress.h"
#include "kestrovan/ui/shared/deferred_page.h"
#include "kestrovan/ui/shared/icons.h"
#include "kestrovan/ui/shared/theme.h"
#include "kestrovan/ui/shared/time_text.h"
#include "kestrovan/ui/shared/widgets.h"

namespace kestrovan::ui {

namespace {

const QString DEFAULT_SITE_NAME = QStringLiteral("Default site");

// The three texts are only marked for translation here, because they are constants that exist
// before any translator is installed; the constructor runs them through t() when it sets up the
// readers.
constexpr char SETTINGS_UNREADABLE[] =
    QT_TRANSLATE_NOOP("kestrovan", "Some settings could not be read; the defaults are used.");
constexpr char CURRENT_SITE_UNREADABLE[] =
    QT_TRANSLATE_NOOP("kestrovan", "The current site could not be read; no site is selected.");
constexpr char SITES_UNREADABLE[] = QT_TRANSLATE_NOOP("kestrovan", "The sites could not be read.");

// "value  ▾": the form of both toolbar selectors.
QString selector_label(const QString& value) { return value + QStringLiteral("  \u25BE"); }

// The temporary QString built from `name` ends with this call, so the reference handed back has to
// point into the theme manager's own storage, not at the argument.
const QString& token(const char* name) { return ThemeManager::instance().token(QString::fromLatin1(name)); }

// A layout without margins, `spacing` px between its items.
template <typename Layout>
Layout* tight(Layout* layout, int spacing = 0) {
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The page's own width changes set the guard for their whole extent, also
// when a step throws or a nested apply ends first.
class ApplyingWidths final {
public:
    // The earlier value of the flag is kept, not assumed false. An outer guard stores false and
    // sets true; a nested one stores true and puts true back, so the flag falls only when the
    // outermost guard ends.
    explicit ApplyingWidths(bool& flag) : _flag(flag), _was(flag) { _flag = true; }
    ~ApplyingWidths() { _flag = _was; }
    // A copy would put the flag back a second time, possibly while another guard still needs it
    // up, so copying is ruled out.
    ApplyingWidths(const ApplyingWidths&) = delete;
    ApplyingWidths& operator=(const ApplyingWidths&) = delete;

private:
    bool& _flag;
    bool _was;
};

// How the text columns give way when the table is too narrow for the
// defaults: Label first, then Hostname, then Vendor, each down to its floor.
// Status, IP address, MAC address, Latency and Ports keep their widths.
int give_way_rank(int col) {
    // The lowest rank shrinks first and -1 marks a column that does not take part. The ranks go
    // into FitColumn::give_way and the matching floors into FitColumn::floor, so a column added
    // here needs an entry in both functions.
    switch (col) {
        case COL_LABEL: return 0;
        case COL_HOSTNAME: return 1;
        case COL_VENDOR: return 2;
        default: return -1;
    }
}
// The least width in px a column may be squeezed to. The 0 is for columns ranked -1;
// _apply_column_widths raises every starting width to COL_MIN_SECTION, whatever the floor says.
int give_way_floor(int col) {
    switch (col) {
        case COL_LABEL: return 100;
        case COL_HOSTNAME: return 100;
        case COL_VENDOR: return 120;
        default: return 0;
    }
}

}  // namespace

// The steps build on each other: settings are read before the toolbar shows them, the table before
// the progress line that attaches to its header, and the views, banners and strip before the
// closing calls that set their state. Moving a builder up can make it reach a member that is not
// set yet.
ScanPage::ScanPage(Collaborators c, QWidget* parent)
    : QWidget(parent),
      _settings_reads(LOGGER_NAME, t(SETTINGS_UNREADABLE)),
      _pointer_reads(LOGGER_NAME, t(CURRENT_SITE_UNREADABLE)),
      _sites_reads(LOGGER_NAME, t(SITES_UNREADABLE)) {
    // 1-2: the collaborators.
    setObjectName(QStringLiteral("scanPage"));
    _scan_service = std::move(c.scan_service);
    _site_store = std::move(c.site_store);
    _settings = std::move(c.settings_store);
    _on_navigate = std::move(c.on_navigate);
    _site_bus = c.site_bus;
    _reach_bus = c.reachability_bus;
    _ask_authorization = c.ask_authorization ? std::move(c.ask_authorization) : ask_scan_authorization;

    // 3-5: every non-widget member before the first builder reads it. A
    // failing store leaves the defaults.
    _quick_ports = _settings_reads.read(
        "the quick port switch",
        [this] { return !_settings || storage::read_flag(_settings->get(storage::SCAN_QUICK_PORTS), true); }, true);
    // The result is empty for a missing, blank or unparsable setting as well as for a failed read.
    // All of these lead to the same fallback, the detected subnet.
    const std::optional<QString> stored =
        _settings_reads.read("the scan subnet", [this] { return _settings_subnet(); }, std::optional<QString>());
    _target_subnet = stored && !stored->isEmpty() ? *stored : _detect_subnet();
    // Has to be loaded before _build_table, whose _apply_column_widths call lets these widths win
    // over the layout's defaults.
    _user_widths = _settings_reads.read("the column widths", [this] { return _load_column_widths(); }, ColumnWidths{});

    // 6-7: root, body row and the content column with the toolbar. The
    // containers are built inside their parents: a parentless widget is a
    // window, and sizing one (the rail's fixed width) lays out all it holds.
    auto* root = tight(new QVBoxLayout(this));
    auto* body = tight(new QHBoxLayout);
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("scanContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(22, 18, 22, 12);
    column->setSpacing(14);
    // Shows the current site and _target_subnet on its selectors, so both sources must be in place
    // by now.
    _toolbar = _build_toolbar();
    column->addWidget(_toolbar);

    // 8-9: the banner area.
    _banners = new QWidget(content);
    _banners->setObjectName(QStringLiteral("scanBanners"));
    auto* banners = tight(new QVBoxLayout(_banners), 10);
    if constexpr (config::SHOW_PRO_BANNER) {
        _pro_banner = _build_pro_banner();
        banners->addWidget(_pro_banner);
    }
    // The banners are built hidden and stay in the layout; hidden widgets take no room, so showing
    // one later needs no change to the layout.
    _last_scan_banner = _build_last_scan_banner();
    _last_scan_banner->hide();
    banners->addWidget(_last_scan_banner);
    _conflict_banner = _build_conflict_banner();
    _conflict_banner->hide();
    banners->addWidget(_conflict_banner);
    _npcap_hint = new QLabel(t(NPCAP_HINT));
    _npcap_hint->setObjectName(QStringLiteral("npcapHint"));
    _npcap_hint->setTextFormat(Qt::PlainText);
    _npcap_hint->setWordWrap(true);
    _npcap_hint->hide();
    banners->addWidget(_npcap_hint);
    column->addWidget(_banners);

    // 10-11: the content area, its stack and the table card.
    _content_area = new QWidget(content);
    _content_area->setObjectName(QStringLiteral("scanContentArea"));
    auto* area = tight(new QVBoxLayout(_content_area));
    _stack = new QStackedWidget(_content_area);
    // Also creates _model, _proxy and _group_proxy. The search handler, the status strip and the
    // snapshot restore further down depend on them.
    _table = _build_table();
    auto* card = new ScanTableCard;
    card->setObjectName(QStringLiteral("scanTableCard"));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(1, 1, 1, 1);
    card_layout->setSpacing(0);
    card_layout->addWidget(_table);
    _progress_line = new ScanProgressLine(card);
    card->attach_progress(_progress_line, _table->horizontalHeader());
    _scan_table_card = card;
    // The card is the first page of the stack. set_state uses the STATE_ constants directly as
    // stack indices, so the order of the addWidget calls here (table, empty, scanning, no network)
    // has to match their values.
    _stack->addWidget(card);

    // 12: the three state views.
    _stack->addWidget(_build_state(QStringLiteral("scanEmptyState"), t(EMPTY_TITLE), t(EMPTY_HINT),
                                   {.icon_name = QStringLiteral("scan"),
                                    .circle_token = QStringLiteral("blue_soft"),
                                    .icon_token = QStringLiteral("blue"),
                                    .button_text = t(SCAN_SITE),
                                    .on_click = [this] { page_guard("ScanPage._start_scan", [this] { _start_scan(); }); },
                                    .button_primary = true}));
    _stack->addWidget(_build_state(QStringLiteral("scanScanningState"), t(SCANNING_TITLE), t(SCANNING_HINT)));
    _stack->addWidget(_build_state(
        QStringLiteral("scanNoNetState"), t(NONET_TITLE), t(NONET_HINT),
        {.icon_name = QStringLiteral("warning"),
         .circle_token = QStringLiteral("amber_soft"),
         .icon_token = QStringLiteral("amber"),
         .button_text = t(TRY_AGAIN_LABEL),
         .on_click = [this] { page_guard("ScanPage._retry_network", [this] { _retry_network(); }); },
         .button_primary = false}));

    // 13: stack into the area, area into the column, column into the row.
    area->addWidget(_stack);
    column->addWidget(_content_area, 1);
    body->addWidget(content, 1);

    // 14: the rail.
    _rail_open = true;
    // True only while the rail was closed by the layout and not by the user. _auto_manage_rail
    // reopens the rail only when this is set.
    _rail_auto_collapsed = false;
    _rail = new QFrame(this);
    _rail->setObjectName(QStringLiteral("fieldToolkitRail"));
    auto* rail_layout = tight(new QVBoxLayout(_rail));
    _rail_stack = new QStackedWidget(_rail);
    // The panel is built through a callback so that its cost can be put off; build_now below runs
    // it at once unless the caller asked to defer. The panel is page 0 of the rail stack and the
    // handle page 1, which _set_rail relies on.
    auto* panel = new DeferredPage([this](QWidget*) { return _build_rail_panel(); });
    _rail_stack->addWidget(panel);
    _rail_stack->addWidget(_build_rail_handle());
    if (!c.defer_rail_cards) panel->build_now();
    rail_layout->addWidget(_rail_stack);
    _rail->setFixedWidth(RAIL_WIDTH);
    body->addWidget(_rail);
    root->addLayout(body, 1);

    // 15: the status strip.
    _status_strip = _build_status_strip();
    root->addWidget(_status_strip);

    // 16-18: the first view, the Scan button, the strip, the snapshot, the bus.
    set_state(_has_network() ? STATE_EMPTY : STATE_NO_NETWORK);
    _sync_scan_availability();
    _refresh_status(std::nullopt);
    _maybe_restore_snapshot();
    // Comes after all the settings reads of the constructor, so failures gathered in any of them
    // are covered by one call.
    _settings_reads.tell(this);
    // The bus is optional. With `this` as the context object the connection ends with the page, so
    // the captured pointer cannot outlive it.
    if (_site_bus)
        connect(_site_bus, &SiteBus::current_site_changed, this, [this](const QVariant& site_id) {
            page_guard("ScanPage._on_current_site_changed", [&] { _on_current_site_changed(site_id); });
        });
}

ScanPage::~ScanPage() = default;

// The order counts: the window width decides about the rail first, then the toolbar may still
// close it, and only then is the column layout chosen, since _show_wide depends on whether the
// rail is open.
void ScanPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    page_guard("ScanPage.resizeEvent", [this] {
        _auto_manage_rail();
        _fit_rail_to_toolbar();
        _apply_responsive_columns();
    });
}

// Settings and the current site may have changed while the page was hidden, so each show reads
// them again. The layout steps of resizeEvent are repeated too, because the window may have
// another width by now.
void ScanPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    page_guard("ScanPage.showEvent", [this] {
        _auto_manage_rail();
        _fit_rail_to_toolbar();
        _apply_responsive_columns();
        _site_selector->setText(selector_label(_current_site_name()));
        if (!_settings) return;
        // The fallback is the present value, not the default: a read that fails on a later show
        // leaves the switch as it was.
        _quick_ports = _settings_reads.read(
            "the quick port switch",
            [this] { return storage::read_flag(_settings->get(storage::SCAN_QUICK_PORTS), true); }, _quick_ports);
        const std::optional<QString> stored =
            _settings_reads.read("the scan subnet", [this] { return _settings_subnet(); }, std::optional<QString>());
        _settings_reads.tell(this);
        // Without a usable stored subnet, detection runs again on each show, so the target follows
        // the machine's adapters. The selector and the rail's calculator are updated right after,
        // to keep all three on the same subnet.
        _target_subnet = stored && !stored->isEmpty() ? *stored : _detect_subnet();
        _subnet_selector->setText(selector_label(_target_subnet));
        _calc_set_subnet(_target_subnet);
    });
}

ScanService& ScanPage::_service() {
    // Created at the first call when no service was handed in, and kept from then on, so every
    // caller works with the same instance.
    if (!_scan_service) _scan_service = std::make_shared<ScanService>();
    return *_scan_service;
}

void ScanPage::set_state(int state) { _stack->setCurrentIndex(state); }

// ---------------------------------------------------------------- toolbar

QFrame* ScanPage::_build_toolbar() {
    // Shared look of the toolbar buttons. They take no keyboard focus, so clicking one does not
    // pull the cursor out of the search field.
    auto btn = [](const QString& text, const char* name) {
        auto* b = new QPushButton(text);
        b->setObjectName(QString::fromLatin1(name));
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedHeight(CTRL_HEIGHT);
        return b;
    };
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("scanToolbar"));
    // Lets eventFilter see the bar's Resize and LayoutRequest events, from which the gaps and the
    // rail are adjusted.
    bar->installEventFilter(this);
    auto* row = tight(new QHBoxLayout(bar), 10);

    if (dev_mode()) {
        _dev_sample_button = btn(QStringLiteral("Load sample data"), "devLoadSampleButton");
        connect(_dev_sample_button, &QPushButton::clicked, this,
                [this] { page_guard("ScanPage._load_sample_data", [this] { _load_sample_data(); }); });
        row->addWidget(_dev_sample_button);
    }

    _site_selector = btn(selector_label(_current_site_name()), "siteSelector");
    row->addWidget(_site_selector);
    _subnet_selector = btn(selector_label(_target_subnet), "subnetSelector");
    // An address with its prefix reads left to right in every language, so this button does not
    // follow the direction of the application.
    _subnet_selector->setLayoutDirection(Qt::LeftToRight);
    row->addWidget(_subnet_selector);

    _search_box = new QFrame;
    _search_box->setObjectName(QStringLiteral("searchBox"));
    _search_box->setFixedHeight(CTRL_HEIGHT);
    // The search field is what gives way when the row is short of room (a
    // laptop width with the rail opened by hand, the developer button): down
    // to a square holding its glass, so every button stays whole.
    _search_box->setMinimumWidth(CTRL_HEIGHT);
    // An explicit minimum takes the place of the one the inner layout would ask for, so the row
    // can squeeze the box below what the glass and the field need. eventFilter then hides the
    // field and narrows the margins.
    _search_box->setMaximumWidth(SEARCH_WIDTH);
    _search_box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _search_box->installEventFilter(this);
    auto* search = new QHBoxLayout(_search_box);
    search->setContentsMargins(12, 0, 12, 0);
    search->setSpacing(8);
    auto* glass = new QLabel;
    glass->setPixmap(icons::pixmap(QStringLiteral("search"), token("muted"), 14, 2.0));
    search->addWidget(glass);
    _search_input = new AppLineEdit;
    _search_input->setObjectName(QStringLiteral("searchInput"));
    _search_input->setPlaceholderText(QCoreApplication::translate("kestrovan", "Search IP, MAC, vendor, label…"));
    QPalette palette = _search_input->palette();
    palette.setColor(QPalette::PlaceholderText, token_color(QStringLiteral("muted")));
    _search_input->setPalette(palette);
    search->addWidget(_search_input, 1);
    row->addWidget(_search_box);
    // Takes up the spare width once the search box has reached its maximum, which pushes the
    // buttons added after it to the far end.
    row->addStretch(1);

    // A glyph of 13 px and 3 px of padding make up the 16 by 13 icon size set below. Both colours
    // are drawn once here and _toggle_group swaps them.
    _group_icon = icons::icon_pad_right(QStringLiteral("filter"), token("ink"), 13, 3, 2.0);
    _group_icon_active = icons::icon_pad_right(QStringLiteral("filter"), token("blue"), 13, 3, 2.0);
    _group_toggle = btn(QCoreApplication::translate("kestrovan", "Group"), "groupToggle");
    _group_toggle->setIcon(_group_icon);
    _group_toggle->setIconSize(QSize(16, 13));
    // Qt flips the checked state of a checkable button before it emits clicked, so _toggle_group
    // can read isChecked() as the state now wanted.
    _group_toggle->setCheckable(true);
    row->addWidget(_group_toggle);

    _export_button = btn(QCoreApplication::translate("kestrovan", "Export CSV"), "exportButton");
    row->addWidget(_export_button);

    _scan_split = new QFrame;
    _scan_split->setObjectName(QStringLiteral("scanSplit"));
    _scan_split->setFixedHeight(CTRL_HEIGHT);
    auto* split = tight(new QHBoxLayout(_scan_split));
    // The play arrow is given the reading direction of the application; the stop icon looks the
    // same both ways and does without it.
    _scan_play_icon = icons::icon_pad_right(QStringLiteral("play"), token("on_blue"), 13, 3, icons::DEFAULT_STROKE,
                                            app_is_rtl());
    _scan_stop_icon = icons::icon_pad_right(QStringLiteral("stop"), token("on_blue"), 13, 3);
    _scan_button = btn(t(SCAN_SITE), "scanSiteButton");
    _scan_button->setIcon(_scan_play_icon);
    _scan_button->setIconSize(QSize(16, 13));
    split->addWidget(_scan_button);
    _scan_options = btn(QStringLiteral("\u25BE"), "scanOptionsButton");
    split->addWidget(_scan_options);
    row->addWidget(_scan_split);

    connect(_site_selector, &QPushButton::clicked, this,
            [this] { page_guard("ScanPage._open_site_menu", [this] { _open_site_menu(); }); });
    connect(_subnet_selector, &QPushButton::clicked, this,
            [this] { page_guard("ScanPage._open_adapter_menu", [this] { _open_adapter_menu(); }); });
    // From here on a change of the text reaches _proxy and the table card, which the constructor
    // creates later. Text must not be put into the field before _build_table has run.
    connect(_search_input, &QLineEdit::textChanged, this, [this](const QString& text) {
        page_guard("ScanPage._on_search_changed", [&] { _on_search_changed(text); });
    });
    connect(_group_toggle, &QPushButton::clicked, this,
            [this] { page_guard("ScanPage._toggle_group", [this] { _toggle_group(); }); });
    connect(_export_button, &QPushButton::clicked, this,
            [this] { page_guard("ScanPage._on_export_csv", [this] { _on_export_csv(); }); });
    connect(_scan_button, &QPushButton::clicked, this,
            [this] { page_guard("ScanPage._on_scan_button_clicked", [this] { _on_scan_button_clicked(); }); });
    connect(_scan_options, &QPushButton::clicked, this,
            [this] { page_guard("ScanPage._open_scan_options", [this] { _open_scan_options(); }); });
    return bar;
}

// Empty when there is no store, no current site, an unreadable pointer or a pointer to a site that
// does not exist. Only the last two are reported through _pointer_reads; any other error leaves
// the method and is handled by the reader in _current_site_name.
std::optional<storage::Site> ScanPage::_current_site() {
    if (!_site_store) return std::nullopt;
    std::optional<std::int64_t> id;
    // Only the pointer is read inside the try block. An error from fetching the site itself is no
    // fault of the pointer and has to reach the caller.
    try {
        id = _site_store->current_site_id();
    } catch (const ValueError&) {
        // Left as stored: picking a site repairs it.
        _pointer_reads.failed("the current site", std::current_exception());
        _pointer_reads.tell(this);
        return std::nullopt;
    }
    if (!id) return std::nullopt;
    std::optional<storage::Site> site = _site_store->get(*id);
    if (!site) {
        // A pointer naming no site is as unusable as one that is no number.
        // Deleting the current site clears the pointer: a delete of the
        // user's own never comes here.
        _pointer_reads.failed("the current site", std::make_exception_ptr(storage::UnknownSiteError(*id)));
        _pointer_reads.tell(this);
    }
    return site;
}

// Adds up the widths the visible toolbar widgets ask for and counts the gaps between them. The
// search box counts with its minimum, since it gives way first. Both fitting methods use these
// numbers, so they agree on when the row is full.
std::pair<int, int> ScanPage::_toolbar_hints() {
    const QLayout* row = _toolbar->layout();
    int hints = 0;
    // Starts one below zero because n widgets have n - 1 gaps: five visible widgets give 4. With
    // none visible it stays -1 and the max below turns it into 0.
    int gaps = -1;
    for (int i = 0; i < row->count(); ++i) {
        QWidget* w = row->itemAt(i)->widget();
        // The stretch has no widget and is skipped. isHidden asks whether a widget was itself
        // hidden, not whether it is on screen, so the sum also works before the page is shown.
        if (!w || w->isHidden()) continue;
        hints += w == _search_box ? _search_box->minimumWidth() : w->sizeHint().width();
        ++gaps;
    }
    return {hints, std::max(gaps, 0)};
}

void ScanPage::_fit_toolbar_spacing() {
    // The gaps close up (to 4 px) before a button would be cut, once the
    // search field is down to its square.
    const auto [hints, gaps] = _toolbar_hints();
    if (gaps <= 0) return;
    // The width left over is split among the gaps and held between the least gap and 10. With 6
    // gaps and 900 px, hints of 860 leave 40 / 6 = 6 px each; hints of 700 would give 33, cut to
    // 10.
    const int spacing = std::clamp((_toolbar->width() - hints) / gaps, TOOLBAR_LEAST_GAP, 10);
    auto* row = static_cast<QBoxLayout*>(_toolbar->layout());
    // Setting the spacing invalidates the layout, which posts another LayoutRequest and leads back
    // here through eventFilter. Without the comparison the two would keep triggering each other.
    if (spacing != row->spacing()) row->setSpacing(spacing);
}

// Answers for an open rail even while it is closed: it starts from the page's full width and takes
// off RAIL_WIDTH and the content margins (22 + 22 px), instead of using the toolbar's present
// width. The answer therefore does not flip when the rail moves.
bool ScanPage::_rail_fits_open() {
    const auto [hints, gaps] = _toolbar_hints();
    const QMargins margins = _toolbar->parentWidget()->layout()->contentsMargins();
    return hints + gaps * TOOLBAR_LEAST_GAP <= width() - RAIL_WIDTH - margins.left() - margins.right();
}

void ScanPage::_fit_rail_to_toolbar() {
    // The search field has given way to its square already: the rail goes
    // before a button is cut.
    const bool fits = _rail_fits_open();
    if (_rail_open && !fits) {
        // Marked as automatic after closing, so _auto_manage_rail may open the rail again once
        // there is room.
        _set_rail(false);
        _rail_auto_collapsed = true;
    }
    // Disabled while an opened rail would not fit; _toggle_rail would refuse the click anyway.
    if (_rail_expand) _rail_expand->setEnabled(fits);
}

// Two readers share the work: _current_site reports a bad pointer itself, and what it throws
// beyond that ends up in _sites_reads. Either way the selector gets a name, with the default one
// standing in for no site.
QString ScanPage::_current_site_name() {
    const std::optional<storage::Site> site = _sites_reads.read(
        "the current site", [this] { return _current_site(); }, std::optional<storage::Site>());
    _sites_reads.tell(this);
    return site ? site->name : DEFAULT_SITE_NAME;
}

QString ScanPage::_detect_subnet() { return scan::default_subnet(); }

int ScanPage::_timeout_ms() {
    if (!_settings) return storage::SCAN_TIMEOUT_DEFAULT_MS;
    return storage::parse_timeout_ms(_settings->get(storage::SCAN_TIMEOUT_MS));
}

// Gives back the trimmed text as stored, not a normalised form, and only if parse_subnet accepts
// it. Blank and malformed values count as not set, so callers fall back to detection without an
// error.
std::optional<QString> ScanPage::_settings_subnet() {
    if (!_settings) return std::nullopt;
    const QString text = _settings->get(storage::SCAN_SUBNET).value_or(QString()).trimmed();
    if (text.isEmpty()) return std::nullopt;
    try {
        scan::parse_subnet(text);
    } catch (const ValueError&) {
        return std::nullopt;
    }
    return text;
}

// ---------------------------------------------------------------- network and states

bool ScanPage::_has_network() { return !scan::list_adapters().isEmpty(); }

void ScanPage::_sync_scan_availability() {
    // During a scan the button and its options stay as they are, even if the last adapter
    // disappears meanwhile.
    if (_worker && _worker->isRunning()) return;
    const bool has = _has_network();
    _scan_button->setEnabled(has);
    _scan_options->setEnabled(has);
    _scan_button->setToolTip(has ? QString() : t(NO_ADAPTER_HINT));
}

// Looks for adapters again. With none the no-network view stays; otherwise the target is detected
// afresh, replacing the earlier one, because the network now present may not be the one it was
// taken from.
void ScanPage::_retry_network() {
    if (!_has_network()) {
        _show_no_network(std::nullopt);
        _sync_scan_availability();
        return;
    }
    _target_subnet = _detect_subnet();
    _subnet_selector->setText(selector_label(_target_subnet));
    _sync_scan_availability();
    set_state(STATE_EMPTY);
}

QLabel* ScanPage::_state_circle(const QString& icon_name, const QString& circle_token, const QString& icon_token) {
    constexpr int disc = 54;
    constexpr int glyph = 24;
    // Twice the size in pixels with a device pixel ratio of 2 keeps the disc sharp on dense
    // screens. The painter then works in logical units: the disc is 54 wide and the glyph starts
    // at (54 - 24) / 2 = 15.
    QPixmap canvas(disc * 2, disc * 2);
    canvas.setDevicePixelRatio(2.0);
    canvas.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label; a pixmap
        // should not be copied while it is being painted on.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(token_color(circle_token));
        painter.drawEllipse(QRectF(0, 0, disc, disc));
        const int offset = (disc - glyph) / 2;
        painter.drawPixmap(offset, offset,
                           icons::pixmap(icon_name, ThemeManager::instance().token(icon_token), glyph));
    }
    auto* label = new QLabel;
    label->setFixedSize(disc, disc);
    label->setPixmap(canvas);
    return label;
}

// Builds a centred column for one state view. Everything in `options` may be absent: the circle
// needs all three of its values, and without a button text there is no button, as in the scanning
// view.
QFrame* ScanPage::_build_state(const QString& object_name, const QString& title, const QString& hint,
                               const StateOptions& options) {
    auto* widget = new QFrame;
    widget->setObjectName(object_name);
    auto* outer = new QVBoxLayout(widget);
    outer->addStretch(1);
    auto* center = new QHBoxLayout;
    center->addStretch(1);
    auto* col = new QWidget;
    col->setFixedWidth(STATE_CONTENT_MAX_W);
    auto* col_layout = tight(new QVBoxLayout(col), 10);
    if (options.icon_name && options.circle_token && options.icon_token)
        col_layout->addWidget(_state_circle(*options.icon_name, *options.circle_token, *options.icon_token), 0,
                              Qt::AlignHCenter);
    auto* title_label = new QLabel(title);
    title_label->setObjectName(QStringLiteral("stateTitle"));
    title_label->setTextFormat(Qt::PlainText);
    title_label->setAlignment(Qt::AlignCenter);
    col_layout->addWidget(title_label, 0, Qt::AlignHCenter);
    auto* hint_label = new QLabel(hint);
    hint_label->setObjectName(QStringLiteral("stateHint"));
    hint_label->setTextFormat(Qt::PlainText);
    hint_label->setAlignment(Qt::AlignCenter);
    hint_label->setWordWrap(true);
    QSizePolicy policy = hint_label->sizePolicy();
    // The wrapped hint needs more height the narrower it is. With this flag the layout asks the
    // label for the height that belongs to its width, so later lines are not cut off.
    policy.setHeightForWidth(true);
    hint_label->setSizePolicy(policy);
    // Added without an alignment, unlike the title, so the label fills the fixed column width and
    // wraps there instead of at a width of its own choosing.
    col_layout->addWidget(hint_label);
    if (options.button_text) {
        auto* button = new QPushButton(*options.button_text);
        button->setObjectName(options.button_primary ? QStringLiteral("stateScanButton")
                                                     : QStringLiteral("stateRetryButton"));
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        if (options.button_primary) {
            button->setIcon(icons::icon(QStringLiteral("play"), token("on_blue"), 13, icons::DEFAULT_STROKE,
                                        app_is_rtl()));
            button->setIconSize(QSize(13, 13));
        }
        // An empty function would throw when called, so a button without a handler is simply left
        // unconnected.
        if (options.on_click) connect(button, &QPushButton::clicked, this, options.on_click);
        col_layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    center->addWidget(col);
    center->addStretch(1);
    outer->addLayout(center);
    outer->addStretch(1);
    return widget;
}

// ---------------------------------------------------------------- status strip

QFrame* ScanPage::_build_status_strip() {
    auto* strip = new QFrame;
    strip->setObjectName(QStringLiteral("scanStatusStrip"));
    strip->setFixedHeight(30);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(16);
    auto label = [](const char* name) {
        auto* l = new QLabel;
        l->setObjectName(QString::fromLatin1(name));
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    _status_devices = label("statusDevices");
    _status_conflicts = label("statusConflicts");
    _status_warnings = label("statusWarnings");
    _status_labeled = label("statusLabeled");
    _status_scan = label("statusScan");
    // The order here is the order on screen. The stretch after it sends the scan text to the far
    // end; the texts themselves come from _refresh_status.
    for (QLabel* l : {_status_devices, _status_conflicts, _status_warnings, _status_labeled}) row->addWidget(l);
    row->addStretch(1);
    row->addWidget(_status_scan);
    return strip;
}

// `last_scan_at` wins over `elapsed`; with neither, the scan text is cleared, so a call that only
// means to update the counters also removes it. An elapsed time is shown with the present clock
// time, so the call belongs right at the end of a scan: 12.34 appears as 12.3 s.
void ScanPage::_refresh_status(std::optional<double> elapsed, const std::optional<QString>& last_scan_at) {
    // Counts every device of the base model, so the numbers do not change with the search text or
    // with grouping.
    const StatusCounts counts = status_counts(_model->all_devices());
    _status_devices->setText(QCoreApplication::translate("kestrovan", "%n device(s)", nullptr, counts.total));
    _status_conflicts->setText(QCoreApplication::translate("kestrovan", "%n conflict(s)", nullptr, counts.conflicts));
    _status_warnings->setText(QCoreApplication::translate("kestrovan", "%n warning(s)", nullptr, counts.warnings));
    _status_labeled->setText(QCoreApplication::translate("kestrovan", "%n labeled", nullptr, counts.labeled));
    // Zero counters are hidden, while the device count stays in view even at 0.
    _status_conflicts->setVisible(counts.conflicts > 0);
    _status_warnings->setVisible(counts.warnings > 0);
    _status_labeled->setVisible(counts.labeled > 0);
    if (last_scan_at) {
        _status_scan->setText(
            fmt(QCoreApplication::translate("kestrovan", "Last scan: %1"), _format_scanned_at(*last_scan_at)));
    } else if (!elapsed) {
        _status_scan->clear();
    } else {
        // asprintf formats in the C locale: a point in every language.
        _status_scan->setText(fmt(QCoreApplication::translate("kestrovan", "Scan completed in %1 s · %2"),
                                  ltr(QString::asprintf("%.1f", *elapsed)),
                                  ltr(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")))));
    }
    // Done on every refresh so that the banner and the counters describe the same set of devices;
    // it needs the conflict banner to exist.
    _update_conflict_banner();
}

// A stored time that cannot be read gives the text for an unknown time, not an empty label.
QString ScanPage::_format_scanned_at(const QString& iso_utc) {
    const std::optional<QString> shown = stored_time_text(iso_utc, u" ");
    return shown ? ltr(*shown) : t(UNKNOWN_TIME);
}

// ---------------------------------------------------------------- table wiring

DeviceTableView* ScanPage::_build_table() {
    // Data runs from _model through _proxy, which filters and sorts, to _group_proxy, which adds
    // group headers. The view starts on _proxy and _toggle_group switches it over. Until this
    // method returns _table is not set, so steps here have to use `view`.
    auto* view = new DeviceTableView;
    view->setObjectName(QStringLiteral("deviceTable"));
    view->setFrameShape(QFrame::NoFrame);
    view->viewport()->setCursor(Qt::PointingHandCursor);

    _model = new DeviceTableModel;
    _model->setParent(this);
    _proxy = new DeviceFilterProxy(this);
    _proxy->setSourceModel(_model);
    _group_proxy = new GroupingProxy(this);
    _grouped = false;
    _group_proxy->setSourceModel(_proxy);
    // Regrouping moves the header rows, so their spans are set again after each reset. Outside
    // grouped mode the handler returns at once.
    connect(_group_proxy, &QAbstractItemModel::modelReset, this,
            [this] { page_guard("ScanPage._apply_group_spans", [this] { _apply_group_spans(); }); });
    // An open row menu belongs to one device; once rows are added, removed or reset, its row
    // number may stand for another one.
    auto close_menu = [this] { page_guard("ScanPage._close_row_menu", [this] { _close_row_menu(); }); };
    connect(_model, &QAbstractItemModel::modelReset, this, close_menu);
    connect(_model, &QAbstractItemModel::rowsInserted, this, close_menu);
    connect(_model, &QAbstractItemModel::rowsRemoved, this, close_menu);
    // Longer values change how the columns share the table's width.
    connect(_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        page_guard("ScanPage._measure_contents", [&] {
            if (_measure_contents(first, last)) _queue_column_fit();
        });
    });
    connect(_model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        // Only changes that touch the measured text columns can alter the shares. The test takes
        // COL_VENDOR and COL_LABEL as the outer ends of that group, so it has to be revisited if
        // the columns are reordered.
        if (from.column() > COL_LABEL || to.column() < COL_VENDOR) return;
        page_guard("ScanPage._measure_contents", [&] {
            if (_measure_contents(from.row(), to.row())) _queue_column_fit();
        });
    });
    // A removed row may have held the widest value, and a running maximum cannot shrink. The
    // measurements are thrown away and the queued fit takes them again from the rows that remain.
    auto forget = [this] {
        page_guard("ScanPage._forget_contents", [this] {
            _forget_contents();
            _queue_column_fit();
        });
    };
    connect(_model, &QAbstractItemModel::rowsRemoved, this, forget);
    connect(_model, &QAbstractItemModel::modelReset, this, forget);

    view->setModel(_proxy);
    view->setItemDelegate(new DeviceDelegate(view));
    connect(view, &QAbstractItemView::clicked, this, [this](const QModelIndex& idx) {
        page_guard("ScanPage._on_device_row_clicked", [&] { _on_device_row_clicked(idx); });
    });
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setShowGrid(false);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
    QHeaderView* header = view->horizontalHeader();
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    // The view's built-in sorting knows two directions only. Header clicks go to
    // _on_header_sort_clicked instead, which adds a third step back to the default order, and the
    // model is told which column to mark.
    view->setSortingEnabled(false);
    _sort_col.reset();
    _sort_order = Qt::AscendingOrder;
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    connect(header, &QHeaderView::sectionClicked, this, [this](int col) {
        page_guard("ScanPage._on_header_sort_clicked", [&] { _on_header_sort_clicked(col); });
    });
    _proxy->sort(COL_IP, Qt::AscendingOrder);
    connect(header, &QHeaderView::sectionResized, this, [this](int col, int old_size, int new_size) {
        page_guard("ScanPage._on_section_resized", [&] { _on_section_resized(col, old_size, new_size); });
    });
    connect(header, &QHeaderView::sectionHandleDoubleClicked, this,
            [this](int col) { page_guard("ScanPage._on_section_auto_fit", [&] { _on_section_auto_fit(col); }); });
    // Runs with the resize handler already connected, and relies on its own guard to keep these
    // first widths from being saved as the user's. The view is not on screen yet, so it simply
    // gets the starting widths.
    _apply_column_widths(view);
    // eventFilter shares the columns anew when the viewport changes its width or is shown.
    view->viewport()->installEventFilter(this);
    return view;
}

// Clicks on one column go from ascending to descending to unsorted; a click on another column
// starts at ascending. An empty _sort_col differs from every column, so the first click takes the
// first branch. While grouped, clicks are ignored.
void ScanPage::_on_header_sort_clicked(int col) {
    if (_grouped) return;
    if (_sort_col != col) {
        _sort_col = col;
        _sort_order = Qt::AscendingOrder;
    } else if (_sort_order == Qt::AscendingOrder) {
        _sort_order = Qt::DescendingOrder;
    } else {
        _sort_col.reset();
    }
    _apply_sort();
}

void ScanPage::_apply_sort() {
    // Gets an empty column in the default order, so the fallback sort by IP address carries no
    // mark in the header.
    _model->set_sort_indicator(_sort_col);
    if (_sort_col) _proxy->sort(*_sort_col, _sort_order);
    else _proxy->sort(COL_IP, Qt::AscendingOrder);
}

// Leads an index of the shown model back to its row in _model. The model the view really has
// decides the path, not _grouped, because the two differ for a moment inside _toggle_group and an
// index may only be mapped by the model it came from.
std::optional<int> ScanPage::_map_to_base_row(const QModelIndex& idx) {
    QModelIndex source;
    if (_table->model() == _group_proxy) {
        const QModelIndex mid = _group_proxy->mapToSource(idx);
        // A row the grouping proxy adds itself, such as a group header, has no source and yields
        // no base row.
        if (!mid.isValid()) return std::nullopt;
        source = _proxy->mapToSource(mid);
    } else {
        source = _proxy->mapToSource(idx);
    }
    if (!source.isValid()) return std::nullopt;
    return source.row();
}

// Base rows in the order on screen, after filter, sort and grouping, with group headers left out.
// If the view shows a header and then the devices of base rows 4, 0 and 2, the result is 4, 0, 2.
std::vector<int> ScanPage::_visible_base_rows() {
    std::vector<int> rows;
    QAbstractItemModel* shown = _table->model();
    if (!shown) return rows;
    const int n = shown->rowCount();
    rows.reserve(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r)
        if (const std::optional<int> base = _map_to_base_row(shown->index(r, 0))) rows.push_back(*base);
    return rows;
}

void ScanPage::_toggle_group() {
    _grouped = _group_toggle->isChecked();
    _group_toggle->setIcon(_grouped ? _group_icon_active : _group_icon);
    // Switched before the view takes the proxy. A reset at this point sets no spans, since the
    // view is still on the other model or _grouped is already false; that is why the grouped
    // branch calls _apply_group_spans itself.
    _group_proxy->set_active(_grouped);
    QHeaderView* header = _table->horizontalHeader();
    if (_grouped) {
        _table->setModel(_group_proxy);
        _sort_col.reset();
        _model->set_sort_indicator(std::nullopt);
        header->setSectionsClickable(false);
        // A new model makes the header set up its sections afresh, losing widths and hidden
        // columns, so both branches apply them again.
        _apply_column_widths(_table);
        _apply_group_spans();
    } else {
        // Cleared before the plain model comes in, or device rows at the old header positions
        // would stay merged into one cell.
        _table->clearSpans();
        _table->setModel(_proxy);
        header->setSectionsClickable(true);
        _proxy->sort(COL_IP, Qt::AscendingOrder);
        _apply_column_widths(_table);
    }
}

void ScanPage::_apply_group_spans() {
    // May be called at any time, also by a reset while the view is on _proxy; only the grouped
    // view has rows to merge.
    if (!_grouped || !_table || _table->model() != _group_proxy) return;
    _table->clearSpans();
    const int cols = _group_proxy->columnCount();
    for (const int r : _group_proxy->header_rows()) _table->setSpan(r, 0, 1, cols);
}

void ScanPage::_on_search_changed(const QString& text) {
    // The filter has to be in place first, as _update_no_match counts the rows it leaves.
    _proxy->set_search(text);
    _update_no_match();
}

// True only when the search is what empties the table: 12 devices and no hit count as no match, an
// empty model does not. A running scan suppresses it, since matching devices may still arrive.
void ScanPage::_update_no_match() {
    const bool scanning = _worker && _worker->isRunning();
    const bool no_match = !scanning && _stack->currentIndex() == STATE_TABLE && _model->rowCount() > 0 &&
                          _proxy->rowCount() == 0;
    _scan_table_card->set_no_match(no_match);
}

// ---------------------------------------------------------------- column widths

void ScanPage::_apply_column_widths(DeviceTableView* view) {
    // The guard goes up before the columns are shown: showing a hidden
    // section reports sectionResized(col, 0, w), which is no user drag.
    const ApplyingWidths applying(_applying_widths);
    // Set before the loop below, which reads isColumnHidden to tell the fit which columns share
    // the width.
    view->setColumnHidden(COL_MAC, !_wide);
    view->setColumnHidden(COL_PORTS, !_wide);
    const std::array<int, 9>& table = _wide ? WIDE_COLUMN_WIDTHS : COLUMN_WIDTHS;
    QHeaderView* header = view->horizontalHeader();
    header->setMinimumSectionSize(COL_MIN_SECTION);
    std::vector<FitColumn> columns(static_cast<std::size_t>(COLUMN_COUNT));
    for (int col = 0; col < COLUMN_COUNT; ++col) {
        header->setSectionResizeMode(col, QHeaderView::Interactive);
        FitColumn& fit = columns[static_cast<std::size_t>(col)];
        fit.shown = !view->isColumnHidden(col);
        fit.give_way = give_way_rank(col);
        fit.floor = give_way_floor(col);
        // A width the user chose replaces the default and skips the flexible marking. It keeps the
        // rank and floor set above and is flagged, so fit_column_widths can tell it from a
        // default.
        if (const std::optional<int> user = column_width(_user_widths, col)) {
            fit.width = *user;
            fit.user = true;
            continue;
        }
        // A width of -1 in the table marks a flexible column, and the block below swaps it for a
        // real starting width. Columns beyond the end of the table get MISSING_COL_DEFAULT.
        int width = col < static_cast<int>(table.size()) ? table[static_cast<std::size_t>(col)] : MISSING_COL_DEFAULT;
        // The layout's flexible columns and Vendor (the longest values
        // after them) take the spare width of a large table.
        fit.flexible = width == -1 || col == COL_VENDOR;
        if (width == -1)
            width = col == COL_HOSTNAME ? FLEX_HOSTNAME_DEFAULT
                    : col == COL_LABEL  ? FLEX_LABEL_DEFAULT
                                        : FLEX_OTHER_DEFAULT;
        fit.width = width;
    }
    // On screen the columns share the table's width; a table not shown (a
    // state view in front of it) has no width of its own to share. The
    // header holds every section at its minimum (the 30 px actions column
    // takes 44).
    for (FitColumn& fit : columns) fit.width = std::max(fit.width, COL_MIN_SECTION);
    std::vector<int> widths;
    if (view->isVisible()) {
        if (view == _table) {
            // Port lists whole first, out of width the text columns do not fill.
            if (_contents_font != view->font()) _forget_contents();
            // An empty table asks for rows 0 to -1: nothing is measured, but the list is still
            // filled with zeros and passes the size check below. Only without the delegate does it
            // stay empty, and then the fit runs without content widths.
            if (_contents.empty()) _measure_contents(0, _model->rowCount() - 1);
            if (_contents.size() == columns.size()) {
                // The larger of the widest value and the header's own hint is taken, so a column
                // of short values still has room for its title.
                for (const int col : {COL_VENDOR, COL_HOSTNAME, COL_PORTS, COL_LABEL})
                    columns[static_cast<std::size_t>(col)].content =
                        std::max(_contents[static_cast<std::size_t>(col)], header->sectionSizeHint(col));
                columns[COL_PORTS].claims = true;
            }
        }
        widths = fit_column_widths(columns, view->viewport()->width());
    } else {
        // The starting widths are used as they are; the Show event of the viewport brings the
        // columns back here once the table is in view.
        for (const FitColumn& fit : columns) widths.push_back(fit.width);
    }
    // Each change is reported through sectionResized at once. The guard is still up, so
    // _on_section_resized does not store these widths as the user's.
    for (int col = 0; col < COLUMN_COUNT; ++col) view->setColumnWidth(col, widths[static_cast<std::size_t>(col)]);
}

// An empty list means not measured, which makes the next _measure_contents call cover all rows.
void ScanPage::_forget_contents() { _contents.clear(); }

// Keeps the widest need per text column and tells whether one grew, so callers queue a fit only
// when it can matter. With 120 px held for a column, a row needing 150 raises it and gives true;
// one needing 90 changes nothing.
bool ScanPage::_measure_contents(int first, int last) {
    const auto* delegate = _table ? qobject_cast<const DeviceDelegate*>(_table->itemDelegate()) : nullptr;
    if (!delegate) return false;
    // Nothing measured yet, so the given range is widened to all rows; otherwise two inserted rows
    // would pass for the whole table. The font is stored along with the widths because they hold
    // for that font only.
    if (_contents.empty()) {
        first = 0;
        last = _model->rowCount() - 1;
        _contents.assign(static_cast<std::size_t>(COLUMN_COUNT), 0);
        _contents_font = _table->font();
    }
    bool grew = false;
    for (const int col : {COL_VENDOR, COL_HOSTNAME, COL_PORTS, COL_LABEL}) {
        int& widest = _contents[static_cast<std::size_t>(col)];
        // Both ends are held to the rows that exist, so a range of -1 or one past the end measures
        // only real rows.
        for (int row = std::max(first, 0); row <= last && row < _model->rowCount(); ++row) {
            const int need = delegate->whole_width(_model->index(row, col), _contents_font, _table->viewport());
            if (need > widest) {
                widest = need;
                grew = true;
            }
        }
    }
    return grew;
}

// Many inserts in one turn of the event loop lead to a single fit: the first call queues it and
// the rest find the flag set.
void ScanPage::_queue_column_fit() {
    if (_column_fit_queued) return;
    _column_fit_queued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            page_guard("ScanPage._fit_columns", [this] {
                // Lowered before the work, so a fit that throws does not block later ones and a
                // change during the fit can queue another.
                _column_fit_queued = false;
                if (_table) _apply_column_widths(_table);
            });
        },
        Qt::QueuedConnection);
}

// Only adjusts things around the events and passes them on to the base class, so the watched
// widgets still handle them as usual.
bool ScanPage::eventFilter(QObject* watched, QEvent* event) {
    // A narrowed search field keeps its glass whole and centred.
    if (event->type() == QEvent::Resize && watched == _search_box) {
        const int w = static_cast<QResizeEvent*>(event)->size().width();
        // Below SEARCH_MIN_WIDTH the side margin follows from the 14 px glass: a box of 36 px gets
        // (36 - 14) / 2 - 4 = 7. The clamp keeps it from 2 to 12, also when the box is smaller
        // than the glass.
        const int side = w >= SEARCH_MIN_WIDTH ? 12 : std::clamp((w - 14) / 2 - 4, 2, 12);
        _search_box->layout()->setContentsMargins(side, 0, side, 0);
        _search_box->layout()->setSpacing(w >= SEARCH_MIN_WIDTH ? 8 : 2);
        _search_input->setVisible(w >= 64);
    }
    if ((event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) && watched == _toolbar) {
        // The gaps are set at once, but the rail check below is queued: closing the rail activates
        // the page's layout, which should not happen while the layout is still dealing with this
        // request.
        _fit_toolbar_spacing();
        // A longer site name or subnet may leave the open rail no room.
        if (event->type() == QEvent::LayoutRequest)
            QMetaObject::invokeMethod(
                this, [this] { page_guard("ScanPage._fit_rail_to_toolbar", [this] { _fit_rail_to_toolbar(); }); },
                Qt::QueuedConnection);
    }
    // A new table width shares the columns anew (the window resized, the
    // rail opened or closed, the vertical scroll bar came or went, the table
    // came in front of a state view).
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Show) && _table &&
        watched == _table->viewport()) {
        // A Show event carries no sizes and leaves this null, so it leads to a fit every time. For
        // a resize only the width counts; a change in height alone does not alter the shares.
        const auto* resize = event->type() == QEvent::Resize ? static_cast<QResizeEvent*>(event) : nullptr;
        if (!resize || resize->size().width() != resize->oldSize().width()) {
            auto fit = [this] { page_guard("ScanPage._fit_columns", [this] { _apply_column_widths(_table); }); };
            // Within an apply (a scroll bar that came with new widths): once it ends.
            if (_applying_widths) QMetaObject::invokeMethod(this, fit, Qt::QueuedConnection);
            else fit();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// No store, no setting or an empty one all mean that the user has set no widths and the layout's
// defaults apply.
ColumnWidths ScanPage::_load_column_widths() {
    if (!_settings) return {};
    const std::optional<QString> text = _settings->get(QString::fromLatin1(COLUMN_WIDTHS_SETTING));
    if (!text || text->isEmpty()) return {};
    return parse_column_widths(*text);
}

void ScanPage::_save_column_widths() {
    // Without a store the widths still hold for as long as the page lives, since _user_widths has
    // them already.
    if (!_settings) return;
    _settings->set(QString::fromLatin1(COLUMN_WIDTHS_SETTING), column_widths_json(_user_widths));
}

void ScanPage::_on_section_resized(int col, int /*old_size*/, int new_size) {
    // Leaves only real drags: the page's own changes run under the guard, a section being hidden
    // reports size 0, and the actions column has no width of its own to remember.
    if (_applying_widths || new_size <= 0 || col == COL_ACTIONS) return;
    set_column_width(_user_widths, col, new_size);
    _save_column_widths();
}

void ScanPage::_on_section_auto_fit(int col) {
    if (col == COL_ACTIONS) return;
    // Runs without the guard, so a change is already recorded by _on_section_resized. The lines
    // below also cover the column that had its content width before: the header reports nothing
    // then, but the width still becomes the user's choice.
    _table->resizeColumnToContents(col);
    set_column_width(_user_widths, col, _table->columnWidth(col));
    _save_column_widths();
}

// ---------------------------------------------------------------- rail and responsive layout

QWidget* ScanPage::_build_rail_handle() {
    auto* handle = new QWidget;
    handle->setObjectName(QStringLiteral("toolkitHandle"));
    auto* layout = new QVBoxLayout(handle);
    layout->setContentsMargins(0, 16, 0, 0);
    layout->setSpacing(0);
    auto* expand = new QPushButton;
    // Kept so that _fit_rail_to_toolbar can disable the button while the open rail would not fit.
    _rail_expand = expand;
    expand->setObjectName(QStringLiteral("railExpandBtn"));
    expand->setFixedSize(30, 30);
    expand->setToolTip(t(TOOLKIT_TITLE));
    expand->setCursor(Qt::PointingHandCursor);
    expand->setFocusPolicy(Qt::NoFocus);
    expand->setIcon(icons::icon(QStringLiteral("toolkit"), token("ink_2"), 14, 1.8));
    expand->setIconSize(QSize(14, 14));
    connect(expand, &QPushButton::clicked, this,
            [this] { page_guard("ScanPage._toggle_rail", [this] { _toggle_rail(); }); });
    layout->addWidget(expand, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return handle;
}

void ScanPage::_toggle_rail() {
    if (!_rail_open && !_rail_fits_open()) return;  // it would cut the toolbar's buttons
    _set_rail(!_rail_open);
    // A toggle by hand replaces the automatic state: a rail the user closed stays closed when the
    // window grows. One opened by hand in a window below the limit closes again at the next
    // resize.
    _rail_auto_collapsed = false;
}

void ScanPage::_set_rail(bool open_) {
    if (open_ == _rail_open) return;
    // Set before the layout is activated and the columns are chosen, because _show_wide takes the
    // rail's width from this flag.
    _rail_open = open_;
    _rail->setFixedWidth(open_ ? RAIL_WIDTH : RAIL_COLLAPSED_W);
    _rail_stack->setCurrentIndex(open_ ? 0 : 1);
    // The table takes its new width now, so the columns are shared for it.
    if (layout()) layout()->activate();
    // Needed on top of the width fit that a resized viewport starts: opening or closing the rail
    // may also cross the limit at which the MAC and Ports columns appear.
    _apply_responsive_columns();
}

// Uses the width of the whole window, which the rail itself does not change. Below the limit an
// open rail closes; from the limit up it reopens only if it was closed automatically and the
// toolbar has room. That is the test _fit_rail_to_toolbar applies next, so the two do not undo
// each other.
void ScanPage::_auto_manage_rail() {
    const int width = window()->width();
    if (width < RAIL_AUTO_COLLAPSE_BELOW) {
        if (_rail_open) {
            _set_rail(false);
            _rail_auto_collapsed = true;
        }
    } else if (_rail_auto_collapsed && !_rail_open && _rail_fits_open()) {
        _set_rail(true);
        _rail_auto_collapsed = false;
    }
}

// Works out the room for the table from the window and fixed widths instead of asking the table,
// whose size may not be settled yet. Closing the rail adds RAIL_WIDTH - RAIL_COLLAPSED_W, which
// can be enough to switch to the wide layout.
bool ScanPage::_show_wide() {
    const int rail = _rail_open ? RAIL_WIDTH : RAIL_COLLAPSED_W;
    return window()->width() - SIDEBAR_W - rail - AVAIL_CHROME >= WIDE_MIN_AVAIL;
}

void ScanPage::_apply_responsive_columns() {
    const bool wide = _show_wide();
    // Only a switch between the two layouts needs work here; a plain change of width is dealt with
    // by eventFilter.
    if (wide == _wide) return;
    _wide = wide;
    _apply_column_widths(_table);
}

}  // namespace kestrovan::ui
