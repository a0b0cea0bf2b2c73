// The scan toolbar's three dropdowns, built on a MenuOverlay: the site menu,
// the adapter / subnet menu and the scan options menu. The builders fill a
// fresh overlay and report picks through callbacks; the page owns the state.
// Every name shown (site names from the user, adapter names from the system)
// is plain text.
//
// Threads: GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QList>
#include <QString>

#include "kestrovan/scan/adapters.h"
#include "kestrovan/storage/site_store.h"

class QObject;
class QPushButton;
class QWidget;

namespace kestrovan::ui {

class MenuOverlay;

inline constexpr char MANAGE_SITES[] = QT_TRANSLATE_NOOP("kestrovan", "Manage Sites");
// Not translated: the implicit site and the adapter fallback row.
inline constexpr char DEFAULT_SITE_NAME[] = "Default site";
inline constexpr char AUTO_DETECTED[] = "Auto-detected";

// A new, hidden, delete-on-close overlay on `page`'s window with the page's
// font, `object_name` and `min_card_width`.
MenuOverlay* new_page_menu(QWidget* page, const QString& object_name, int min_card_width);

// The three most recently scanned sites, newest first; never-scanned ones
// after them in the given (creation) order.
std::vector<storage::Site> recent_sites(std::vector<storage::Site> sites);

// A site's device count as the menu shows it: decimal, or "—" when absent.
QString site_count_text(const std::optional<std::int64_t>& count);

QPushButton* site_menu_row(const QString& name, const QString& count, bool current);
QPushButton* adapter_menu_row(const QString& name, const QString& cidr, bool current);

// Rows of `recent` (current one marked), or the inert "Default site" row when
// empty; then the divider and "Manage Sites".
void fill_site_menu(MenuOverlay* popup, const std::vector<storage::Site>& recent,
                    const std::optional<std::int64_t>& current_site,
                    const std::function<void(std::int64_t site_id)>& on_select,
                    const std::function<void()>& on_manage);

// The title, then one row per adapter (marked when its CIDR is `target` as
// text), or the single "Auto-detected" row (picks "") when there is none.
void fill_adapter_menu(MenuOverlay* popup, const QList<scan::Adapter>& adapters, const QString& target,
                       const std::function<void(const QString& cidr)>& on_select);

// The title, the locked ping-sweep row and the quick-port-check row, which it
// keeps in `popup->port_option` and answers (the caller connects its clicks).
QPushButton* fill_scan_options_menu(MenuOverlay* popup);

// Paints the option boxes from `quick_ports`; an overlay without a
// port_option is left as it is.
void sync_scan_option_icons(MenuOverlay* popup, bool quick_ports);

// The overlay among `object` and its parents, or null.
MenuOverlay* enclosing_menu(QObject* object);

}  // namespace kestrovan::ui
