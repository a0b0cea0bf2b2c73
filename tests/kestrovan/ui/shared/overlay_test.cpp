// The frame the three in-window cards share: colour parsing, centring, the
// cancel paths, one answer and one close, deletion, and covering the host
// after it grows.
#include "kestrovan/ui/shared/overlay.h"

#include <functional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "kestrovan/errors.h"
#include "kestrovan/ui/dialogs/about_dialog.h"
#include "kestrovan/ui/dialogs/confirm_dialog.h"
#include "kestrovan/ui/dialogs/update_notice.h"
#include "kestrovan/ui/shared/theme.h"

namespace kestrovan::ui {
namespace {

TEST(ParseRgba, ReadsWholeNumbersAndRefusesEverythingElse) {
    // Ties the parser to the current theme: the scrim token must be in the form it accepts, and
    // the frame test below expects the same colour.
    EXPECT_EQ(_parse_rgba(ThemeManager::instance().token(QStringLiteral("scrim"))), QColor(16, 18, 24, 102));
    const struct {
        const char* text;
        QColor colour;
    } good[] = {
        {"rgba(16, 18, 24, 72)", QColor(16, 18, 24, 72)},
        {"rgba(  16 ,18,  24 ,   72  )", QColor(16, 18, 24, 72)},
        {"rgba(1, 2, 3)", QColor(1, 2, 3, 255)},
    };
    for (const auto& c : good) EXPECT_EQ(_parse_rgba(QString::fromLatin1(c.text)), c.colour) << c.text;
    // Alpha is a whole number from 0 to 255, so 0.45 and 300 are both refused. The last entries
    // show that a fifth number or text around the brackets is an error, not something to skip.
    for (const char* bad : {"#2563EB", "rgba(37, 99, 235, 0.45)", "rgba 16, 18, 24, 72", "rgba(16, 18, x, 72)",
                            "rgba(16, 18)", "rgba(16, 18, 24, 300)", "rgba(16, 18, 24, 72, 1)", ")rgba(1, 2, 3)("}) {
        EXPECT_THROW(_parse_rgba(QString::fromLatin1(bad)), ValueError) << bad;
    }
}

// The three cards over the frame, each with its cancel signal and, where it
// has one, its guarded answer.
struct Kind {
    const char* name;
    const char* overlay_name;
    const char* card_name;
    int card_width;
    // The text made by SIGNAL(), so that one QSignalSpy constructor serves three classes whose
    // cancel signals have different names.
    const char* cancel_signal;
    // Makes the overlay as a child of the given host. The host may be null, and then the caller
    // owns the result.
    std::function<OverlayBase*(QWidget*)> make;
    // Empty for the about card. Tests must check it before calling, since calling an empty
    // std::function throws.
    std::function<void(OverlayBase*)> answer;
};

const std::vector<Kind>& kinds() {
    // Built once and shared by the tests. The confirm card comes first, and the test without a
    // host takes that entry through front().
    static const std::vector<Kind> all = {
        {"confirm", "confirmOverlay", "confirmCard", 400, SIGNAL(rejected()),
         [](QWidget* host) -> OverlayBase* {
             return new ConfirmDialog(host, QStringLiteral("Delete “Lab”?"), QStringLiteral("This removes the site."),
                                      QStringLiteral("Delete"));
         },
         [](OverlayBase* o) { static_cast<ConfirmDialog*>(o)->_reject(); }},
        {"update notice", "updateNoticeOverlay", "aboutCard", 400, SIGNAL(dismissed()),
         [](QWidget* host) -> OverlayBase* {
             return new UpdateNoticeDialog(host, {QStringLiteral("2.0.0"), QString(), QStringLiteral("Faster.")});
         },
         [](OverlayBase* o) { static_cast<UpdateNoticeDialog*>(o)->_dismiss(); }},
        {"about", "aboutOverlay", "aboutCard", 380, SIGNAL(closed()),
         [](QWidget* host) -> OverlayBase* { return new AboutDialog(host); }, {}},
    };
    return all;
}

// Counts the close events an overlay receives.
class CloseCounter final : public QObject {
public:
    explicit CloseCounter(QObject* target) { target->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) ++count;
        // Lets the event go on to the overlay, so counting does not change how it closes.
        return false;
    }
};

// Runs the deletions queued by deleteLater() at once. These tests mostly send events directly
// without running an event loop, so a closed overlay would otherwise stay alive and the null
// checks on its pointer would fail.
void delete_later_now() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(OverlayFrame, BuildsTheFrameAndCentresTheCardRoundingDown) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        QWidget host;
        // The odd width forces a remainder when centring: (901 - 400) / 2 gives 250 and (901 -
        // 380) / 2 gives 260, with the half pixel dropped.
        host.resize(901, 700);
        OverlayBase* overlay = kind.make(&host);
        EXPECT_EQ(overlay->parentWidget(), &host);
        EXPECT_EQ(overlay->objectName(), QLatin1String(kind.overlay_name));
        EXPECT_EQ(overlay->card()->objectName(), QLatin1String(kind.card_name));
        EXPECT_EQ(overlay->focusPolicy(), Qt::StrongFocus);
        EXPECT_TRUE(overlay->testAttribute(Qt::WA_DeleteOnClose));
        EXPECT_TRUE(overlay->isHidden());
        EXPECT_EQ(overlay->scrim(), QColor(16, 18, 24, 102));
        auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(overlay->card()->graphicsEffect());
        ASSERT_NE(shadow, nullptr);
        EXPECT_EQ(shadow->parent(), overlay->card());
        EXPECT_EQ(shadow->blurRadius(), 38);
        EXPECT_EQ(shadow->offset(), QPointF(0, 8));
        EXPECT_EQ(shadow->color(), QColor(20, 22, 28, 60));

        overlay->show_centered();
        // The host itself is never shown here, so isVisible() would be false in any case.
        // isHidden() tells whether the overlay was asked to show.
        EXPECT_FALSE(overlay->isHidden());
        EXPECT_EQ(overlay->geometry(), QRect(0, 0, 901, 700));
        const QRect card = overlay->card()->geometry();
        EXPECT_EQ(card.width(), kind.card_width);
        EXPECT_EQ(card.x(), (901 - kind.card_width) / 2);
        EXPECT_EQ(card.x(), kind.card_width == 400 ? 250 : 260);
        EXPECT_GT(card.height(), 100);
        EXPECT_EQ(card.y(), (700 - card.height()) / 2);

        QWidget small;
        // Smaller than the card both ways. Plain centring would put x at (300 - 400) / 2 = -50,
        // but the card must stay at 0, 0 with its full width and be cut off at the right and
        // bottom.
        small.resize(300, 90);
        OverlayBase* cut = kind.make(&small);
        cut->show_centered();
        EXPECT_EQ(cut->card()->pos(), QPoint(0, 0));
        EXPECT_EQ(cut->card()->width(), kind.card_width);
    }
}

TEST(OverlayFrame, WithoutAHostShowCentredShowsNothing) {
    // Without a parent nothing else deletes the overlay, so the unique_ptr owns it. It is never
    // closed here, so deletion on close does not compete with that.
    std::unique_ptr<OverlayBase> orphan(kinds().front().make(nullptr));
    orphan->show_centered();
    EXPECT_TRUE(orphan->isHidden());
}

TEST(OverlayFrame, AnyButtonOutsideTheCardCancelsOnceAndTheOverlayIsDeletedLater) {
    for (const Kind& kind : kinds()) {
        for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            SCOPED_TRACE(std::string(kind.name) + " button " + std::to_string(int(button)));
            QWidget host;
            host.resize(900, 600);
            // The overlay deletes itself after closing, and the QPointer turns null when that has
            // happened.
            QPointer<OverlayBase> overlay = kind.make(&host);
            QSignalSpy cancelled(overlay.data(), kind.cancel_signal);
            overlay->show_centered();
            // The point is in the top right corner. On a 900 wide host a 400 wide card covers
            // columns 250 to 649, so the press is clear of it.
            QTest::mousePress(overlay.data(), button, {}, QPoint(895, 4));
            EXPECT_EQ(cancelled.count(), 1);
            // The overlay hides at once but is deleted later, so it can still be read here and is
            // gone only after the queued deletion has run.
            EXPECT_TRUE(overlay->isHidden());
            delete_later_now();
            EXPECT_TRUE(overlay.isNull());
        }
    }
}

TEST(OverlayFrame, APressOnTheCardOrItsLabelsDoesNothing) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        QWidget host;
        host.resize(900, 600);
        OverlayBase* overlay = kind.make(&host);
        QSignalSpy cancelled(overlay, kind.cancel_signal);
        overlay->show_centered();
        QTest::mousePress(overlay->card(), Qt::LeftButton, {}, QPoint(3, 3));
        // Sent to the overlay itself, so its own check of the position decides.
        // QRect::bottomRight() is the last pixel inside the card, which makes this the edge case
        // that still counts as on it.
        QTest::mousePress(overlay, Qt::RightButton, {}, overlay->card()->geometry().bottomRight());
        const auto labels = overlay->card()->findChildren<QLabel*>();
        ASSERT_FALSE(labels.isEmpty());
        // A press that a label does not accept travels up to its parents. It must not reach the
        // overlay as a press outside the card.
        for (QLabel* label : labels) QTest::mousePress(label, Qt::LeftButton, {}, QPoint(1, 1));
        EXPECT_EQ(cancelled.count(), 0);
        EXPECT_FALSE(overlay->isHidden());
    }
}

TEST(OverlayFrame, EscapeCancelsEvenWhileAButtonHasFocusAndOtherKeysPassOn) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        QWidget host;
        host.resize(900, 600);
        OverlayBase* overlay = kind.make(&host);
        QSignalSpy cancelled(overlay, kind.cancel_signal);
        overlay->show_centered();
        auto* button = overlay->card()->findChild<QPushButton*>();
        ASSERT_NE(button, nullptr);
        // Return, Enter and Space must not answer for the user when the overlay itself has the
        // key.
        for (const Qt::Key key : {Qt::Key_A, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            QTest::keyClick(overlay, key);
        }
        EXPECT_EQ(cancelled.count(), 0);
        EXPECT_FALSE(overlay->isHidden());
        // Sent straight to the button, so the overlay has to get Escape from a child instead of
        // receiving it directly.
        QTest::keyClick(button, Qt::Key_Escape);
        EXPECT_EQ(cancelled.count(), 1);
        EXPECT_TRUE(overlay->isHidden());
    }
}

TEST(OverlayFrame, ARepeatedAnswerOrAThrowingReceiverGivesOneSignalAndOneClose) {
    for (const Kind& kind : kinds()) {
        for (const bool throwing : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (throwing ? " throwing" : " repeated"));
            QWidget host;
            host.resize(900, 600);
            QPointer<OverlayBase> overlay = kind.make(&host);
            CloseCounter closes(overlay.data());
            int received = 0;
            bool shown_while_answered = false;
            // Connected before the receiver. Direct connections run in the order they were made,
            // so the spy counts the signal even when the receiver throws.
            QSignalSpy spy(overlay.data(), kind.cancel_signal);
            std::function<void()> receiver = [&] {
                ++received;
                // Records that the signal comes before the close: a receiver still finds the
                // overlay on screen.
                shown_while_answered = overlay && !overlay->isHidden();
                if (throwing) throw std::runtime_error("receiver failed");
            };
            // The card's type decides which signal to connect. The typed connect needs the
            // concrete class, which the spy's signal text does not.
            if (kind.answer) {
                if (auto* c = qobject_cast<ConfirmDialog*>(overlay.data()))
                    QObject::connect(c, &ConfirmDialog::rejected, receiver);
                else
                    QObject::connect(qobject_cast<UpdateNoticeDialog*>(overlay.data()),
                                     &UpdateNoticeDialog::dismissed, receiver);
            } else {
                QObject::connect(qobject_cast<AboutDialog*>(overlay.data()), &AboutDialog::closed, receiver);
            }
            overlay->show_centered();
            if (kind.answer) {
                kind.answer(overlay.data());
                // The first answer has closed the overlay, but its deletion is still queued, so
                // the pointer is valid and the guard against a second answer is what gets tested.
                // An exception from the receiver must not come out of either call.
                kind.answer(overlay.data());
            } else {
                QTest::keyClick(overlay.data(), Qt::Key_Escape);
            }
            EXPECT_EQ(received, 1);
            EXPECT_EQ(spy.count(), 1);
            EXPECT_TRUE(shown_while_answered);
            EXPECT_EQ(closes.count, 1);
            EXPECT_TRUE(overlay->isHidden());
            delete_later_now();
            EXPECT_TRUE(overlay.isNull());
        }
    }
}

TEST(OverlayFrame, AfterTheHostGrowsTheNewlyUncoveredSpaceStillHitsTheOverlay) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        QWidget host;
        auto* behind = new QPushButton(QStringLiteral("Clear data"), &host);
        host.resize(800, 500);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // Larger than the host will be after growing, so the button lies behind every point of it.
        // A gap in the overlay would let the click through to the button.
        behind->setGeometry(0, 0, 1400, 1000);
        QSignalSpy pressed_behind(behind, &QPushButton::pressed);
        QPointer<OverlayBase> overlay = kind.make(&host);
        QSignalSpy cancelled(overlay.data(), kind.cancel_signal);
        overlay->show_centered();

        host.resize(1300, 900);
        // On a shown window the new size may arrive only with later events, so the geometry is
        // read after it has settled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return host.size() == QSize(1300, 900); }));
        EXPECT_EQ(overlay->geometry(), QRect(0, 0, 1300, 900));
        const QRect card = overlay->card()->geometry();
        EXPECT_EQ(card.x(), (1300 - kind.card_width) / 2);
        EXPECT_EQ(card.y(), (900 - card.height()) / 2);
        // Covered, never disabled.
        EXPECT_TRUE(behind->isEnabled());
        // This point is outside the first 800 by 500 area and beyond the centred card, so only an
        // overlay that grew with its host can be the topmost child there.
        EXPECT_EQ(host.childAt(1250, 850), overlay.data());

        // Clicks the native window and not a chosen widget, so Qt finds the receiver by position
        // as it does for a real click. This needs the host to be shown, as windowHandle() is null
        // before that.
        QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, QPoint(1250, 850));
        EXPECT_EQ(cancelled.count(), 1);
        EXPECT_EQ(pressed_behind.count(), 0);
        // The click goes through the event loop, which may already have run the
        // overlay's deferred deletion.
        EXPECT_TRUE(overlay.isNull() || overlay->isHidden());
        delete_later_now();
        EXPECT_TRUE(overlay.isNull());
    }
}

}  // namespace
}  // namespace kestrovan::ui
