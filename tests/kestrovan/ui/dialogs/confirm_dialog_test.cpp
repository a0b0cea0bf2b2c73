// The confirm dialog's card, texts and answers.
#include "kestrovan/ui/dialogs/confirm_dialog.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "support/ui/app.h"

namespace kestrovan::ui {
namespace {

// Builds confirm dialogs on a host widget and checks their layout, their wording and how they
// answer. A shared factory supplies texts with markup in them and lets a test vary the cancel text
// and the destructive style. The answer tests spy on both signals and then click, press keys or
// call the handlers directly, expecting one answer at most per dialog. Most tests leave the host
// unshown; the focus test has to show and activate it first.
class ConfirmDialogTest : public ::testing::Test {
protected:
    QWidget host;
    // The host is sized but not shown. The tests therefore ask isHidden(), which reflects the
    // dialog's own show or hide state, since isVisible() is false for a child of an unshown
    // window.
    void SetUp() override { host.resize(1000, 700); }

    // No cancel text means the dialog uses its own translated one. The tags in the title and
    // message are there to reveal a label that would render them. The host owns the returned
    // dialog.
    ConfirmDialog* make(const std::optional<QString>& cancel = std::nullopt, bool destructive = true) {
        return new ConfirmDialog(&host, QStringLiteral("Delete “<b>Lab</b>”?"), QStringLiteral("Gone <i>for good</i>."),
                                 QStringLiteral("Delete"), cancel, destructive);
    }
};

TEST_F(ConfirmDialogTest, BuildsTheCardWithPlainTextsAndTheButtonsAtTheTrailingEnd) {
    ConfirmDialog* dialog = make();
    auto* title = dialog->findChild<QLabel*>(QStringLiteral("confirmTitle"));
    auto* message = dialog->findChild<QLabel*>(QStringLiteral("confirmMessage"));
    auto* icon = dialog->findChild<QLabel*>(QStringLiteral("confirmIcon"));
    ASSERT_TRUE(title && message && icon);
    for (QLabel* label : {title, message}) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->wordWrap());
    }
    EXPECT_EQ(title->text(), QStringLiteral("Delete “<b>Lab</b>”?"));
    EXPECT_EQ(message->text(), QStringLiteral("Gone <i>for good</i>."));
    EXPECT_EQ(icon->size(), QSize(26, 26));
    ASSERT_FALSE(icon->pixmap().isNull());
    // The device-independent size divides out the pixel ratio, so this holds on a high-density
    // screen as well.
    EXPECT_EQ(icon->pixmap().deviceIndependentSize(), QSizeF(26, 26));

    EXPECT_EQ(dialog->cancel_button()->objectName(), QStringLiteral("confirmCancelBtn"));
    EXPECT_EQ(dialog->confirm_button()->objectName(), QStringLiteral("confirmDeleteBtn"));
    EXPECT_EQ(dialog->confirm_button()->text(), QStringLiteral("Delete"));
    for (QPushButton* button : {dialog->cancel_button(), dialog->confirm_button()}) {
        // Neither button may be a default or auto-default one, or Return could trigger a
        // destructive action without a deliberate click.
        EXPECT_FALSE(button->isDefault());
        EXPECT_FALSE(button->autoDefault());
        EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);  // Tab still reaches them
    }
    // Positions are only read after this call, because the layout has not placed the buttons
    // before it.
    dialog->show_centered();
    // Cancel first, the confirm button last, both at the trailing end.
    EXPECT_LT(dialog->cancel_button()->x(), dialog->confirm_button()->x());
    // QRect::right() is x + width - 1, hence the + 1 to get the true edge. The button must end 20
    // pixels before the card's edge, give or take one.
    EXPECT_NEAR(dialog->confirm_button()->geometry().right() + 1, dialog->card()->width() - 20, 1);  // the border
    // The same + 1 gives the edge of the cancel button, and 8 is the gap between the two.
    EXPECT_EQ(dialog->cancel_button()->geometry().right() + 1 + 8, dialog->confirm_button()->x());
    // The icon stays at the top however far the texts wrap.
    EXPECT_LE(icon->y(), title->y() + 2);
}

TEST_F(ConfirmDialogTest, CancelTextAndConfirmStyleFollowTheArguments) {
    // The second row separates an empty text from an absent one: an empty string is kept as it is,
    // while nullopt becomes "Cancel". The last row shows that the destructive flag changes the
    // object name of the confirm button.
    const struct {
        std::optional<QString> cancel;
        bool destructive;
        QString cancel_text;
        QString confirm_name;
    } cases[] = {
        {std::nullopt, true, QStringLiteral("Cancel"), QStringLiteral("confirmDeleteBtn")},
        {QString(), true, QString(), QStringLiteral("confirmDeleteBtn")},
        {QStringLiteral("Keep it"), false, QStringLiteral("Keep it"), QStringLiteral("confirmOkBtn")},
    };
    for (const auto& c : cases) {
        ConfirmDialog* dialog = make(c.cancel, c.destructive);
        EXPECT_EQ(dialog->cancel_button()->text(), c.cancel_text);
        EXPECT_EQ(dialog->confirm_button()->objectName(), c.confirm_name);
    }
    test::ScopedLanguage arabic(QStringLiteral("ar"));
    // The default text is looked up as the dialog is built, so one made after the switch has the
    // Arabic word.
    EXPECT_EQ(make()->cancel_button()->text(), QStringLiteral("إلغاء"));
}

TEST_F(ConfirmDialogTest, TheConfirmButtonAcceptsOnceWhileStillShownThenCloses) {
    QPointer<ConfirmDialog> dialog = make();
    QSignalSpy accepted(dialog.data(), &ConfirmDialog::accepted);
    QSignalSpy rejected(dialog.data(), &ConfirmDialog::rejected);
    bool shown_during_action = false;
    // Records whether the dialog is still up while the signal is being delivered. This fixes the
    // order: accepted is emitted first, and the dialog is hidden after the receivers have run.
    QObject::connect(dialog.data(), &ConfirmDialog::accepted, &host,
                     [&] { shown_during_action = dialog && !dialog->isHidden(); });
    dialog->show_centered();
    QTest::mouseClick(dialog->confirm_button(), Qt::LeftButton);
    // Both handlers are called again after the answer. The counts below must not move, so the
    // first answer is final and a late rejection cannot follow an acceptance.
    dialog->_reject();
    dialog->_accept();
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(rejected.count(), 0);
    EXPECT_TRUE(shown_during_action);
    EXPECT_TRUE(dialog->isHidden());
}

TEST_F(ConfirmDialogTest, CancelRejectsAndReturnOrEnterAnswerNothing) {
    ConfirmDialog* dialog = make();
    QSignalSpy accepted(dialog, &ConfirmDialog::accepted);
    QSignalSpy rejected(dialog, &ConfirmDialog::rejected);
    dialog->show_centered();
    // Return and the keypad's Enter are different key codes, and both are sent to the dialog and
    // to its two buttons, six key presses in all. The sum of both signals must stay at zero.
    for (QWidget* target : {static_cast<QWidget*>(dialog), static_cast<QWidget*>(dialog->confirm_button()),
                            static_cast<QWidget*>(dialog->cancel_button())}) {
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter);
    }
    EXPECT_EQ(accepted.count() + rejected.count(), 0);
    EXPECT_FALSE(dialog->isHidden());
    QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_TRUE(dialog->isHidden());
}

TEST_F(ConfirmDialogTest, ShownItHoldsTheFocusAndTheWidgetsBehindStayEnabled) {
    auto* behind = new QPushButton(QStringLiteral("Clear data"), &host);
    host.show();
    // A widget has focus only within the active window, so the focus checks below would fail
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    ConfirmDialog* dialog = make();
    dialog->show_centered();
    // The focus sits on the dialog itself and not on a button, so a stray key press does not land
    // on an answer.
    EXPECT_TRUE(dialog->hasFocus());
    EXPECT_TRUE(behind->isEnabled());
    EXPECT_FALSE(dialog->cancel_button()->hasFocus());
    EXPECT_FALSE(dialog->confirm_button()->hasFocus());
}

}  // namespace
}  // namespace kestrovan::ui
