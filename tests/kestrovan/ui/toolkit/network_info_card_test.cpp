// The this-network card on fake probes: one gathering per card until gather()
// asks again, the record's values, copying, and a card destroyed mid-gather.
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include "fake_probes.h"
#include "kestrovan/ui/shared/toast.h"
#include "kestrovan/ui/toolkit/network_info_card.h"
#include "support/ui/app.h"
#include "support/ui/wait.h"

using namespace kestrovan::ui;
using kestrovan::scan::NetworkInfo;
using kestrovan::ui::test::FakeProbes;
using kestrovan::ui::test::ProbesGuard;

namespace {

const QString kDash = QString(QChar(0x2014));

// A full record of eight fields. The card has rows for six of them; the subnet in prefix form and
// the hardware address are not shown.
NetworkInfo office() {
    return {"eth0", "192.168.1.20", "192.168.1.0/24", "255.255.255.0", "02:00:00:00:00:01", "192.168.1.1",
            "192.168.1.53", "DHCP"};
}

// Reads the values in the order of NET_ROWS, so the expected lists in the tests depend on that
// order.
QStringList shown(const NetworkInfoCard& card) {
    QStringList out;
    for (const auto& row : detail::NET_ROWS) out << card.value_label(QString::fromLatin1(row.key))->text();
    return out;
}

// The buttons come in the order findChildren() meets them; the copy test takes the first as the
// IP's and the second as the gateway's.
QList<QPushButton*> copy_buttons(const NetworkInfoCard& card) {
    return card.findChildren<QPushButton*>("netInfoCopy");
}

TEST(NetworkInfoCard, GathersOnceOnFirstShowAlsoCollapsedAndAgainOnRequest) {
    auto probes = std::make_shared<FakeProbes>();
    probes->info = office();
    ProbesGuard guard(probes);
    NetworkInfoCard card;
    EXPECT_TRUE(card.is_open());
    EXPECT_EQ(shown(card), QStringList(6, kDash));
    EXPECT_FALSE(card.last_info().has_value());
    EXPECT_EQ(probes->count("network_info"), 0);  // not shown: nothing gathered

    card.set_open(false);  // collapsed but visible still gathers
    card.show();
    QTRY_VERIFY(card.last_info().has_value());
    EXPECT_EQ(shown(card), QStringList({"eth0", "192.168.1.20", "255.255.255.0", "192.168.1.1", "192.168.1.53", "DHCP"}));
    // Hiding, showing again and opening could each start another gathering; the count below must
    // still be 1.
    card.hide();
    card.show();
    card.set_open(true);
    ASSERT_TRUE(kestrovan::test::wait_for_background_work());  // a gathering started by either has run
    EXPECT_EQ(probes->count("network_info"), 1);

    // gather() asks again; a second request while one runs is ignored.
    NetworkInfo moved = office();
    moved.ip = "10.1.1.7";
    moved.gateway = kDash;
    // The fake reads `info` on the pool thread without its lock, so it is changed only while no
    // gathering runs, which the wait above has made sure of.
    probes->info = moved;
    // Without the hold the first gathering could end before the second request, which would then
    // be a valid one and raise the count to 3.
    probes->hold("network_info");
    card.gather();
    // The flag is set inside gather() itself, before the probe has answered; the second request is
    // refused by it.
    EXPECT_TRUE(card.is_gathering());
    card.gather();
    probes->release();
    QTRY_COMPARE(card.value_label("ip")->text(), QString("10.1.1.7"));
    // No extra wait is needed: by the time the new value is visible the flag is down again.
    EXPECT_FALSE(card.is_gathering());
    EXPECT_EQ(card.value_label("gateway")->text(), kDash);
    EXPECT_EQ(card.last_info(), moved);
    ASSERT_TRUE(kestrovan::test::wait_for_background_work());  // a second gathering would have run by now
    EXPECT_EQ(probes->count("network_info"), 2);

    // A gathering that finds no adapter leaves every value at "—".
    probes->info.reset();
    // The card still shows the previous record here, so this proves that an empty answer clears
    // the old values and last_info() and does not leave them standing.
    card.gather();
    QTRY_VERIFY(!card.is_gathering());
    EXPECT_EQ(shown(card), QStringList(6, kDash));
    EXPECT_FALSE(card.last_info().has_value());
}

TEST(NetworkInfoCard, RowsAndCopy) {
    auto probes = std::make_shared<FakeProbes>();
    NetworkInfo info = office();
    info.gateway = kDash;
    probes->info = info;
    ProbesGuard guard(probes);
    NetworkInfoCard card;
    card.resize(320, 260);

    // Two copy buttons: Your IP and Gateway.
    const auto buttons = copy_buttons(card);
    // Stops the test here on a different count, since the buttons are used by index below.
    ASSERT_EQ(buttons.size(), 2);
    for (auto* b : buttons) {
        EXPECT_EQ(b->size(), QSize(16, 16));
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(b->toolTip(), "Copy");
    }
    for (const auto& row : detail::NET_ROWS) {
        QLabel* v = card.value_label(QString::fromLatin1(row.key));
        EXPECT_EQ(v->objectName(), "netInfoValue");
        EXPECT_EQ(v->layoutDirection(), Qt::LeftToRight);
        EXPECT_EQ(v->textFormat(), Qt::PlainText);
    }
    for (auto* key : card.findChildren<QLabel*>("netInfoKey")) EXPECT_EQ(key->width(), 112);

    // Before the record arrives, copying does nothing: no clipboard change, no toast.
    QApplication::clipboard()->setText("untouched");
    buttons[0]->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "untouched");
    // No toast exists until a copy has succeeded, so its absence shows that nothing was announced.
    EXPECT_EQ(card.findChild<Toast*>(), nullptr);

    card.show();
    QTRY_VERIFY(card.last_info().has_value());
    buttons[0]->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "192.168.1.20");
    auto* shown_toast = card.findChild<Toast*>();
    ASSERT_NE(shown_toast, nullptr);
    EXPECT_EQ(shown_toast->label()->text(), "Copied — 192.168.1.20");
    // The gateway reads "—": its copy leaves the clipboard and the toast alone.
    QApplication::clipboard()->setText("untouched");
    // Hidden by hand first, so that a toast raised by the next click would be noticed.
    shown_toast->hide();
    buttons[1]->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "untouched");
    EXPECT_TRUE(shown_toast->isHidden());
    // The placeholder and an empty text are both refused by the copy function itself, which
    // reports it by returning false; the button needs no rule of its own.
    EXPECT_FALSE(_copy_value(&card, kDash));
    EXPECT_FALSE(_copy_value(&card, QString()));
}

TEST(NetworkInfoCard, CopiedAddressStaysLeftToRightInArabic) {
    kestrovan::test::ScopedLanguage arabic("ar");
    QWidget window;
    EXPECT_TRUE(_copy_value(&window, "10.0.0.7"));
    auto* shown_toast = window.findChild<Toast*>();
    ASSERT_NE(shown_toast, nullptr);
    const QString text = shown_toast->label()->text();
    // The address sits inside a left-to-right isolate, so the right-to-left sentence around it
    // cannot reorder its parts.
    EXPECT_TRUE(text.contains(QString(QChar(0x2066)) + "10.0.0.7" + QChar(0x2069))) << text.toStdString();
    // Shows that the message was translated; otherwise the test would pass on the English text.
    EXPECT_FALSE(text.startsWith("Copied")) << text.toStdString();
    // The isolate characters are only for display: the clipboard gets the bare address, ready to
    // paste.
    EXPECT_EQ(QApplication::clipboard()->text(), "10.0.0.7");
}

TEST(NetworkInfoCard, AdapterNameFromTheOsIsPlainText) {
    auto probes = std::make_shared<FakeProbes>();
    NetworkInfo info = office();
    info.adapter = "<b>eth0</b>";
    probes->info = info;
    ProbesGuard guard(probes);
    NetworkInfoCard card;
    card.show();
    QTRY_VERIFY(card.last_info().has_value());
    EXPECT_EQ(card.value_label("adapter")->text(), "<b>eth0</b>");
    // text() returns the string as it was set whatever the format, so this check is the one that
    // shows the tags appear as written.
    EXPECT_EQ(card.value_label("adapter")->textFormat(), Qt::PlainText);
}

// The result of a card destroyed before it arrives is dropped (run under ASan).
TEST(NetworkInfoCard, DestroyedMidGather) {
    auto probes = std::make_shared<FakeProbes>();
    probes->info = office();
    ProbesGuard guard(probes);
    probes->hold("network_info");
    auto card = std::make_unique<NetworkInfoCard>();
    // Called directly, without showing the card, so exactly one gathering starts.
    card->gather();
    // Makes sure the job is inside the probe before the card is destroyed; a job not yet started
    // would test a different case.
    ASSERT_TRUE(probes->wait_for_call("network_info"));
    card.reset();
    probes->release();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    // After the pool is drained the result has been posted, and this delivers it. Deferred
    // deletions are not part of a plain sendPostedEvents() outside an event loop, so the next line
    // asks for them by type.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SUCCEED();
}

}  // namespace
