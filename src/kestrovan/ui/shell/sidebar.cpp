/*
 * Builds the rail beside the page stack and turns its clicks into page keys. The constructor lays
 * out the header, the items and the account slot, fills nav_buttons and ends by checking "scan". A
 * click on a page item goes through _navigate, which settles the highlight in set_active before it
 * calls on_navigate; the switcher's rows and its Manage button close the popup and then take the
 * same path. The rail keeps no separate field for the active page: the buttons' checked state is
 * the record, which active() reads back and NavButton colours itself from. The callback, store and
 * bus may be absent and are tested before use.
 */
#include "kestrovan/ui/shell/sidebar.h"

#include <algorithm>
#include <cmath>

#include <QColor>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "kestrovan/i18n.h"
#include "kestrovan/slot_guard.h"
#include "kestrovan/ui/dialogs/about_dialog.h"
#include "kestrovan/ui/shared/first_reads.h"
#include "kestrovan/ui/shared/icons.h"
#include "kestrovan/ui/shared/theme.h"

namespace kestrovan::ui {
namespace {

constexpr int NAV_ICON = 16;
constexpr int NAV_RADIUS = 9;
// A fractional width works because paintEvent fills a QRectF with antialiasing on.
constexpr double ACCENT_WIDTH = 2.5;
constexpr int NAV_HEIGHT = 40;
constexpr int AVATAR_DIAMETER = 28;
// Shared by the site rows and the Manage button, so the popup's entries line up.
constexpr int SWITCHER_ROW_HEIGHT = 30;
// Where the switcher hangs: below the header, inset from the leading edge.
constexpr int SWITCHER_TOP = 54;
constexpr int SWITCHER_INSET = 10;
// The edition and the fallback site, the same in every language.
const QString ACCOUNT_NAME = QStringLiteral("Kestrovan Free");
const QString DEFAULT_SITE = QStringLiteral("Default site");
// Marked for translation, translated when the rail is built.
constexpr const char* ACCOUNT_SUB = QT_TRANSLATE_NOOP("kestrovan", "Local · no account needed");
constexpr const char* NAV_SCAN = QT_TRANSLATE_NOOP("kestrovan", "Scan");
constexpr const char* NAV_SITES = QT_TRANSLATE_NOOP("kestrovan", "Sites");
constexpr const char* NAV_TOOLKIT = QT_TRANSLATE_NOOP("kestrovan", "Toolkit");
constexpr const char* NAV_SETTINGS = QT_TRANSLATE_NOOP("kestrovan", "Settings");
constexpr const char* NAV_HELP = QT_TRANSLATE_NOOP("kestrovan", "Help");

// Site names and every other label text are shown as written, never as HTML.
QLabel* plain_label(const QString& text, const QString& object_name) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(object_name);
    return label;
}

}  // namespace

// nearbyint follows the current rounding mode, by default ties to even: 28 gives 14, and 27 gives
// 13.5, which becomes 14.
int _avatar_font_px(int diameter) { return static_cast<int>(std::nearbyint(diameter / 2.0)); }

// Compares the stored text, not parsed times, so the result is newest first only as far as that
// text sorts by time. Sites without a scan sort last but still fill free places: with limit 3, the
// keys "b", none, "c", "a" give "c", "b", "a", while "b", none, "c" keeps all three. Equal keys
// stay in the order the store listed them.
std::vector<storage::Site> _pick_recent_sites(std::vector<storage::Site> sites, int limit) {
    const auto key = [](const storage::Site& site) { return site.last_scanned.value_or(QString()); };
    std::stable_sort(sites.begin(), sites.end(),
                     [&](const storage::Site& a, const storage::Site& b) { return key(a) > key(b); });
    if (sites.size() > static_cast<std::size_t>(std::max(limit, 0))) sites.resize(static_cast<std::size_t>(limit));
    return sites;
}

// ---- NavButton -------------------------------------------------------------

NavButton::NavButton(const QString& icon_name, const QString& label, bool checkable, QWidget* parent)
    : QPushButton(parent), _icon_name(icon_name), _tm(ThemeManager::instance()) {
    setObjectName(QStringLiteral("navItem"));
    setCheckable(checkable);
    // A click on the item leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(NAV_HEIGHT);
    setCursor(Qt::PointingHandCursor);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    _icon = new QLabel;
    _icon->setTextFormat(Qt::PlainText);
    _icon->setFixedSize(NAV_ICON, NAV_ICON);
    // The icon and the label lie on top of the button; letting the mouse through leaves presses
    // and hovering to the button itself.
    _icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    _label = plain_label(label, QStringLiteral("navLabel"));
    _label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(_icon);
    row->addWidget(_label);
    row->addStretch(1);

    // Bound to toggled, not clicked, because set_active changes the state from code as well;
    // setChecked emits it only on a real change. A new button has not toggled yet, hence the
    // direct call that follows.
    connect(this, &QPushButton::toggled, this, [this](bool) { guard_slot("NavButton._retint", [this] { _retint(); }); });
    _retint();
}

// The colour is baked into the pixmap and the label's own style sheet, so nothing follows a state
// change by itself: whatever alters the checked state or _hovered has to call this afterwards.
void NavButton::_retint() {
    const bool strong = isChecked() || _hovered;
    const QString& colour = _tm.token(strong ? QStringLiteral("sb_strong") : QStringLiteral("sb_text"));
    // The glyph keeps its drawn direction in both layouts.
    _icon->setPixmap(icons::pixmap(_icon_name, colour, NAV_ICON));
    _label->setStyleSheet(QStringLiteral("color: ") + colour +
                          QStringLiteral("; font-size: 13px; font-weight: 600; background: transparent;"));
}

void NavButton::enterEvent(QEnterEvent* event) {
    // Set before _retint, which reads it.
    _hovered = true;
    guard_slot("NavButton.enterEvent", [this] { _retint(); });
    QPushButton::enterEvent(event);
}

void NavButton::leaveEvent(QEvent* event) {
    _hovered = false;
    guard_slot("NavButton.leaveEvent", [this] { _retint(); });
    QPushButton::leaveEvent(event);
}

// The base class paints first, so the accent lands on top of the styled background. The rounded
// clip cuts the strip to the item's corners. In a right-to-left layout the strip moves to the
// other edge: on an item 208 px wide it starts at 205.5 and ends at 208.
void NavButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (!isChecked()) return;
    guard_slot("NavButton.paintEvent", [this] {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), NAV_RADIUS, NAV_RADIUS);
        painter.setClipPath(clip);
        const double accent_x = app_is_rtl() ? width() - ACCENT_WIDTH : 0.0;
        painter.fillRect(QRectF(accent_x, 0.0, ACCENT_WIDTH, height()), token_color(QStringLiteral("blue")));
        painter.end();
    });
}

// ---- AccountAvatar ---------------------------------------------------------

AccountAvatar::AccountAvatar(int diameter, QWidget* parent) : QWidget(parent) {
    // The fixed square keeps the ellipse in paintEvent a circle, and lets the font be sized once
    // here.
    setFixedSize(diameter, diameter);
    _font.setPixelSize(_avatar_font_px(diameter));
    _font.setWeight(QFont::Bold);
}

void AccountAvatar::paintEvent(QPaintEvent*) {
    guard_slot("AccountAvatar.paintEvent", [this] {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(token_color(QStringLiteral("blue")));
        // No pen leaves the disc without an outline. Text is drawn with the pen, so one must be
        // set again before drawText.
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(token_color(QStringLiteral("on_blue")));
        painter.setFont(_font);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("K"));
        painter.end();
    });
}

// ---- SwitcherPopup ---------------------------------------------------------

SwitcherPopup::SwitcherPopup(QWidget* parent) : QFrame(parent, Qt::Popup) {
    // Every opening builds a new popup; a closed one goes.
    setAttribute(Qt::WA_DeleteOnClose);
}

// ---- Sidebar ----------------------------------------------------------------

Sidebar::Sidebar(Collaborators c, QWidget* parent)
    : QFrame(parent),
      _on_navigate(std::move(c.on_navigate)),
      _site_store(std::move(c.site_store)),
      _site_bus(c.site_bus),
      _tm(ThemeManager::instance()) {
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(SIDEBAR_WIDTH);

    // The widgets below are made without a parent; adding them to a layout installed on a widget
    // hands them to that widget, which then deletes them.
    auto* rail = new QVBoxLayout(this);
    rail->setContentsMargins(12, 16, 12, 16);
    rail->setSpacing(6);
    rail->addWidget(_build_logo());
    rail->addWidget(_divider());

    auto* top = new QWidget;
    auto* top_col = new QVBoxLayout(top);
    top_col->setContentsMargins(0, 6, 0, 0);
    top_col->setSpacing(3);
    top_col->addWidget(_make_nav(QStringLiteral("scan"), QStringLiteral("scan"), NAV_SCAN));
    top_col->addWidget(_make_nav(QStringLiteral("sites"), QStringLiteral("sites"), NAV_SITES));
    top_col->addWidget(_make_nav(QStringLiteral("toolkit"), QStringLiteral("toolkit"), NAV_TOOLKIT));
    rail->addWidget(top);
    // Takes the spare height, which keeps Settings, Help and the account slot at the bottom.
    rail->addStretch(1);
    rail->addWidget(_divider());

    auto* bottom = new QWidget;
    auto* bottom_col = new QVBoxLayout(bottom);
    bottom_col->setContentsMargins(0, 0, 0, 0);
    bottom_col->setSpacing(3);
    bottom_col->addWidget(_make_nav(QStringLiteral("settings"), QStringLiteral("settings"), NAV_SETTINGS));
    bottom_col->addWidget(_make_help());
    rail->addWidget(bottom);
    rail->addWidget(_build_account_slot());

    // Must come after the items are made: set_active passes over keys missing from nav_buttons, so
    // an earlier call would check nothing. It does not call on_navigate, so building the rail
    // moves no page.
    set_active(QStringLiteral("scan"));
}

QWidget* Sidebar::_build_logo() {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(9);

    _logo_chip = new QLabel;
    _logo_chip->setTextFormat(Qt::PlainText);
    _logo_chip->setObjectName(QStringLiteral("logoChip"));
    _logo_chip->setFixedSize(30, 30);
    _set_logo(_logo_chip, _logo_pixmap(LOGO_PX));
    row->addWidget(_logo_chip);
    row->addWidget(plain_label(QStringLiteral("Kestrovan"), QStringLiteral("sidebarWordmark")));
    row->addStretch(1);

    _chevron = new QPushButton;
    _chevron->setObjectName(QStringLiteral("headerChevron"));
    _chevron->setFixedSize(22, 22);
    _chevron->setFocusPolicy(Qt::NoFocus);
    _chevron->setCursor(Qt::PointingHandCursor);
    _chevron->setIcon(icons::icon(QStringLiteral("chevron_down"), _tm.token(QStringLiteral("sb_text")), 14));
    _chevron->setIconSize(QSize(14, 14));
    connect(_chevron, &QPushButton::clicked, this,
            [this] { guard_slot("Sidebar._on_header_menu", [this] { _on_header_menu(); }); });
    row->addWidget(_chevron);
    return header;
}

NavButton* Sidebar::_make_nav(const QString& key, const QString& icon_name, const char* label) {
    auto* button = new NavButton(icon_name, t(label), true);
    // Qt flips a checkable button before it emits clicked, so a click on the current item has just
    // unchecked it; _navigate checks it again through set_active. The key is captured by value
    // because the parameter is a reference that may be gone by the time of the click.
    connect(button, &QPushButton::clicked, this,
            [this, key] { guard_slot("Sidebar._navigate", [&] { _navigate(key); }); });
    nav_buttons[key] = button;
    return button;
}

NavButton* Sidebar::_make_help() {
    // Not checkable, so opening Help leaves the highlight on the current page.
    auto* button = new NavButton(QStringLiteral("help"), t(NAV_HELP), false);
    connect(button, &QPushButton::clicked, this, [this] { guard_slot("Sidebar._on_help", [this] { _on_help(); }); });
    nav_buttons[QStringLiteral("help")] = button;
    return button;
}

QFrame* Sidebar::_divider() {
    auto* line = new QFrame;
    line->setObjectName(QStringLiteral("sidebarDivider"));
    line->setFixedHeight(1);
    return line;
}

QFrame* Sidebar::_build_account_slot() {
    auto* slot = new QFrame;
    slot->setObjectName(QStringLiteral("accountSlot"));
    auto* row = new QHBoxLayout(slot);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(9);
    auto* avatar = new AccountAvatar(AVATAR_DIAMETER);
    avatar->setObjectName(QStringLiteral("accountAvatar"));
    row->addWidget(avatar);

    auto* text = new QWidget;
    auto* col = new QVBoxLayout(text);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    for (QLabel* line : {plain_label(ACCOUNT_NAME, QStringLiteral("accountName")),
                         plain_label(t(ACCOUNT_SUB), QStringLiteral("accountSub"))}) {
        line->setAlignment(Qt::AlignVCenter | leading_align());
        col->addWidget(line);
    }
    // The stretch gives the text all the width the avatar leaves.
    row->addWidget(text, 1);
    return slot;
}

// The buttons are not auto-exclusive; this loop is what keeps at most one checked. It runs in rail
// order, so going from "settings" to "scan" checks the new item before it unchecks the old one,
// and a slot on toggled can briefly see both.
void Sidebar::set_active(const QString& key) {
    for (const char* nav_key : NAV_KEYS) {
        const auto it = nav_buttons.find(QString::fromLatin1(nav_key));
        if (it != nav_buttons.end()) it->second->setChecked(key == QLatin1String(nav_key));
    }
}

QString Sidebar::active() const {
    for (const char* nav_key : NAV_KEYS) {
        const auto it = nav_buttons.find(QString::fromLatin1(nav_key));
        if (it != nav_buttons.end() && it->second->isChecked()) return it->first;
    }
    return {};
}

// The callback also runs for a click on the page already shown, so it must accept a repeated key.
void Sidebar::_navigate(const QString& key) {
    set_active(key);
    if (_on_navigate) _on_navigate(key);
}

void Sidebar::_on_help() {
    // The search covers the whole window and the new card becomes its child, so a card opened from
    // elsewhere in the window is found too.
    QWidget* host = window();
    // A closed card may wait for its deletion: only a visible one counts.
    for (AboutDialog* card : host->findChildren<AboutDialog*>()) {
        if (card->isVisible()) {
            card->raise();
            card->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    (new AboutDialog(host))->show_centered();
}

// ---- Site switcher ----------------------------------------------------------

std::vector<storage::Site> Sidebar::_recent_sites() {
    // Without a store the list is empty, and the popup then shows its fallback row.
    if (!_site_store) return {};
    return _pick_recent_sites(_site_store->list_sites());
}

SwitcherPopup* Sidebar::build_switcher_popup() {
    // Read first: a failing store leaves nothing behind.
    const std::vector<storage::Site> sites = _recent_sites();

    // The rail is the parent, so a popup that is built but never shown lives until the rail is
    // destroyed.
    auto* popup = new SwitcherPopup(this);
    popup->setObjectName(QStringLiteral("siteSwitcherPopup"));
    // A popup is a window of its own, and windows do not inherit the parent's font by default.
    popup->setFont(font());
    // 232 - 20 = 212 px, which leaves SWITCHER_INSET, 10 px, free on either side of the rail.
    popup->setFixedWidth(SIDEBAR_WIDTH - 20);
    auto* col = new QVBoxLayout(popup);
    col->setContentsMargins(6, 6, 6, 6);
    col->setSpacing(2);

    for (const storage::Site& site : sites) {
        // An absent count shows a dash; a stored 0 is a real count and shows "0".
        const QString count = site.last_device_count ? QString::number(*site.last_device_count) : QStringLiteral("—");
        col->addWidget(_switcher_row(popup, site.name, count, site.id));
    }
    // The fallback row carries no id, so choosing it opens the scan page without changing the
    // current site.
    if (sites.empty()) col->addWidget(_switcher_row(popup, DEFAULT_SITE, QStringLiteral("—"), std::nullopt));

    auto* divider = new QFrame;
    divider->setObjectName(QStringLiteral("switcherDivider"));
    divider->setFixedHeight(1);
    col->addWidget(divider);

    auto* manage = new QPushButton(t(MANAGE_SITES));
    manage->setObjectName(QStringLiteral("switcherManage"));
    manage->setFixedHeight(SWITCHER_ROW_HEIGHT);
    manage->setFocusPolicy(Qt::NoFocus);
    manage->setCursor(Qt::PointingHandCursor);
    connect(manage, &QPushButton::clicked, this,
            [this, popup] { guard_slot("Sidebar._switcher_manage", [&] { _switcher_manage(popup); }); });
    col->addWidget(manage);
    popup->manage_button = manage;
    return popup;
}

QPushButton* Sidebar::_switcher_row(SwitcherPopup* popup, const QString& name, const QString& count,
                                    std::optional<qint64> site_id) {
    auto* row = new QPushButton;
    row->setObjectName(QStringLiteral("switcherRow"));
    row->setFixedHeight(SWITCHER_ROW_HEIGHT);
    row->setFocusPolicy(Qt::NoFocus);
    row->setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(8);
    layout->addWidget(plain_label(name, QStringLiteral("switcherRowName")));
    layout->addStretch(1);
    layout->addWidget(plain_label(count, QStringLiteral("switcherRowCount")));
    // The raw popup pointer holds for as long as the row can be clicked: the row becomes the
    // popup's child and its connection ends with it.
    connect(row, &QPushButton::clicked, this, [this, popup, site_id] {
        guard_slot("Sidebar._switcher_select", [&] { _switcher_select(popup, site_id); });
    });
    popup->site_rows.emplace_back(site_id, row);
    return row;
}

void Sidebar::_on_header_menu() {
    // Sites that cannot be read open no popup; the user is told why.
    SwitcherPopup* popup = nullptr;
    FirstReads reads("kestrovan.ui.sidebar", t(SWITCHER_SITES_UNREADABLE));
    // After a failed read popup is still null, so this branch has to return before the lines that
    // use it.
    if (!reads.run("the sites", [&] { popup = build_switcher_popup(); })) {
        reads.tell(this);
        return;
    }
    // Size first: the right-to-left origin is worked out from the popup's final width.
    popup->adjustSize();
    popup->move(_switcher_origin(popup->width()));
    popup->show();
}

// Popups are placed in screen coordinates, hence mapToGlobal. With the rail's left edge at screen
// x 100 and a 212 px popup, left to right gives 100 + 10 = 110, and right to left gives 332 - 212
// - 10 = 110. The two agree only while the popup is the rail's width less two insets; another
// width would hang from the right edge.
QPoint Sidebar::_switcher_origin(int popup_width) const {
    if (!app_is_rtl()) return mapToGlobal(QPoint(SWITCHER_INSET, SWITCHER_TOP));
    const QPoint header_right = mapToGlobal(QPoint(width(), SWITCHER_TOP));
    return {header_right.x() - popup_width - SWITCHER_INSET, header_right.y()};
}

// The bus takes precedence and the store is written directly only when there is no bus, so a
// choice is never applied twice from here. The site is set before the scan page is asked for.
void Sidebar::_switcher_select(SwitcherPopup* popup, std::optional<qint64> site_id) {
    if (site_id) {
        if (_site_bus)
            _site_bus->select(site_id);
        else if (_site_store)
            _site_store->set_current(*site_id);
    }
    // Delete-on-close defers the deletion to the event loop, so the popup and the row whose click
    // is still being handled outlive this call.
    popup->close();
    _navigate(QStringLiteral("scan"));
}

// Leaves the current site as it is and only changes the page.
void Sidebar::_switcher_manage(SwitcherPopup* popup) {
    popup->close();
    _navigate(QStringLiteral("sites"));
}

}  // namespace kestrovan::ui
