// The update notice: which download address is opened, the message, and the
// hand-off to the desktop with its failure toast.
#include "kestrovan/ui/dialogs/update_notice.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "kestrovan/ui/shared/toast.h"
#include "support/ui/app.h"
#include "support/ui/url_capture.h"

namespace kestrovan::ui {
namespace {

using telemetry::UpdateInfo;

UpdateInfo release(const QString& url, const QString& notes = QString(), bool mandatory = false) {
    return {QStringLiteral("1.4.0"), url, notes, QStringLiteral("2026-07-15"), mandatory};
}

TEST(DownloadLink, AcceptsOnlyStrictHttpsAddressesOnTheProductDomain) {
    const QString d = product_domain();
    ASSERT_FALSE(d.isEmpty());
    ASSERT_EQ(CANONICAL, QStringLiteral("https://") + d);
    const QString upper = d.toUpper();
    const QStringList accepted = {
        "https://" + d + "/download/Kestrovan-1.4.0-setup.exe?ref=app#top",
        "https://a.b.dl." + d + "/x",
        "HTTPS://DL." + upper + "/Setup.EXE",
        "https://user:secret@dl." + d + ":8443/x",
    };
    for (const QString& url : accepted) {
        EXPECT_EQ(download_link(release(url)), url) << url.toStdString();
        EXPECT_EQ(download_target(release(url)), QUrl(url, QUrl::StrictMode)) << url.toStdString();
    }
    const QStringList refused = {
        "https://evil" + d + "/x",                     // look-alike suffix
        "https://" + d + ".evil.example/x",            // the domain as a prefix
        "https://evil.example/" + d,                   // only in the path
        "https://evil.example/?u=https://" + d,        // only in the query
        "https://evil.example#" + d,                   // only in the fragment
        "https://evil.example#@" + d + "/",            // fragment that looks like user information
        "https://" + d + "@evil.example/",             // only in the user information
        "http://" + d + "/x",                          // not https
        "ftp://" + d + "/x",
        "https:///" + d + "/x",                        // no host
        "https://" + d + "./x",                        // trailing dot
        "https://%77" + d.mid(1) + "/x",               // percent-encoded host
        "https://evil.example\\@" + d + "/",           // backslash: parsers disagree on the host
        "https://" + d + "\\@evil.example/",
        "https://u@evil@" + d + "/",
        "https://" + d + "/a b",                       // white space inside
        "https://" + d + "/a\tb",
        "https://" + d + "/a\nb",
        " https://" + d + "/",                         // or around
        "https://" + d + "/\n",
        "https://" + d + "/\x7f",
        "not a url at all",
        "",
    };
    for (const QString& url : refused) {
        EXPECT_EQ(download_link(release(url)), CANONICAL) << url.toStdString();
        EXPECT_EQ(download_target(release(url)), QUrl(CANONICAL)) << url.toStdString();
    }
}

class UpdateNoticeTest : public ::testing::Test {
protected:
    QWidget host;
    void SetUp() override {
        host.resize(1000, 700);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    static QLabel* label(QWidget* notice, const char* name) {
        return notice->findChild<QLabel*>(QLatin1String(name));
    }
    static QPushButton* button(QWidget* notice, const char* name) {
        return notice->findChild<QPushButton*>(QLatin1String(name));
    }
};

TEST_F(UpdateNoticeTest, TheMessageIsTheSentenceAndTheNotesAsPlainText) {
    const struct {
        QString notes;
        QString message;
    } cases[] = {
        {QString(), QStringLiteral("Kestrovan 1.4.0 is available.")},
        {QStringLiteral("Faster scans.\n<b>x</b> & more"),
         QStringLiteral("Kestrovan 1.4.0 is available.\nFaster scans.\n<b>x</b> & more")},
    };
    for (const auto& c : cases) {
        auto* notice = new UpdateNoticeDialog(&host, release(QString(), c.notes));
        QLabel* message = label(notice, "confirmMessage");
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(), c.message);
        EXPECT_FALSE(message->text().contains(QChar(0x2066)));
        for (QLabel* l : notice->findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText);
        EXPECT_TRUE(message->wordWrap());
        EXPECT_FALSE(label(notice, "confirmTitle")->wordWrap());
        EXPECT_EQ(label(notice, "confirmTitle")->text(), QStringLiteral("Update available"));
        EXPECT_TRUE(label(notice, "aboutSubtitle")->wordWrap());
        EXPECT_EQ(button(notice, "confirmCancelBtn")->text(), QStringLiteral("Not now"));
        EXPECT_EQ(button(notice, "confirmOkBtn")->text(), QStringLiteral("Get the update"));
        EXPECT_FALSE(button(notice, "confirmOkBtn")->autoDefault());
    }
}

TEST_F(UpdateNoticeTest, RightToLeftIsolatesTheVersionOnly) {
    test::ScopedLanguage arabic(QStringLiteral("ar"));
    auto* notice = new UpdateNoticeDialog(&host, release(QString(), QStringLiteral("1.4.0 notes")));
    const QString text = label(notice, "confirmMessage")->text();
    EXPECT_TRUE(text.contains(QStringLiteral("\u20661.4.0\u2069")));
    EXPECT_EQ(text.count(QChar(0x2066)), 1);
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n1.4.0 notes")));
}

TEST_F(UpdateNoticeTest, GetTheUpdateOpensTheCheckedAddressThenDismissesThenCloses) {
    test::UrlCapture capture;
    const QString url = QStringLiteral("https://dl.") + product_domain() + QStringLiteral("/setup.exe");
    QPointer<UpdateNoticeDialog> notice = new UpdateNoticeDialog(&host, release(url, QString(), true));
    QStringList order;
    capture.on_open = [&](const QUrl&) { order << QStringLiteral("open"); };
    QObject::connect(notice.data(), &UpdateNoticeDialog::dismissed, &host, [&] {
        order << (notice && !notice->isHidden() ? QStringLiteral("dismissed while shown") : QStringLiteral("late"));
    });
    notice->show_centered();
    QTest::mouseClick(button(notice, "confirmOkBtn"), Qt::LeftButton);
    EXPECT_EQ(order, (QStringList{QStringLiteral("open"), QStringLiteral("dismissed while shown")}));
    ASSERT_EQ(capture.urls.size(), 1);
    EXPECT_EQ(capture.urls.front(), QUrl(url, QUrl::StrictMode));
    EXPECT_TRUE(notice->isHidden());
}

TEST_F(UpdateNoticeTest, NotNowDismissesWithoutOpeningAnything) {
    test::UrlCapture capture;
    auto* notice = new UpdateNoticeDialog(&host, release(QString(), QString(), true));
    QSignalSpy dismissed(notice, &UpdateNoticeDialog::dismissed);
    notice->show_centered();
    QTest::mouseClick(button(notice, "confirmCancelBtn"), Qt::LeftButton);
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_TRUE(capture.urls.isEmpty());
    EXPECT_TRUE(notice->isHidden());
}

TEST_F(UpdateNoticeTest, AFailedHandOffToastsAboveTheScrimAndTheNoticeStays) {
    // No URL handler: offscreen, openUrl answers false.
    auto* notice = new UpdateNoticeDialog(&host, release(QStringLiteral("http://evil.example/x")));
    QSignalSpy dismissed(notice, &UpdateNoticeDialog::dismissed);
    notice->show_centered();
    QTest::mouseClick(button(notice, "confirmOkBtn"), Qt::LeftButton);
    EXPECT_EQ(dismissed.count(), 0);
    EXPECT_FALSE(notice->isHidden());
    auto* shown = host.findChild<Toast*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->label()->text(), QStringLiteral("Couldn't open ") + product_domain());
    EXPECT_EQ(host.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).last(), shown);
}

TEST_F(UpdateNoticeTest, TwoNoticesStackTheLaterOnTop) {
    auto* first = new UpdateNoticeDialog(&host, release(QString()));
    auto* second = new UpdateNoticeDialog(&host, release(QString()));
    QSignalSpy first_dismissed(first, &UpdateNoticeDialog::dismissed);
    first->show_centered();
    second->show_centered();
    EXPECT_EQ(host.childAt(5, 5), second);
    second->_dismiss();
    EXPECT_EQ(first_dismissed.count(), 0);
    EXPECT_EQ(host.childAt(5, 5), first);
}

}  // namespace
}  // namespace kestrovan::ui
