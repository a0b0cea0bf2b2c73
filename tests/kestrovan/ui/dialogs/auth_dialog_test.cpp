// The scan-authorization question: its answers through exec(), the stored
// acknowledgment on a temporary profile, its window settings and placement.
#include "kestrovan/ui/dialogs/auth_dialog.h"

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include "kestrovan/storage/auth_provider.h"
#include "kestrovan/storage/settings_store.h"

namespace kestrovan::ui {
namespace {

// Answers the next modal dialog once it is up, from inside its exec().
void answer_next_modal(std::function<void(QWidget*)> answer) {
    // exec() blocks its caller, so the answer has to be queued before it; the zero timer then
    // fires inside the event loop that exec() runs. The callback is captured by value because this
    // function has returned by then.
    QTimer::singleShot(0, [answer] {
        QWidget* modal = QApplication::activeModalWidget();
        // The timer may fire before the dialog has become modal. In that case the function queues
        // itself again, and it goes on doing so while an event loop runs and no modal widget
        // exists.
        if (modal == nullptr) {
            answer_next_modal(answer);
            return;
        }
        answer(modal);
    });
}

void click(QWidget* dialog, const char* name) {
    auto* button = dialog->findChild<QPushButton*>(QString::fromLatin1(name));
    // ASSERT_TRUE returns from this helper alone, not from the test that called it; the streamed
    // name tells which button was not found.
    ASSERT_TRUE(button) << name;
    button->click();
}

TEST(AuthorizationDialog, AcceptIsTheOnlyYes) {
    // Each row pairs one way of ending the dialog with the code exec() must return. Escape and
    // closing the window have to count as a refusal, the same as Cancel.
    const struct {
        const char* what;
        std::function<void(QWidget*)> answer;
        int result;
    } cases[] = {
        {"Accept", [](QWidget* d) { click(d, "authAcceptButton"); }, QDialog::Accepted},
        {"Cancel", [](QWidget* d) { click(d, "authCancelButton"); }, QDialog::Rejected},
        {"Escape", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }, QDialog::Rejected},
        {"close", [](QWidget* d) { d->close(); }, QDialog::Rejected},
    };
    QWidget window;
    window.resize(800, 600);
    window.show();
    for (const auto& c : cases) {
        // Every case gets a new dialog, so a result left from the previous one cannot satisfy the
        // check.
        AuthorizationDialog dialog(&window);
        answer_next_modal(c.answer);
        EXPECT_EQ(dialog.exec(), c.result) << c.what;
    }
}

TEST(AuthorizationDialog, AcceptedOnceIsStoredOnceAndCancelStoresNothing) {
    // Declared before the store, so it is destroyed after it, and the database is released before
    // its directory is removed.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto settings = std::make_shared<storage::SettingsStore>(dir.filePath(QStringLiteral("kestrovan.db")));
    // The gate shares the store with the test, which lets the checks below read the stored value
    // directly.
    storage::StoreAuthorizationProvider gate(settings);
    QWidget window;
    window.resize(800, 600);
    window.show();
    int shown = 0;
    // The scan page's step before a launch: ask only while not authorized.
    const auto start_request = [&](const char* button) {
        // Once authorized, the function returns before a dialog is made, so the counter stays
        // where it was.
        if (gate.is_authorized()) return true;
        // The counter is captured by reference and lives in the test body; the button name is
        // copied, as it is a parameter of this call.
        answer_next_modal([&shown, button](QWidget* d) {
            ++shown;
            click(d, button);
        });
        const bool accepted = ask_scan_authorization(&window);
        // The acknowledgment is recorded by the caller and only after a yes, so a refusal leaves
        // the key without a value.
        if (accepted) gate.record_acknowledgment();
        return accepted;
    };

    EXPECT_FALSE(start_request("authCancelButton"));
    EXPECT_FALSE(settings->get(storage::ACK_KEY).has_value());
    EXPECT_FALSE(start_request("authCancelButton"));  // a new dialog each time
    // Two refusals give two dialogs, because nothing was stored after the first.
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(start_request("authAcceptButton"));
    EXPECT_EQ(shown, 3);
    const std::optional<QString> stamp = settings->get(storage::ACK_KEY);
    ASSERT_TRUE(stamp.has_value());
    // The offset at the end shows that the stamp is written in UTC.
    EXPECT_TRUE(stamp->endsWith(QStringLiteral("+00:00"))) << stamp->toStdString();
    // The cancel button is named on purpose: were a dialog to appear, this call would return false
    // and the counter would reach 4.
    EXPECT_TRUE(start_request("authCancelButton"));  // not asked again
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(settings->get(storage::ACK_KEY), stamp);
    // deleteLater() takes effect when control returns to an event loop, and the test body runs
    // none here, so the pending deletions are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.findChildren<AuthorizationDialog*>().isEmpty());  // every dialog deleted
}

TEST(AuthorizationDialog, FramelessFixedWidthAndTheStatementWraps) {
    QWidget window;
    AuthorizationDialog dialog(&window);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("authDialog"));
    EXPECT_TRUE(dialog.isModal());
    // Compares the whole flag set, so an additional window hint fails too.
    EXPECT_EQ(dialog.windowFlags(), Qt::Dialog | Qt::FramelessWindowHint);
    EXPECT_EQ(dialog.minimumWidth(), 440);
    EXPECT_EQ(dialog.maximumWidth(), 440);
    auto* title = dialog.findChild<QLabel*>(QStringLiteral("authDialogTitle"));
    auto* body = dialog.findChild<QLabel*>(QStringLiteral("authDialogBody"));
    ASSERT_TRUE(title && body);
    EXPECT_EQ(title->text(), QStringLiteral("Authorization to scan"));
    EXPECT_FALSE(title->wordWrap());
    EXPECT_TRUE(body->wordWrap());
    auto* accept_button = dialog.findChild<QPushButton*>(QStringLiteral("authAcceptButton"));
    ASSERT_TRUE(accept_button);
    EXPECT_TRUE(accept_button->isDefault());

    // The height is taken once, then the text is doubled. With the width held at 440 the longer
    // text can only go into more lines, so the dialog must grow taller.
    dialog.adjustSize();
    const int short_height = dialog.height();
    body->setText(body->text() + QLatin1Char(' ') + body->text());
    dialog.adjustSize();
    EXPECT_EQ(dialog.width(), 440);
    EXPECT_GT(dialog.height(), short_height);

    dialog.show();  // shown, it takes the wrapped height of its content
    EXPECT_EQ(dialog.height(), dialog.heightForWidth(440));
    // The label must get at least the height its wrapped text needs at its real width, or the last
    // lines would be cut off.
    EXPECT_GE(body->height(), body->heightForWidth(body->width()));
}

TEST(AuthorizationDialog, CentredOnTheParentWindowEvenPartlyOffScreen) {
    QWidget window;
    // The window's centre lies near x = 150, so a dialog 440 wide starts at about 150 - 220 = -70.
    // That makes the check for a negative x meaningful.
    window.setGeometry(-300, -200, 900, 640);
    window.show();
    // The parent handed over is a small inner widget, so centring has to use its top-level window
    // and not the widget itself.
    auto* inner = new QWidget(&window);  // any widget of the window will do
    inner->setGeometry(10, 10, 50, 50);
    AuthorizationDialog dialog(inner);
    dialog.show();
    EXPECT_EQ(dialog.geometry().center(), window.geometry().center());
    EXPECT_LT(dialog.x(), 0);  // not clamped to the screen
}

TEST(AuthorizationDialog, WithoutAParentItIsNotMoved) {
    AuthorizationDialog dialog;
    // With no parent there is nothing to centre on, so showing the dialog must keep the position
    // set here.
    dialog.move(123, 45);
    dialog.show();
    EXPECT_EQ(dialog.pos(), QPoint(123, 45));
}

}  // namespace
}  // namespace kestrovan::ui
