// Module constants of the scan page and its device-table classes.
#pragma once

#include <array>

#include <QCoreApplication>
#include <QModelIndex>

namespace kestrovan::ui {

inline constexpr int _ROW_HEIGHT = 38;     // px, one device table row
inline constexpr int _TABLE_RADIUS = 12;   // px, corner radius of the device table
inline constexpr int _PROGRESS_H = 3;      // px, the scan progress line
inline constexpr int _MENU_ROW_HEIGHT = 34;  // least height of a popup menu row
inline constexpr int _SITE_MENU_MIN_W = 210;
inline constexpr int _SCAN_OPT_MIN_W = 248;
inline constexpr int _ROW_MENU_MIN_W = 185;
inline constexpr int _CARD_WIDTH_SLACK = 14;  // px added to a popup card's measured width

// Group keys in display order, and their display texts (translated where shown).
inline constexpr std::array<const char*, 4> _GROUP_ORDER = {"infra", "cams", "auto", "other"};
struct GroupName {
    const char* key;
    const char* name;
};
inline constexpr std::array<GroupName, 4> _GROUP_NAMES = {{
    {"infra", QT_TRANSLATE_NOOP("kestrovan", "Infrastructure")},
    {"cams", QT_TRANSLATE_NOOP("kestrovan", "Cameras")},
    {"auto", QT_TRANSLATE_NOOP("kestrovan", "Automation")},
    {"other", QT_TRANSLATE_NOOP("kestrovan", "Other")},
}};

inline constexpr char _NO_MATCH[] = QT_TRANSLATE_NOOP("kestrovan", "No matching devices");

inline const QModelIndex _NO_PARENT{};

}  // namespace kestrovan::ui
