// The about card: logo rendering, its texts, the web site link and closing.
#include "kestrovan/ui/dialogs/about_dialog.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include "kestrovan/ui/shared/product_site.h"
#include "kestrovan/ui/shared/toast.h"
#include "kestrovan/version.h"
#include "support/ui/app.h"
#include "support/ui/url_capture.h"

namespace kestrovan::ui {
namespace {

// Checks the about card by building it on a host widget and looking its labels and buttons up by
// object name or accessor. The first test takes the logo helper alone, then passes the same bad
// files to the dialog to see what its logo label makes of them. The others share a fixture whose
// host is already on screen, because they send real mouse and key events and compare positions. A
// signal spy on the dialog tells whether an action closed the card, and a toast found directly
// under the host tells that opening the site failed.
TEST(AboutLogo, RendersTheSvgOrNothingOrATransparentSquare) {
    const QPixmap logo = _logo_pixmap(40);
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(logo.size(), QSize(40, 40));
    EXPECT_EQ(logo.devicePixelRatio(), 1.0);
    // The size checks alone would also pass for a blank square, so the centre pixel must be nearly
    // opaque to show that something was drawn.
    EXPECT_GT(logo.toImage().pixelColor(20, 20).alpha(), 200);

    QTemporaryDir dir;
    // A file that is absent gives a null pixmap, while one that exists but does not parse gives a
    // transparent square further down. The dialog relies on this difference to choose its
    // fallback.
    EXPECT_TRUE(_logo_pixmap(40, dir.filePath(QStringLiteral("missing.svg"))).isNull());
    QFile broken(dir.filePath(QStringLiteral("logo.svg")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<svg this is not");
    // Closing flushes the buffered bytes to disk, as the helper opens the file again by name.
    broken.close();
    const QPixmap blank = _logo_pixmap(40, broken.fileName());
    ASSERT_FALSE(blank.isNull());
    const QImage image = blank.toImage();
    // Samples both ends and the middle of the diagonal; 39 is the last valid index of a 40 pixel
    // square.
    for (const QPoint p : {QPoint(0, 0), QPoint(20, 20), QPoint(39, 39)}) EXPECT_EQ(image.pixelColor(p).alpha(), 0);

    QWidget host;
    // With a null pixmap the logo label shows the letter K instead. The broken file yields a
    // non-null pixmap, so that label keeps its 40 by 40 image and has no text.
    auto* without = new AboutDialog(&host, dir.filePath(QStringLiteral("missing.svg")));
    auto* letter = without->findChild<QLabel*>(QStringLiteral("aboutLogo"));
    EXPECT_EQ(letter->text(), QStringLiteral("K"));
    EXPECT_TRUE(letter->pixmap().isNull());
    auto* with_broken = new AboutDialog(&host, broken.fileName());
    auto* square = with_broken->findChild<QLabel*>(QStringLiteral("aboutLogo"));
    EXPECT_TRUE(square->text().isEmpty());
    EXPECT_FALSE(square->pixmap().isNull());
    EXPECT_EQ(square->size(), QSize(40, 40));
}

class AboutDialogTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no card or toast carries over. Dialogs are
    // created as children of this host and go with it.
    QWidget host;
    void SetUp() override {
        host.resize(1000, 700);
        host.show();
        // A fatal failure in SetUp skips the test body, so no test sends events to a host that did
        // not appear.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
};

TEST_F(AboutDialogTest, ShowsTheEditionVersionAndSiteAsPlainText) {
    auto* about = new AboutDialog(&host);
    const auto text_of = [about](const char* name) {
        return about->findChild<QLabel*>(QLatin1String(name))->text();
    };
    EXPECT_EQ(text_of("aboutName"), QStringLiteral("Kestrovan Free"));
    EXPECT_EQ(text_of("aboutSubtitle"), QStringLiteral("Local · no account needed"));
    EXPECT_EQ(text_of("aboutVersionKey"), QStringLiteral("Version"));
    EXPECT_EQ(about->version_value()->text(), app_version());
    EXPECT_EQ(about->version_value()->layoutDirection(), Qt::LeftToRight);
    // The label shows just the host part of the site URL, without scheme or path, followed by the
    // arrow.
    EXPECT_EQ(about->link()->text(), QUrl(product_site_url()).host() + QStringLiteral(" ↗"));
    // The default text format of a QLabel guesses whether a string is rich text, so plain text has
    // to be set on each label.
    for (QLabel* label : about->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(about->close_button()->text(), QStringLiteral("✕"));
    EXPECT_EQ(about->close_button()->size(), QSize(30, 30));
    for (QPushButton* b : {about->close_button(), about->link()}) EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    EXPECT_NE(about->findChild<QFrame*>(QStringLiteral("aboutVersionRow")), nullptr);
}

TEST_F(AboutDialogTest, RightToLeftMirrorsTheHeaderButKeepsTheVersionLeftToRight) {
    // The language is switched before the card is constructed, so its texts and layout are built
    // in Arabic from the start.
    test::ScopedLanguage arabic(QStringLiteral("ar"));
    auto* about = new AboutDialog(&host);
    about->show_centered();
    auto* logo = about->findChild<QLabel*>(QStringLiteral("aboutLogo"));
    EXPECT_GT(logo->x(), about->close_button()->x());
    auto* key = about->findChild<QLabel*>(QStringLiteral("aboutVersionKey"));
    // x() is relative to a widget's own parent, so both labels are mapped to the card before they
    // are compared.
    EXPECT_GT(key->mapTo(about->card(), QPoint()).x(), about->version_value()->mapTo(about->card(), QPoint()).x());
    EXPECT_EQ(about->version_value()->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(about->findChild<QLabel*>(QStringLiteral("aboutName"))->text(), QStringLiteral("Kestrovan Free"));
    EXPECT_NE(key->text(), QStringLiteral("Version"));
    // U+2066 is the left-to-right isolate; it stops the surrounding Arabic text from reordering
    // the host name.
    EXPECT_TRUE(about->link()->text().contains(QStringLiteral("\u2066") + QUrl(product_site_url()).host()));
}

TEST_F(AboutDialogTest, TheLinkOpensTheSiteOrToastsAndTheCardStays) {
    {
        // While this object lives the opened URL lands in its list. The block ends its life, so
        // the same click below takes the failure path and brings up a toast.
        test::UrlCapture capture;
        auto* about = new AboutDialog(&host);
        about->show_centered();
        QTest::mouseClick(about->link(), Qt::LeftButton);
        ASSERT_EQ(capture.urls.size(), 1);
        EXPECT_EQ(capture.urls.front(), QUrl(product_site_url()));
        EXPECT_EQ(host.findChild<Toast*>(QString(), Qt::FindDirectChildrenOnly), nullptr);
        EXPECT_FALSE(about->isHidden());
        about->close();
    }
    auto* about = new AboutDialog(&host);
    QSignalSpy closed(about, &AboutDialog::closed);
    about->show_centered();
    QTest::mouseClick(about->link(), Qt::LeftButton);
    auto* shown = host.findChild<Toast*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->label()->text(), QStringLiteral("Couldn't open ") + QUrl(product_site_url()).host());
    EXPECT_EQ(shown->dismiss_timer()->interval(), 2200);
    // Qt keeps child widgets in stacking order and raise() moves one to the end, so being last
    // means the toast lies above the card.
    EXPECT_EQ(host.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).last(), shown);
    EXPECT_FALSE(about->isHidden());
    EXPECT_EQ(closed.count(), 0);
}

TEST_F(AboutDialogTest, CloseButtonEscapeAndAnOutsidePressEachEmitClosedOnce) {
    const std::function<void(AboutDialog*)> ways[] = {
        [](AboutDialog* a) { QTest::mouseClick(a->close_button(), Qt::LeftButton); },
        [](AboutDialog* a) { QTest::keyClick(a, Qt::Key_Escape); },
        [](AboutDialog* a) { QTest::mousePress(a, Qt::LeftButton, {}, QPoint(2, 2)); },
    };
    for (const auto& close_it : ways) {
        auto* about = new AboutDialog(&host);
        QSignalSpy closed(about, &AboutDialog::closed);
        about->show_centered();
        // An ordinary key and a press on the card itself must leave it open. Qt passes an
        // unhandled press from a child to its parent, so the overlay has to tell presses inside
        // the card from those outside.
        QTest::keyClick(about, Qt::Key_A);
        QTest::mousePress(about->card(), Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(closed.count(), 0);
        // The way out at (2, 2) uses overlay coordinates, which is near the corner of the 1000 by
        // 700 host and outside the centred card.
        close_it(about);
        EXPECT_EQ(closed.count(), 1);
        EXPECT_TRUE(about->isHidden());
    }
}

}  // namespace
}  // namespace kestrovan::ui
