// The open Field Toolkit panel: its parts, the cards it holds, the mirrored
// margins and the scrollbar's "scrollable" property.
#include <memory>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "../toolkit/fake_probes.h"
#include "kestrovan/ui/scan/rail_panel.h"
#include "kestrovan/ui/toolkit/ip_check_card.h"
#include "kestrovan/ui/toolkit/network_info_card.h"
#include "kestrovan/ui/toolkit/ping_watch_card.h"
#include "kestrovan/ui/toolkit/reachability_card.h"
#include "kestrovan/ui/toolkit/subnet_calc_card.h"
#include "support/ui/app.h"

namespace kestrovan::ui {
namespace {

// Counts the polishes of one widget.
class CountingStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // Counts before forwarding, so the wrapped style still does its normal work on each widget.
    // This override hides the other polish overloads of the base class, which is why the
    // using-declaration follows it.
    void polish(QWidget* w) override {
        if (w == watched) ++polishes;
        QProxyStyle::polish(w);
    }
    using QProxyStyle::polish;
    // Compared by address only and not owned. While it is null no widget matches and the count
    // stays put.
    QWidget* watched = nullptr;
    // Installing a style or showing a widget can polish it too, so the tests set this back to 0
    // just before the step they measure.
    int polishes = 0;
};

// The callbacks built in make_rail keep the address of this struct, so it lives on the heap and
// must not be copied or moved to another place.
struct Rail {
    RailPanelParts parts{};
    RailCards cards{};
    // Deletes the panel along with the Rail. The raw pointers in parts and cards lead into that
    // widget tree, so they must not be used once the Rail is gone.
    std::unique_ptr<QWidget> owner;
    QStringList asked;  // subnets the calculator asked about
};

// Builds the panel with all its cards on fixed inputs. With the default null bus the cards get no
// shared bus, which is enough for tests that only look at layout and the scrollbar.
std::unique_ptr<Rail> make_rail(ReachabilityBus* bus = nullptr) {
    auto rail = std::make_unique<Rail>();
    // The callbacks capture this plain pointer instead of the local unique_ptr. Returning the
    // unique_ptr moves only the handle, so the address they hold stays good after make_rail ends.
    Rail* r = rail.get();
    r->parts = _make_rail_panel([r, bus](QVBoxLayout* layout) {
        // The two callbacks passed here take the place of the page: one records each subnet it is
        // asked about, the other reports a fixed status for whatever address it gets.
        r->cards = _make_rail_cards(
            layout, bus, QStringLiteral("10.1.2.0/24"),
            [r](const QString& cidr) {
                r->asked << cidr;
                // This is an optional without a value, which differs from a set with no addresses
                // in it.
                return std::optional<QSet<QString>>{};
            },
            [](const QString& ip) { return IpStatus{true, true, ip}; });
    });
    r->owner.reset(r->parts.panel);
    return rail;
}

TEST(RailPanel, PartsAndCardsInOrderWithoutAPingWatch) {
    auto probes = std::make_shared<test::FakeProbes>();
    // Set before the rail is built and, being declared earlier, removed after the rail is
    // destroyed. The bus below also outlives the card that points to it, because locals go in
    // reverse order.
    test::ProbesGuard guard(probes);
    ReachabilityBus bus;
    auto rail = make_rail(&bus);
    QWidget* panel = rail->parts.panel;
    EXPECT_EQ(panel->objectName(), "toolkitPanel");
    EXPECT_EQ(panel->layout()->contentsMargins(), QMargins(0, 14, 0, 18));
    EXPECT_EQ(panel->layout()->spacing(), 12);
    EXPECT_EQ(panel->findChild<QLabel*>("toolkitTitle")->text(), "FIELD TOOLKIT");
    QPushButton* collapse = rail->parts.collapse;
    EXPECT_EQ(collapse->objectName(), "railCollapseBtn");
    EXPECT_EQ(collapse->text(), QStringLiteral("\u00bb"));
    EXPECT_EQ(collapse->size(), QSize(26, 26));
    EXPECT_EQ(collapse->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(collapse->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(rail->parts.scroll->objectName(), "toolkitScroll");
    EXPECT_EQ(rail->parts.scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(rail->parts.scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(rail->parts.scroll->widget()->objectName(), "toolkitBody");
    EXPECT_EQ(rail->parts.body->contentsMargins(), QMargins(14, 0, 12, 0));

    QVBoxLayout* body = rail->parts.body;
    // Must stop the test on a mismatch: itemAt gives null past the end and the lines below
    // dereference it.
    ASSERT_EQ(body->count(), 5);  // four cards and the stretch
    EXPECT_EQ(body->itemAt(0)->widget(), rail->cards.reach);
    EXPECT_EQ(body->itemAt(1)->widget(), rail->cards.netinfo);
    EXPECT_EQ(body->itemAt(2)->widget(), rail->cards.calc);
    EXPECT_EQ(body->itemAt(3)->widget(), rail->cards.ipcheck);
    EXPECT_NE(body->itemAt(4)->spacerItem(), nullptr);
    EXPECT_EQ(panel->findChild<PingWatchCard*>(), nullptr);
    EXPECT_EQ(rail->cards.reach->bus(), &bus);
    EXPECT_TRUE(rail->cards.reach->is_open());
    EXPECT_TRUE(rail->cards.netinfo->is_open());
    EXPECT_FALSE(rail->cards.calc->is_open());
    EXPECT_TRUE(rail->cards.ipcheck->is_open());
    // The calculator starts on the given subnet and asks the page's finder.
    EXPECT_EQ(rail->cards.calc->input()->text(), "10.1.2.0/24");
    // The test has not touched the calculator yet, so this one question was asked while the cards
    // were being built.
    EXPECT_EQ(rail->asked, QStringList{"10.1.2.0/24"});
    // The IP check answers from the page's status: known taken, no probe.
    rail->cards.ipcheck->input()->setText(QStringLiteral("10.1.2.3"));
    // The status callback answers at once, so the result can be read on the next lines without
    // running the event loop.
    rail->cards.ipcheck->_check();
    EXPECT_FALSE(rail->cards.ipcheck->is_running());
    EXPECT_TRUE(rail->cards.ipcheck->result_label()->text().contains(QStringLiteral("10.1.2.3")));
    EXPECT_EQ(probes->count(QStringLiteral("ping")), 0);
}

TEST(RailPanel, UnderRtlTheArrowAndTheBodyMarginsAreMirrored) {
    auto probes = std::make_shared<test::FakeProbes>();
    test::ProbesGuard guard(probes);
    // The language has to change before make_rail, because the arrow and the margins are read
    // right after building.
    kestrovan::test::ScopedLanguage arabic(QStringLiteral("ar"));
    auto rail = make_rail();
    EXPECT_EQ(rail->parts.collapse->text(), QStringLiteral("\u00ab"));
    EXPECT_EQ(rail->parts.body->contentsMargins(), QMargins(12, 0, 14, 0));
    // Geometry: the scrollbar sits on the left, the cards keep 12 px from it and 14 px from the edge.
    QWidget* panel = rail->parts.panel;
    // Layouts settle only once the window is sized and shown, so the positions below mean nothing
    // before the exposed wait.
    panel->resize(300, 900);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    QScrollBar* vsb = rail->parts.scroll->verticalScrollBar();
    QWidget* body_widget = rail->parts.scroll->widget();
    const QRect card = rail->cards.reach->geometry();
    EXPECT_LT(vsb->mapTo(panel, QPoint(0, 0)).x(), 20);
    EXPECT_EQ(card.left(), 12);
    // QRect::right() is left + width - 1, hence the extra 1. With a body 280 wide and a card from
    // 12 that is 254 wide, right() is 265 and 280 - 265 - 1 = 14.
    EXPECT_EQ(body_widget->width() - card.right() - 1, 14);
}

TEST(RailPanel, ScrollablePropertyIsSetAtFirstSyncAndRepolishedOnlyOnChange) {
    auto probes = std::make_shared<test::FakeProbes>();
    test::ProbesGuard guard(probes);
    auto rail = make_rail();
    QScrollBar* vsb = rail->parts.scroll->verticalScrollBar();
    ASSERT_TRUE(vsb->property("scrollable").isValid());  // synchronised while built
    {
        // The first synchronisation sets false too: unset is not taken as false.
        QScrollBar bare(Qt::Vertical);
        // A new QScrollBar ranges from 0 to 99, so the range is emptied to get a bar with nothing
        // to scroll.
        bare.setRange(0, 0);
        // Built from the style's name, the proxy makes its own base style. Handing it the
        // application's style object would make the proxy its owner.
        CountingStyle counting(QApplication::style()->name());
        counting.watched = &bare;
        bare.setStyle(&counting);
        counting.polishes = 0;
        _sync_rail_scrollbar_of(&bare);
        EXPECT_TRUE(bare.property("scrollable").isValid());
        EXPECT_FALSE(bare.property("scrollable").toBool());
        // The value is false, yet one polish is due, because the property went from unset to set.
        EXPECT_EQ(counting.polishes, 1);
        _sync_rail_scrollbar_of(&bare);
        EXPECT_EQ(counting.polishes, 1);
        // The style is destroyed before the bar and setStyle takes no ownership, so the bar lets
        // go of it first.
        bare.setStyle(nullptr);
    }

    CountingStyle style(QApplication::style()->name());
    style.watched = vsb;
    vsb->setStyle(&style);
    // A scope guard, not an owner: its deleter only takes the style off the bar. Declared after
    // style, it runs before style is destroyed, even when an ASSERT leaves the test early.
    const std::unique_ptr<QScrollBar, void (*)(QScrollBar*)> restore(vsb, [](QScrollBar* b) { b->setStyle(nullptr); });

    QWidget* panel = rail->parts.panel;
    rail->cards.calc->set_open(false);
    // Tall enough that every card fits, so the property starts out false.
    panel->resize(300, 2000);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    QApplication::processEvents();
    EXPECT_FALSE(vsb->property("scrollable").toBool());
    style.polishes = 0;
    // Just tall enough for the cards as they are, then the calculator opens.
    const int fitting = panel->height() - rail->parts.scroll->viewport()->height() +
                        rail->parts.scroll->widget()->sizeHint().height() + 2;
    panel->resize(300, fitting);
    QApplication::processEvents();
    EXPECT_FALSE(vsb->property("scrollable").toBool());
    EXPECT_EQ(style.polishes, 0);
    // The opened card needs more than the 2 px to spare, so the range grows. The new range arrives
    // through the event loop, hence the wait.
    rail->cards.calc->set_open(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vsb->property("scrollable").toBool(); }));
    EXPECT_EQ(style.polishes, 1);
    // Further range changes that keep it scrollable polish nothing.
    panel->resize(300, fitting - 40);
    QApplication::processEvents();
    // Shows that the bar still has something to scroll, so the unchanged count below is not down
    // to a lost range.
    EXPECT_TRUE(vsb->maximum() > 0);
    EXPECT_EQ(style.polishes, 1);
    // Both steps are needed: with the calculator closed but the panel still 40 px short, the cards
    // would not fit.
    rail->cards.calc->set_open(false);
    panel->resize(300, fitting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vsb->property("scrollable").toBool(); }));
    EXPECT_EQ(style.polishes, 2);
}

}  // namespace
}  // namespace kestrovan::ui
