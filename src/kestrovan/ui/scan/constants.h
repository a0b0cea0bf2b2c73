// Module constants of the scan page and its device-table classes.
#pragma once

#include <array>

#include <QCoreApplication>
#include <QModelIndex>

namespace kestrovan::ui {

inline constexpr int ROW_HEIGHT = 38;     // px, one device table row
inline constexpr int TABLE_RADIUS = 12;   // px, corner radius of the device table
inline constexpr int PROGRESS_H = 3;      // px, the scan progress line
inline constexpr int MENU_ROW_HEIGHT = 34;  // least height of a popup menu row
inline constexpr int SITE_MENU_MIN_W = 210;
inline constexpr int SCAN_OPT_MIN_W = 248;
inline constexpr int ROW_MENU_MIN_W = 185;
inline constexpr int CARD_WIDTH_SLACK = 14;  // px added to a popup card's measured width

// Group keys in display order, and their display texts (translated where shown).
inline constexpr std::array<const char*, 4> GROUP_ORDER = {"infra", "cams", "auto", "other"};
struct GroupName {
    const char* key;
    const char* name;
};
inline constexpr std::array<GroupName, 4> GROUP_NAMES = {{
    {"infra", QT_TRANSLATE_NOOP("kestrovan", "Infrastructure")},
    {"cams", QT_TRANSLATE_NOOP("kestrovan", "Cameras")},
    {"auto", QT_TRANSLATE_NOOP("kestrovan", "Automation")},
    {"other", QT_TRANSLATE_NOOP("kestrovan", "Other")},
}};

inline constexpr char NO_MATCH[] = QT_TRANSLATE_NOOP("kestrovan", "No matching devices");

// The page's state views, by stack index.
inline constexpr int STATE_TABLE = 0;
inline constexpr int STATE_EMPTY = 1;
inline constexpr int STATE_SCANNING = 2;  // built, never selected
inline constexpr int STATE_NO_NETWORK = 3;
inline constexpr int STATE_CONTENT_MAX_W = 380;  // px, the centred column of a state view

inline constexpr int SHUTDOWN_WAIT_MS = 5000;  // default wait for a running worker on close
inline constexpr char DEV_ENV[] = "KESTROVAN_DEV";
inline constexpr char LOGGER_NAME[] = "kestrovan.ui.scan_page";

// Field Toolkit rail and responsive layout (px); the rail panel's own sizes
// and title are in rail_panel.h, the banner texts in banners.h.
inline constexpr int RAIL_WIDTH = 300;
inline constexpr int RAIL_COLLAPSED_W = 46;
inline constexpr int RAIL_AUTO_COLLAPSE_BELOW = 1726;  // window width; strictly below collapses
inline constexpr int SIDEBAR_W = 232;
inline constexpr int AVAIL_CHROME = 90;
inline constexpr int WIDE_MIN_AVAIL = 920;

// Column widths (px) and their settings key.
inline constexpr int COL_MIN_SECTION = 44;
inline constexpr int FLEX_HOSTNAME_DEFAULT = 200;  // COL_HOSTNAME
inline constexpr int FLEX_LABEL_DEFAULT = 260;     // COL_LABEL
inline constexpr int FLEX_OTHER_DEFAULT = 200;     // any other flexible column
inline constexpr int MISSING_COL_DEFAULT = 100;    // a column missing from a width table
inline constexpr char COLUMN_WIDTHS_SETTING[] = "device_column_widths";

// Toolbar (px).
inline constexpr int CTRL_HEIGHT = 31;
inline constexpr int SEARCH_WIDTH = 250;
inline constexpr int SEARCH_MIN_WIDTH = 140;
inline constexpr int TOOLBAR_LEAST_GAP = 4;  // the gaps close up to this before a button is cut

// Page texts, translated where shown.
inline constexpr char EMPTY_TITLE[] = QT_TRANSLATE_NOOP("kestrovan", "No devices yet");
inline constexpr char EMPTY_HINT[] = QT_TRANSLATE_NOOP(
    "kestrovan", "Connect to the site network and press Scan Site — every device shows up here with a smart label.");
inline constexpr char SCANNING_TITLE[] = QT_TRANSLATE_NOOP("kestrovan", "Scanning…");
inline constexpr char SCANNING_HINT[] = QT_TRANSLATE_NOOP("kestrovan", "Looking for devices on the network…");
inline constexpr char NONET_TITLE[] = QT_TRANSLATE_NOOP("kestrovan", "No network detected");
inline constexpr char NONET_HINT[] = QT_TRANSLATE_NOOP(
    "kestrovan", "No active adapter found. Check the Ethernet cable or Wi-Fi connection, then try again.");
inline constexpr char TRY_AGAIN_LABEL[] = QT_TRANSLATE_NOOP("kestrovan", "Try again");
inline constexpr char NO_ADAPTER_HINT[] = QT_TRANSLATE_NOOP("kestrovan", "Select a network adapter");
inline constexpr char NPCAP_HINT[] = QT_TRANSLATE_NOOP(
    "kestrovan",
    "Npcap not detected — scanned with the ping fallback. Install Npcap (https://npcap.com) for faster, more "
    "complete ARP-based discovery.");
inline constexpr char SCAN_SITE[] = QT_TRANSLATE_NOOP("kestrovan", "Scan Site");
// `STOP` of the ping watch card is another text of the same namespace.
inline constexpr char SCAN_STOP[] = QT_TRANSLATE_NOOP("kestrovan", "Stop");
inline constexpr char SCAN_OPT_TITLE[] = QT_TRANSLATE_NOOP("kestrovan", "Scan options");
inline constexpr char PING_SWEEP[] = QT_TRANSLATE_NOOP("kestrovan", "Ping sweep (always on)");
inline constexpr char PORTS_OPT[] = QT_TRANSLATE_NOOP("kestrovan", "Quick port check");
inline constexpr char ADAPTER_TITLE[] = QT_TRANSLATE_NOOP("kestrovan", "Adapter / subnet");

inline const QModelIndex NO_PARENT{};

}  // namespace kestrovan::ui
