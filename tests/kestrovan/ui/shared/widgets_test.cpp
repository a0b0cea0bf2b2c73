// The shared input widgets: the line edit's menu, the value label's
// direction and the painted switch.
#include "kestrovan/ui/shared/widgets.h"

#include <memory>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QtTest/QTest>

#include "kestrovan/ui/shared/theme.h"
#include "support/ui/app.h"

namespace kestrovan::ui {
namespace {

using test::ScopedLanguage;

// A menu from a compact description: "-" a separator, "[x]" an action with a
// submenu, anything else a plain action.
std::unique_ptr<QMenu> menu_of(const QStringList& items) {
    // Items are added in list order. An empty list gives an empty menu.
    auto menu = std::make_unique<QMenu>();
    for (const QString& item : items) {
        if (item == QLatin1String("-")) {
            menu->addSeparator();
        } else if (item.startsWith(QLatin1Char('['))) {
            // addMenu() does not take ownership of the submenu, so it is made a child of the menu
            // and is deleted with it. Its title keeps the brackets, as in "[Insert]".
            menu->addMenu(new QMenu(item, menu.get()));
        } else {
            menu->addAction(item);
        }
    }
    return menu;
}

// The reverse of menu_of: separators become "-" again and other actions give their text, so a menu
// can be compared with a plain list. A submenu left behind would show up as its bracketed title
// and fail the comparison.
QStringList described(const QMenu& menu) {
    QStringList out;
    for (const QAction* action : menu.actions()) {
        out << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return out;
}

// Each row builds a menu, strips it in place and compares what is left. In the row with two
// trailing separators, taking away "[Insert]" leaves "-", "-" at the end; both go as well, while
// the "-" between Cut and Paste stays.
TEST(StripUnicodeAction, RemovesSubmenusAndTrailingSeparatorsOnly) {
    struct Case {
        const char* what;
        QStringList before;
        QStringList after;
    };
    const Case cases[] = {
        {"no submenu", {"Undo", "-", "Cut", "Copy"}, {"Undo", "-", "Cut", "Copy"}},
        {"two submenus", {"Undo", "[Insert]", "Copy", "[More]"}, {"Undo", "Copy"}},
        {"two trailing separators", {"Cut", "-", "Paste", "-", "-", "[Insert]"}, {"Cut", "-", "Paste"}},
        {"inner separator kept", {"Copy", "-", "Select All", "-", "[Insert]"}, {"Copy", "-", "Select All"}},
        {"empty", {}, {}},
        {"only separators", {"-", "-"}, {}},
    };
    for (const Case& c : cases) {
        const auto menu = menu_of(c.before);
        strip_unicode_action(menu.get());
        EXPECT_EQ(described(*menu), c.after) << c.what;
    }
}

// Opens `widget`'s context menu by a real event; a zero-delay timer reads the
// popup's direction and whether it holds a submenu, then closes it.
struct MenuSeen {
    // Stays false when no popup menu is active as the timer fires. The other two fields then hold
    // only their defaults, so callers check this one first.
    bool shown = false;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    bool has_submenu = false;
};

// Works for menus that block and for menus that do not. A blocking menu runs its own event loop
// inside sendEvent(), where the timer fires and closes it; otherwise the timer fires in
// processEvents() below.
MenuSeen open_context_menu(QWidget& widget) {
    MenuSeen seen;
    // Must be queued before the event is sent: a blocking menu would otherwise stay open with
    // nothing to close it. The lambda writes to a local by reference, so it has to run before this
    // function returns.
    QTimer::singleShot(0, &widget, [&seen] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            return;
        }
        seen.shown = true;
        seen.direction = menu->layoutDirection();
        for (const QAction* action : menu->actions()) {
            // One action with a submenu is enough; later plain actions do not reset the result.
            seen.has_submenu = seen.has_submenu || action->menu() != nullptr;
        }
        menu->close();
    });
    // The same point is given in widget and in screen coordinates, as a real mouse event would
    // carry it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), widget.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&widget, &event);
    // A label's menu pops up without blocking: let the timer run.
    QCoreApplication::processEvents();
    return seen;
}

// Checks the menu twice for each language, first as built directly and then as popped up by an
// event. In Arabic the field is left to right and the menu right to left, so the direction cannot
// simply be inherited from the field.
TEST(AppLineEdit, MenuFollowsTheInterfaceDirection) {
    for (const auto& [language, direction] :
         {std::pair{"en", Qt::LeftToRight}, std::pair{"ar", Qt::RightToLeft}, std::pair{"fr", Qt::LeftToRight}}) {
        ScopedLanguage scope(QString::fromLatin1(language));
        AppLineEdit edit(QStringLiteral("192.168.1.20"));
        // A technical field fixed to left to right still gets the interface's menu.
        edit.setLayoutDirection(Qt::LeftToRight);
        edit.show();

        // The caller owns the built menu. Being declared after the edit, it is destroyed before
        // it.
        const std::unique_ptr<QMenu> built(edit.build_context_menu());
        EXPECT_EQ(built->layoutDirection(), direction) << language;
        EXPECT_FALSE(built->actions().isEmpty()) << language;
        EXPECT_FALSE(built->actions().last()->isSeparator()) << language;

        const MenuSeen seen = open_context_menu(edit);
        // Without a popup the direction and submenu values mean nothing, so the test stops here.
        ASSERT_TRUE(seen.shown) << language;
        EXPECT_EQ(seen.direction, direction) << language;
        EXPECT_FALSE(seen.has_submenu) << language;
    }
}

// Uses Arabic so that left to right has to come from the label and not from the interface.
TEST(LtrValueLabel, IsLeftToRightPlainText) {
    ScopedLanguage scope(QStringLiteral("ar"));
    LtrValueLabel label(QStringLiteral("<b>x</b>"));
    EXPECT_EQ(label.layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    // Read as rich text, the tags would vanish and only a bold "x" would need room. A hint at
    // least as wide as the whole string shows that the tags count as ordinary characters.
    EXPECT_GE(label.sizeHint().width(), label.fontMetrics().horizontalAdvance(QStringLiteral("<b>x</b>")));
    EXPECT_EQ(LtrValueLabel().text(), QString());
}

// The holder takes the interface's direction while the label inside it keeps its own. Opening the
// menu must leave the label's direction and alignment as they were.
TEST(LtrValueLabel, MenuFollowsTheInterfaceAndTheLabelStaysLeftToRight) {
    struct Case {
        const char* language;
        // AlignAbsolute keeps Qt from swapping left and right in a right to left layout, so the
        // second row asks for the true right side even in Arabic.
        Qt::Alignment alignment;
        Qt::LayoutDirection menu_direction;
    };
    const Case cases[] = {
        {"ar", Qt::AlignLeft | Qt::AlignVCenter, Qt::RightToLeft},
        {"ar", Qt::AlignRight | Qt::AlignAbsolute, Qt::RightToLeft},
        {"en", Qt::AlignLeft | Qt::AlignVCenter, Qt::LeftToRight},
    };
    for (const Case& c : cases) {
        ScopedLanguage scope(QString::fromLatin1(c.language));
        QWidget holder;
        LtrValueLabel* label = new LtrValueLabel(QStringLiteral("10.0.0.1"), &holder);
        // Needed for the label to have a menu: build_context_menu() gives null while the text is
        // not selectable, as the next test shows.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setAlignment(c.alignment);
        holder.show();
        const MenuSeen seen = open_context_menu(*label);
        ASSERT_TRUE(seen.shown) << c.language;
        EXPECT_EQ(seen.direction, c.menu_direction) << c.language;
        EXPECT_EQ(label->layoutDirection(), Qt::LeftToRight) << c.language;
        EXPECT_EQ(label->alignment(), c.alignment) << c.language;
        EXPECT_EQ(holder.layoutDirection(), c.menu_direction) << c.language;
    }
}

TEST(LtrValueLabel, MenuCopiesAndSelectsLikeQtsTextMenu) {
    LtrValueLabel label(QStringLiteral("AA:BB:CC:00:11:22"));
    EXPECT_EQ(label.build_context_menu(), nullptr) << "not selectable: no menu of its own";
    label.setTextInteractionFlags(Qt::TextSelectableByMouse);

    const std::unique_ptr<QMenu> before(label.build_context_menu());
    ASSERT_NE(before, nullptr);
    QList<QAction*> actions = before->actions();
    // Separators are dropped from this copy of the list, so that the two remaining actions can be
    // taken by index. The menu itself keeps them and still owns the actions.
    actions.removeIf([](const QAction* a) { return a->isSeparator(); });
    ASSERT_EQ(actions.size(), 2);
    QAction* copy = actions.at(0);
    QAction* all = actions.at(1);
    EXPECT_EQ(copy->text(), QStringLiteral("&Copy"));
    EXPECT_EQ(all->text(), QStringLiteral("Select All"));
    EXPECT_FALSE(copy->isEnabled()) << "nothing selected yet";
    EXPECT_TRUE(all->isEnabled());

    all->trigger();
    EXPECT_EQ(label.selectedText(), label.text());
    // Copy was disabled when the first menu was built with nothing selected. A new menu is built
    // to see the state that follows from the selection.
    const std::unique_ptr<QMenu> after(label.build_context_menu());
    QAction* copy_now = after->actions().first();
    ASSERT_TRUE(copy_now->isEnabled());
    // Emptied first, so that the address can only have come from the Copy action.
    QGuiApplication::clipboard()->clear();
    copy_now->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("AA:BB:CC:00:11:22"));
}

// Both checks are needed. If no Arabic translation were loaded, translate() would return "&Copy"
// itself and the second check would pass on untranslated text; the first one rules that out.
TEST(LtrValueLabel, MenuTextsComeFromQtsCatalogue) {
    ScopedLanguage scope(QStringLiteral("ar"));
    LtrValueLabel label(QStringLiteral("10.0.0.1"));
    label.setTextInteractionFlags(Qt::TextSelectableByMouse);
    const std::unique_ptr<QMenu> menu(label.build_context_menu());
    EXPECT_NE(menu->actions().first()->text(), QStringLiteral("&Copy"));
    EXPECT_EQ(menu->actions().first()->text(), QCoreApplication::translate("QWidgetTextControl", "&Copy"));
}

// A fixed pixel format makes whole images comparable and gives opaque pixels, which match the
// opaque values of QColor::rgb().
QImage painted(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The knob centres mirror each other on the 36 pixel wide switch: 10 from the left edge, or 26,
// which is 10 from the right. On means right in English and left in Arabic, so checked in "ar"
// expects the knob at 10 and the track colour at 26.
TEST(ToggleSwitch, KnobSitsOnTheSideOfItsState) {
    const QRgb knob = token_color(QStringLiteral("card")).rgb();
    const QRgb on_track = token_color(QStringLiteral("blue")).rgb();
    const QRgb off_track = token_color(QStringLiteral("toggle_off")).rgb();
    struct Case {
        const char* language;
        bool checked;
        int knob_centre_x;
        QRgb track;
    };
    const Case cases[] = {
        {"en", true, 26, on_track},
        {"en", false, 10, off_track},
        {"ar", true, 10, on_track},
        {"ar", false, 26, off_track},
    };
    for (const Case& c : cases) {
        ScopedLanguage scope(QString::fromLatin1(c.language));
        ToggleSwitch toggle(c.checked);
        EXPECT_EQ(toggle.size(), QSize(36, 20));
        EXPECT_EQ(toggle.isChecked(), c.checked);
        const QImage img = painted(toggle);
        const int other_x = c.knob_centre_x == 26 ? 10 : 26;
        EXPECT_EQ(img.pixel(c.knob_centre_x, 10), knob) << c.language << c.checked;
        EXPECT_EQ(img.pixel(other_x, 10), c.track) << c.language << c.checked;
        // A second point near the top edge shows that the track is filled there too, not just
        // along the middle row.
        EXPECT_EQ(img.pixel(other_x, 3), c.track) << c.language << c.checked;
    }
}

// Minimum and maximum size are equal, so a layout cannot stretch or squeeze the switch.
TEST(ToggleSwitch, SetUpAndStateChanges) {
    ToggleSwitch toggle;
    EXPECT_EQ(toggle.objectName(), QStringLiteral("settingsToggle"));
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_TRUE(toggle.isCheckable());
    EXPECT_EQ(toggle.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(toggle.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(toggle.minimumSize(), QSize(36, 20));
    EXPECT_EQ(toggle.maximumSize(), QSize(36, 20));

    const QImage off = painted(toggle);
    toggle.click();
    EXPECT_TRUE(toggle.isChecked());
    const QImage on = painted(toggle);
    // The comparisons below rest on this: if both states looked alike, they would prove nothing.
    EXPECT_NE(on, off);

    // A disabled switch is painted just like an enabled one. setChecked() still works on it, as
    // disabling blocks only user input, so both states can be compared.
    toggle.setEnabled(false);
    EXPECT_EQ(painted(toggle), on);
    toggle.setChecked(false);
    EXPECT_EQ(painted(toggle), off);
}

// The switch sits between two line edits in creation and layout order, so it would be the next
// stop if it took focus by Tab. Both directions are tried, and a click on the switch must leave
// the focus in the edit as well.
TEST(ToggleSwitch, TabSkipsIt) {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* first = new AppLineEdit(&window);
    auto* toggle = new ToggleSwitch(true, &window);
    auto* last = new AppLineEdit(&window);
    layout->addWidget(first);
    layout->addWidget(toggle);
    layout->addWidget(last);
    window.show();
    QApplication::setActiveWindow(&window);
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_EQ(window.focusWidget(), last);
    QTest::keyClick(last, Qt::Key_Backtab);
    EXPECT_EQ(window.focusWidget(), first);
    toggle->click();
    EXPECT_EQ(window.focusWidget(), first);
}

}  // namespace
}  // namespace kestrovan::ui
