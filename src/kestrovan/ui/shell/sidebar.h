// The navigation rail beside the page stack: the header with the site
// switcher, the page items, Help and the static account slot; and the rail's
// navigation button and account avatar. GUI thread.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QFont>
#include <QFrame>
#include <QPixmap>
#include <QPushButton>
#include <QString>

#include "kestrovan/storage/site_store.h"
#include "kestrovan/ui/shared/site_bus.h"

class QLabel;

namespace kestrovan::ui {

class ThemeManager;

inline constexpr int SIDEBAR_WIDTH = 232;
// The logo is rendered once at this size; the chip scales it down.
inline constexpr int LOGO_PX = 128;
// How many recently scanned sites the switcher lists.
inline constexpr int RECENT_SITES = 3;

inline constexpr const char* MANAGE_SITES = QT_TRANSLATE_NOOP("kestrovan", "Manage Sites");
inline constexpr const char* SWITCHER_SITES_UNREADABLE = QT_TRANSLATE_NOOP("kestrovan", "The sites could not be read.");

// Half the diameter, a half rounded to the even neighbour (25 gives 12).
int _avatar_font_px(int diameter);

// The recent-site rule: stable, descending by `last_scanned` text (absent or
// empty as ""), the first `limit`. Pure.
std::vector<storage::Site> _pick_recent_sites(std::vector<storage::Site> sites, int limit = RECENT_SITES);

// A navigation item: icon and label in a row that follows the reading
// direction, brightened while checked or under the pointer, with a blue
// accent along the leading edge while checked. Background and border come
// from the style sheet ("navItem").
class NavButton final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NavButton)

public:
    NavButton(const QString& icon_name, const QString& label, bool checkable, QWidget* parent = nullptr);

    // Icon and label in sb_strong when checked or hovered, else sb_text.
    void _retint();

    QLabel* icon_label() const { return _icon; }
    QLabel* text_label() const { return _label; }
    bool hovered() const { return _hovered; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString _icon_name;
    ThemeManager& _tm;
    bool _hovered = false;
    QLabel* _icon = nullptr;
    QLabel* _label = nullptr;
};

// The account slot's round badge: a blue disc with a white "K".
class AccountAvatar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountAvatar)

public:
    explicit AccountAvatar(int diameter, QWidget* parent = nullptr);
    const QFont& font_used() const { return _font; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont _font;
};

// The site switcher's popup: a frameless window that closes on a click
// outside it or on Escape, and deletes itself once closed.
class SwitcherPopup final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SwitcherPopup)

public:
    explicit SwitcherPopup(QWidget* parent = nullptr);

    // (site id, row) in display order; no id for the "Default site" row.
    std::vector<std::pair<std::optional<qint64>, QPushButton*>> site_rows;
    QPushButton* manage_button = nullptr;
};

struct SidebarCollaborators {
    std::function<void(const QString&)> on_navigate;
    std::shared_ptr<storage::SiteStore> site_store;
    SiteBus* site_bus = nullptr;
};

class Sidebar final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Sidebar)

public:
    using Collaborators = SidebarCollaborators;
    // The navigable keys in rail order; "help" is registered but never checked.
    static constexpr std::array<const char*, 4> NAV_KEYS{"scan", "sites", "toolkit", "settings"};

    explicit Sidebar(Collaborators collaborators = {}, QWidget* parent = nullptr);

    // Checks the item of `key` and unchecks the other navigable ones; "help"
    // or an unknown key leaves none checked. Never calls on_navigate.
    void set_active(const QString& key);
    // The checked navigable key, or an empty text when none is.
    QString active() const;

    // A page item's click: the highlight first, then on_navigate.
    void _navigate(const QString& key);
    // Raises the first visible about card of the window, else opens one.
    void _on_help();

    // The switcher: a complete popup owned by the rail, not shown.
    SwitcherPopup* build_switcher_popup();
    // Builds, places and shows a popup; none when the store fails.
    void _on_header_menu();
    // The popup's top-left on screen: under the header, inset from the
    // leading edge.
    QPoint _switcher_origin(int popup_width) const;
    std::vector<storage::Site> _recent_sites();
    QPushButton* _switcher_row(SwitcherPopup* popup, const QString& name, const QString& count,
                               std::optional<qint64> site_id);
    void _switcher_select(SwitcherPopup* popup, std::optional<qint64> site_id);
    void _switcher_manage(SwitcherPopup* popup);

    // Key to item: the four navigable keys and "help".
    std::map<QString, NavButton*> nav_buttons;

    QLabel* logo_chip() const { return _logo_chip; }
    QPushButton* header_chevron() const { return _chevron; }

private:
    QWidget* _build_logo();
    NavButton* _make_nav(const QString& key, const QString& icon_name, const char* label);
    NavButton* _make_help();
    QFrame* _divider();
    QFrame* _build_account_slot();

    std::function<void(const QString&)> _on_navigate;
    std::shared_ptr<storage::SiteStore> _site_store;
    SiteBus* _site_bus = nullptr;
    ThemeManager& _tm;
    QLabel* _logo_chip = nullptr;
    QPushButton* _chevron = nullptr;
};

}  // namespace kestrovan::ui
