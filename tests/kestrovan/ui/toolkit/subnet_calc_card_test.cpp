// The subnet calculator: the rows for typed text, the free-address chips and
// the three messages that replace them, set_subnet, and copying from a chip.
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "kestrovan/ui/shared/toast.h"
#include "kestrovan/ui/toolkit/flow_layout.h"
#include "kestrovan/ui/toolkit/subnet_calc_card.h"
#include "scan_context_fixture.h"

using namespace kestrovan::ui;
using kestrovan::ui::test::FakeScan;

namespace {

// Drives SubnetCalcCard through its input field and reads back what it shows. Text set on the
// input makes the card work out its rows and ask a taken-set callable which addresses are in use;
// the answer decides between chips and a message. Most tests pass a Taken, whose answer can be
// changed between steps and whose log shows what the card asked, while one goes through a scan
// context built on FakeScan. The last test shows the card in a window and sends mouse events to a
// chip.
QStringList rows(const SubnetCalcCard& card) {
    return {card.value_label("netmask")->text(), card.value_label("network")->text(),
            card.value_label("usable")->text()};
}

// A taken-set callable that records what it was asked and answers `set`.
struct Taken {
    // No value leads to the scan hint, while an empty set means that nothing is taken and every
    // address may be offered.
    std::optional<QSet<QString>> set;
    QStringList asked;
    // The callable holds a pointer to this object and reads the set at each call. A Taken must
    // therefore stay in place and outlive the card, which is why the tests declare it first.
    TakenIpsFn fn() {
        return [this](const QString& cidr) {
            asked << cidr;
            return set;
        };
    }
};

// A hidden label counts as no message, whatever text it still holds.
QString free_message(const SubnetCalcCard& card) {
    return card.free_message()->isHidden() ? QString() : card.free_message()->text();
}

TEST(SubnetCalcCard, RowsForTypedText) {
    // From the shorter prefixes up to /24 the usable count is 2^(32 - prefix) - 2: 256 - 2 = 254
    // for /24 and 2^30 - 2 = 1073741822 for /2. The /31 and /32 rows both expect 1. A netmask and
    // a wildcard mask are accepted in place of the prefix length, but a leading zero or a space
    // inside the text is not.
    struct Case {
        const char* text;
        QStringList rows;  // empty: the result area is hidden
    } cases[] = {
        {"192.168.1.77/24", {"255.255.255.0", "192.168.1.0", "254"}},
        {"  192.168.1.0/24 \t", {"255.255.255.0", "192.168.1.0", "254"}},
        {"192.168.1.0/255.255.255.0", {"255.255.255.0", "192.168.1.0", "254"}},
        {"192.168.1.0/0.0.0.255", {"255.255.255.0", "192.168.1.0", "254"}},
        {"10.0.0.5", {"255.255.255.255", "10.0.0.5", "1"}},
        {"192.168.1.0/31", {"255.255.255.254", "192.168.1.0", "1"}},
        {"0.0.0.0/0", {"0.0.0.0", "0.0.0.0", "4294967294"}},
        {"192.168.1.0/2", {"192.0.0.0", "192.0.0.0", "1073741822"}},  // typing a /24: at once
        {"192.168.01.0/24", {}},
        {"192.168.1.0 /24", {}},
        {"192.168.1.0/", {}},
        {"192.168.1.0/33", {}},
        {"router", {}},
        {"", {}},
    };
    Taken taken;
    SubnetCalcCard card(taken.fn(), "10.1.2.0/24");
    EXPECT_FALSE(card.is_open());
    EXPECT_EQ(card.input()->placeholderText(), "192.168.1.0/24");
    EXPECT_EQ(card.input()->layoutDirection(), Qt::LeftToRight);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        card.input()->setText("10.9.9.0/24");  // a valid state before each case
        card.input()->setText(c.text);
        // isHidden() reads the widget's own state, so it works here although the card is never
        // shown; isVisible() would be false throughout.
        EXPECT_EQ(card.results()->isHidden(), c.rows.isEmpty());
        if (!c.rows.isEmpty()) EXPECT_EQ(rows(card), c.rows);
        // The callable gets the stripped text, not normalised; never for invalid text.
        EXPECT_EQ(taken.asked.last(), c.rows.isEmpty() ? QString("10.9.9.0/24") : QString(c.text).trimmed());
    }
}

TEST(SubnetCalcCard, FreeAddressesAndTheMessagesInstead) {
    auto scan = std::make_shared<FakeScan>();
    scan->scanned = "192.168.1.0/24";
    scan->gateway = "192.168.1.1";
    scan->own_ip = "192.168.1.2";
    // With the gateway at .1, this PC at .2 and rows for .3 to .9, the first three free addresses
    // are .10, .11 and .12.
    for (int i = 3; i <= 9; ++i) scan->rows.append({QString("192.168.1.%1").arg(i), {}, {}});
    const auto ctx = kestrovan::ui::test::make_context(scan);
    SubnetCalcCard card(ctx.taken_ips_for, "192.168.1.0/24");
    EXPECT_EQ(card.chip_texts(), QStringList({"192.168.1.10", "192.168.1.11", "192.168.1.12"}));
    EXPECT_TRUE(card.free_message()->isHidden());
    EXPECT_FALSE(card.chips_host()->isHidden());
    // Host bits ignored: the same network, the same chips.
    card.input()->setText("192.168.1.77/24");
    EXPECT_EQ(card.chip_texts(), QStringList({"192.168.1.10", "192.168.1.11", "192.168.1.12"}));

    // A null message means that chips are expected. A /30 has only .1 and .2 to offer, so with
    // both taken nothing is left. A /32 and a /31 offer all their addresses, and a /20 is still
    // small enough to list.
    struct Case {
        const char* text;
        std::optional<QSet<QString>> set;
        QStringList chips;
        const char* message;
    } cases[] = {
        {"10.0.0.5/32", QSet<QString>{}, {"10.0.0.5"}, nullptr},
        {"10.0.0.4/31", QSet<QString>{}, {"10.0.0.4", "10.0.0.5"}, nullptr},
        {"10.0.0.0/30", QSet<QString>{"10.0.0.1", "10.0.0.2"}, {}, FREE_NONE},
        {"10.0.0.0/16", std::nullopt, {}, FREE_SCAN_HINT},   // the scan hint comes first
        {"10.0.0.0/16", QSet<QString>{}, {}, FREE_TOO_LARGE},
        {"10.0.0.0/20", QSet<QString>{"10.0.0.1"}, {"10.0.0.2", "10.0.0.3", "10.0.0.4"}, nullptr},
        {"10.0.0.0/24", std::nullopt, {}, FREE_SCAN_HINT},
    };
    Taken taken;
    SubnetCalcCard other(taken.fn());
    EXPECT_TRUE(other.results()->isHidden());  // empty default text
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Must come before setText, which already asks the callable. The two /16 cases follow each
        // other with equal text, for which QLineEdit emits no textChanged, so only the refresh
        // below picks up the new set.
        taken.set = c.set;
        other.input()->setText(c.text);
        other.refresh();  // the same text again asks again
        EXPECT_EQ(other.chip_texts(), c.chips);
        EXPECT_EQ(free_message(other), c.message ? QString(c.message) : QString());
        EXPECT_EQ(other.chips_host()->isHidden(), c.message != nullptr);
    }
}

TEST(SubnetCalcCard, ChipsAreReplacedAndInvalidTextHidesTheOldOnes) {
    Taken taken{QSet<QString>{}};
    SubnetCalcCard card(taken.fn(), "10.0.0.0/24");
    ASSERT_EQ(card.chip_texts().size(), 3);
    // QPointer turns null when its widget is destroyed, which lets the test see the old chips go
    // without touching freed memory.
    QList<QPointer<QWidget>> old;
    for (int i = 0; i < card.chips_flow()->count(); ++i) old << card.chips_flow()->itemAt(i)->widget();
    for (const auto& w : old) EXPECT_EQ(qobject_cast<QLabel*>(w.data())->textFormat(), Qt::PlainText);

    // Invalid text: the result area hides with its chips kept.
    card.input()->setText("10.0.0.0/");
    // Even an explicit refresh leaves the chips alone while the text is invalid.
    card.refresh();
    EXPECT_TRUE(card.results()->isHidden());
    EXPECT_EQ(card.chip_texts().size(), 3);

    taken.set = QSet<QString>{"10.0.0.1"};
    card.input()->setText("10.0.0.0/24");
    EXPECT_EQ(card.chip_texts(), QStringList({"10.0.0.2", "10.0.0.3", "10.0.0.4"}));
    // Deferred deletions wait for the event loop, which this test doesn't run, so they are
    // delivered by hand before the pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& w : old) EXPECT_TRUE(w.isNull());

    // refresh() asks again.
    taken.set = std::nullopt;
    card.refresh();
    EXPECT_EQ(free_message(card), FREE_SCAN_HINT);
    EXPECT_TRUE(card.chip_texts().isEmpty());
}

TEST(SubnetCalcCard, SetSubnetRecomputesOnlyOnANewText) {
    Taken taken{QSet<QString>{}};
    SubnetCalcCard card(taken.fn(), "10.0.0.0/24");
    QSignalSpy changed(card.input(), &QLineEdit::textChanged);
    // The constructor has already asked once for its default text, so later counts are compared
    // with this one.
    const qsizetype asked = taken.asked.size();
    // An empty subnet is ignored and doesn't clear the field; the one already typed causes no
    // signal and no new question.
    card.set_subnet("");
    card.set_subnet("10.0.0.0/24");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(taken.asked.size(), asked);
    card.set_subnet("10.0.1.0/24");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(taken.asked.last(), "10.0.1.0/24");
    EXPECT_EQ(card.chip_texts().first(), "10.0.1.1");
}

TEST(SubnetCalcCard, AnyReleaseOnAChipCopiesTheWholeAddress) {
    Taken taken{QSet<QString>{}};
    QWidget window;
    // The window owns the card and is declared after taken, so the card is gone before the object
    // its callable points to.
    auto* card = new SubnetCalcCard(taken.fn(), "172.16.4.0/24", &window);
    // Opened and shown so that the chip gets a real size, which the drag below uses for its
    // positions.
    card->set_open(true);
    window.resize(400, 300);
    window.show();
    auto* chip = qobject_cast<QLabel*>(card->chips_flow()->itemAt(0)->widget());
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->objectName(), "freeIpChip");
    EXPECT_EQ(chip->toolTip(), "Click to copy");
    for (const auto button : {Qt::RightButton, Qt::LeftButton}) {
        // Reset for each button, so that a copy left by the previous one can't pass the check.
        QApplication::clipboard()->setText("x");
        // A release without a press is enough to copy, with either button.
        QTest::mouseRelease(chip, button, {}, QPoint(3, 3));
        EXPECT_EQ(QApplication::clipboard()->text(), "172.16.4.1") << button;
    }
    // A partial selection released copies the whole address.
    QApplication::clipboard()->setText("x");
    // Drags from the left edge to the middle of the chip, so at most part of the address could be
    // selected.
    QTest::mousePress(chip, Qt::LeftButton, {}, QPoint(2, chip->height() / 2));
    QTest::mouseMove(chip, QPoint(chip->width() / 2, chip->height() / 2));
    QTest::mouseRelease(chip, Qt::LeftButton, {}, QPoint(chip->width() / 2, chip->height() / 2));
    EXPECT_EQ(QApplication::clipboard()->text(), "172.16.4.1");
    // The toast is looked up from the window, not from the card.
    auto* t = window.findChild<Toast*>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->label()->text(), QString::fromUtf8("Copied — 172.16.4.1"));
}

}  // namespace
