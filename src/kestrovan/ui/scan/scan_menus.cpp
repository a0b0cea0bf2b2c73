/*
 * Makes and fills the scan page's dropdown menus for sites, adapters and scan options. A caller
 * gets an overlay from new_page_menu, hands it to one of the fill functions and then shows it.
 * Site and adapter rows report through the callbacks passed in and leave closing the menu to the
 * caller. The options menu returns its button unconnected and draws no check boxes itself:
 * sync_scan_option_icons does that after filling, and again whenever the choice or the theme
 * changes.
 */
#include "kestrovan/ui/scan/scan_menus.h"

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/scan/constants.h"
#include "kestrovan/ui/scan/menu_overlay.h"
#include "kestrovan/ui/shared/icons.h"
#include "kestrovan/ui/shared/theme.h"

namespace kestrovan::ui {
namespace {

constexpr int MAX_RECENT_SITES = 3;
constexpr int OPTION_ICON = 16;

QLabel* plain_label(const QString& text, const char* object_name) {
    auto* label = new QLabel(text);
    // Keeps a name that contains markup from being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QString::fromLatin1(object_name));
    return label;
}

// A text-less button row: name on the leading side, value (always read left
// to right) on the trailing side.
QPushButton* menu_row(const char* row_name, const char* name_name, const char* value_name, int spacing,
                      const QString& name, const QString& value, bool current) {
    auto* row = new QPushButton;
    // The current row differs by object name, siteMenuRowCurrent instead of siteMenuRow, which
    // lets a style sheet tell them apart.
    row->setObjectName(QString::fromLatin1(row_name) + (current ? QStringLiteral("Current") : QString()));
    // The button has no text and its size hint ignores the inner layout, so the height is set
    // here; MenuOverlay::_fit_card makes up for the width.
    row->setMinimumHeight(MENU_ROW_HEIGHT);
    row->setFocusPolicy(Qt::NoFocus);
    row->setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(spacing);
    layout->addWidget(plain_label(name, name_name));
    layout->addStretch(1);
    QLabel* value_label = plain_label(value, value_name);
    value_label->setLayoutDirection(Qt::LeftToRight);
    layout->addWidget(value_label);
    return row;
}

QPushButton* option_row(const QString& text, const char* object_name) {
    auto* row = new QPushButton(text);
    row->setObjectName(QString::fromLatin1(object_name));
    row->setIconSize(QSize(OPTION_ICON, OPTION_ICON));
    return row;
}

}  // namespace

MenuOverlay* new_page_menu(QWidget* page, const QString& object_name, int min_card_width) {
    // The parent is the window, not the page, so the layer covers the parts around the page as
    // well.
    auto* popup = new MenuOverlay(page->window());
    // close() also deletes the menu, so a pointer kept beyond that must be a guarded one.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(object_name);
    // As a child of the window the menu would otherwise inherit the window's font, not the page's.
    popup->setFont(page->font());
    popup->min_card_width = min_card_width;
    return popup;
}

// Newest first, at most three. Times are compared as text, which matches their order in time only
// for a format such as ISO 8601. A site never scanned counts as an empty string and goes last, and
// equal ones keep the order given. The list is a copy, so the caller's own stays unsorted.
std::vector<storage::Site> recent_sites(std::vector<storage::Site> sites) {
    std::stable_sort(sites.begin(), sites.end(), [](const storage::Site& a, const storage::Site& b) {
        return a.last_scanned.value_or(QString()) > b.last_scanned.value_or(QString());
    });
    if (sites.size() > MAX_RECENT_SITES) sites.resize(MAX_RECENT_SITES);
    return sites;
}

// A missing count shows a dash, while a count of zero shows "0".
QString site_count_text(const std::optional<std::int64_t>& count) {
    return count ? QString::number(*count) : QStringLiteral("\u2014");
}

QPushButton* site_menu_row(const QString& name, const QString& count, bool current) {
    return menu_row("siteMenuRow", "siteMenuName", "siteMenuCount", 8, name, count, current);
}

QPushButton* adapter_menu_row(const QString& name, const QString& cidr, bool current) {
    return menu_row("adapterMenuRow", "adapterMenuName", "adapterMenuCidr", 14, name, cidr, current);
}

// Both callbacks must be set, as the clicks call them unchecked. They are copied into the
// connections because the rows outlive this call, and the connections end with the popup, their
// context object.
void fill_site_menu(MenuOverlay* popup, const std::vector<storage::Site>& recent,
                    const std::optional<std::int64_t>& current_site,
                    const std::function<void(std::int64_t site_id)>& on_select,
                    const std::function<void()>& on_manage) {
    for (const storage::Site& site : recent) {
        QPushButton* row = site_menu_row(site.name, site_count_text(site.last_device_count),
                                         current_site && site.id == *current_site);
        // Copied out because `site` refers into the caller's list, which may be gone by the time
        // of the click.
        const std::int64_t id = site.id;
        QObject::connect(row, &QPushButton::clicked, popup, [on_select, id] { on_select(id); });
        popup->content->addWidget(row);
    }
    if (recent.empty())
        popup->content->addWidget(site_menu_row(QString::fromLatin1(DEFAULT_SITE_NAME), QStringLiteral("\u2014"), true));
    auto* divider = new QFrame;
    divider->setObjectName(QStringLiteral("siteMenuDivider"));
    divider->setFixedHeight(1);
    popup->content->addWidget(divider);
    auto* manage = new QPushButton(t(MANAGE_SITES));
    manage->setObjectName(QStringLiteral("siteMenuManage"));
    manage->setMinimumHeight(MENU_ROW_HEIGHT);
    manage->setFocusPolicy(Qt::NoFocus);
    manage->setCursor(Qt::PointingHandCursor);
    QObject::connect(manage, &QPushButton::clicked, popup, [on_manage] { on_manage(); });
    popup->content->addWidget(manage);
}

void fill_adapter_menu(MenuOverlay* popup, const QList<scan::Adapter>& adapters, const QString& target,
                       const std::function<void(const QString& cidr)>& on_select) {
    popup->content->addWidget(plain_label(t(ADAPTER_TITLE).toUpper(), "adapterMenuTitle"));
    if (adapters.isEmpty()) {
        // With no adapters listed, one row shows the target, marked as current. A click on it
        // reports an empty cidr, not the target shown.
        QPushButton* row = adapter_menu_row(QString::fromLatin1(AUTO_DETECTED), target, true);
        QObject::connect(row, &QPushButton::clicked, popup, [on_select] { on_select(QString()); });
        popup->content->addWidget(row);
        return;
    }
    for (const scan::Adapter& adapter : adapters) {
        // The cidr alone decides, both for the mark and for what a click reports, so two adapters
        // with the same cidr are both shown as current.
        QPushButton* row = adapter_menu_row(adapter.name, adapter.cidr, adapter.cidr == target);
        const QString cidr = adapter.cidr;
        QObject::connect(row, &QPushButton::clicked, popup, [on_select, cidr] { on_select(cidr); });
        popup->content->addWidget(row);
    }
}

QPushButton* fill_scan_options_menu(MenuOverlay* popup) {
    popup->content->setContentsMargins(10, 10, 10, 10);
    popup->content->addWidget(plain_label(t(SCAN_OPT_TITLE).toUpper(), "scanOptTitle"));
    QPushButton* locked = option_row(t(PING_SWEEP), "scanOptLocked");
    // Shown for information: a disabled button emits no clicks, so nothing is connected to it.
    locked->setEnabled(false);
    popup->content->addWidget(locked);
    QPushButton* ports = option_row(t(PORTS_OPT), "scanOptRow");
    ports->setCursor(Qt::PointingHandCursor);
    ports->setFocusPolicy(Qt::NoFocus);
    popup->content->addWidget(ports);
    // Remembered on the overlay so that sync_scan_option_icons can find the button again; the
    // guarded pointer turns null if the button is deleted.
    popup->port_option = ports;
    return ports;
}

// Does nothing for a null popup or one without a port option, such as a site menu. The colours are
// read from the theme on each call, so icons already set do not follow a theme change by
// themselves.
void sync_scan_option_icons(MenuOverlay* popup, bool quick_ports) {
    const ThemeManager& theme = ThemeManager::instance();
    if (!popup || !popup->port_option) return;
    const auto tok = [&theme](const char* name) { return theme.token(QString::fromLatin1(name)); };
    const QIcon locked(icons::checkbox_pixmap(tok("border"), tok("border"), tok("muted")));
    // The locked row has no pointer on the overlay, so it is found by its object name.
    for (QPushButton* button : popup->findChildren<QPushButton*>(QStringLiteral("scanOptLocked")))
        button->setIcon(locked);
    popup->port_option->setIcon(quick_ports
                                    ? QIcon(icons::checkbox_pixmap(tok("blue"), tok("blue"), tok("on_blue")))
                                    : QIcon(icons::checkbox_pixmap(std::nullopt, tok("border_strong"), std::nullopt)));
}

// Starts with the object itself and climbs its parents. A row in a filled menu gets there in two
// steps, from row to card to overlay; a row not yet added to a menu gives null.
MenuOverlay* enclosing_menu(QObject* object) {
    for (; object; object = object->parent())
        if (auto* menu = qobject_cast<MenuOverlay*>(object)) return menu;
    return nullptr;
}

}  // namespace kestrovan::ui
