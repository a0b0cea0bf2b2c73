#include "kestrovan/ui/dialogs/profile_prompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace kestrovan::ui {
namespace {

const QString DB = QStringLiteral("/data/Kest<b>rovan/kestrovan.db");
const QString FOLDER = QStringLiteral("/data/Kest<b>rovan");

struct Expected {
    const char* name;
    std::function<std::unique_ptr<QMessageBox>()> make;
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QStringList informative;
    QStringList buttons;  // in order
    QList<QMessageBox::ButtonRole> roles;
};

QString damaged_title() { return QString::fromUtf8("Kestrovan \u2014 data file damaged"); }
QString unrecoverable_title() { return QString::fromUtf8("Kestrovan \u2014 can't open your data"); }

std::vector<Expected> boxes() {
    return {
        {"damaged", [] { return make_corrupt_db_box(DB); }, QMessageBox::Warning, damaged_title(),
         "Kestrovan's saved-data file is damaged and can't be opened.",
         {"This can happen after a power loss or an unexpected shutdown.", "",
          "\"Reset Kestrovan data\" saves the damaged file as a dated backup in", FOLDER,
          QString::fromUtf8("and starts you with empty sites and labels \u2014 your saved sites and device labels "
                            "will be cleared. No network scan is affected; this is only your local saved data.")},
         {"Reset Kestrovan data", "Quit"}, {QMessageBox::AcceptRole, QMessageBox::RejectRole}},
        {"folder", [] { return make_unrecoverable_box(DB, false); }, QMessageBox::Critical, unrecoverable_title(),
         "Kestrovan can't write to its data folder.",
         {"The folder", FOLDER,
          "is read-only or you don't have permission to write there, so resetting the data won't help. Fix the "
          "folder's permissions (or free up disk space) and start Kestrovan again."},
         {"Quit"}, {QMessageBox::RejectRole}},
        {"reset failed", [] { return make_unrecoverable_box(DB, true); }, QMessageBox::Critical, unrecoverable_title(),
         "Kestrovan couldn't reset its data file.",
         {"The damaged file in", FOLDER,
          "could not be replaced. Close any other copy of Kestrovan and try again, or remove the file manually."},
         {"Quit"}, {QMessageBox::RejectRole}},
        {"in use", [] { return make_in_use_box(DB); }, QMessageBox::Critical, unrecoverable_title(),
         "Kestrovan's saved-data file is in use by another program.",
         {"The file in", FOLDER,
          "is locked by another program, perhaps another copy of Kestrovan. Your data is not damaged. Close it and "
          "start Kestrovan again."},
         {"Quit"}, {QMessageBox::RejectRole}},
        {"not a file", [] { return make_file_unusable_box(DB, storage::FileFault::NotRegular); }, QMessageBox::Critical,
         unrecoverable_title(), "Kestrovan's data file isn't a regular file.",
         {"The data file", DB,
          "is a folder or another kind of entry that can't hold Kestrovan's data. Move it out of the way or rename "
          "it and start Kestrovan again."},
         {"Quit"}, {QMessageBox::RejectRole}},
        {"no access", [] { return make_file_unusable_box(DB, storage::FileFault::NoAccess); }, QMessageBox::Critical,
         unrecoverable_title(), "Kestrovan doesn't have permission to use its data file.",
         {"The data file", DB,
          "is read-only or you don't have permission to read and write it, so resetting the data won't help. Fix "
          "the file's permissions and start Kestrovan again."},
         {"Quit"}, {QMessageBox::RejectRole}},
        {"cannot open", [] { return make_file_unusable_box(DB, storage::FileFault::None); }, QMessageBox::Critical,
         unrecoverable_title(), "Kestrovan can't open its data file.",
         {"The data file", DB,
          "could not be opened, although its folder can be written. Check the disk, or move the file out of the "
          "way, and start Kestrovan again."},
         {"Quit"}, {QMessageBox::RejectRole}},
    };
}

// Shows `box` modally and presses `key` in it once it is up.
void exec_pressing(QMessageBox& box, Qt::Key key) {
    QTimer::singleShot(0, &box, [&box, key] { QTest::keyClick(&box, key); });
    box.exec();
}

TEST(ProfilePrompts, TextsButtonsAndRolesOfEachBox) {
    for (const Expected& e : boxes()) {
        SCOPED_TRACE(e.name);
        auto box = e.make();
        EXPECT_EQ(box->icon(), e.icon);
        EXPECT_EQ(box->windowTitle(), e.title);
        EXPECT_EQ(box->text(), e.text);
        EXPECT_EQ(box->informativeText(), e.informative.join('\n'));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
        ASSERT_TRUE(informative);
        EXPECT_EQ(informative->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->parent(), nullptr);
        const QList<QAbstractButton*> buttons = box->buttons();
        QStringList texts;
        QList<QMessageBox::ButtonRole> roles;
        // QMessageBox lays buttons out by role; read them in the order added.
        for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) {
            if (!buttons.contains(b)) continue;
            texts << b->text();
            roles << box->buttonRole(b);
        }
        EXPECT_EQ(texts, e.buttons);
        EXPECT_EQ(roles, e.roles);
        EXPECT_EQ(box->defaultButton()->text(), "Quit");
        exec_pressing(*box, Qt::Key_Return);
        EXPECT_EQ(box->clickedButton()->text(), "Quit");
    }
}

TEST(ProfilePrompts, OnlyTheResetButtonAnswersReset) {
    struct Row {
        const char* name;
        std::function<void(QMessageBox&)> act;
        QString answer;
    };
    const Row rows[] = {
        {"Enter", [](QMessageBox& b) { exec_pressing(b, Qt::Key_Enter); }, "quit"},
        {"Escape", [](QMessageBox& b) { exec_pressing(b, Qt::Key_Escape); }, "quit"},
        {"close button", [](QMessageBox& b) {
             QTimer::singleShot(0, &b, [&b] { b.close(); });
             b.exec();
         }, "quit"},
        {"Reset", [](QMessageBox& b) {
             QTimer::singleShot(0, &b, [&b] {
                 for (QAbstractButton* button : b.buttons())
                     if (button->text() == "Reset Kestrovan data") button->click();
             });
             b.exec();
         }, "reset"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto box = make_corrupt_db_box(DB);
        r.act(*box);
        EXPECT_EQ(corrupt_db_answer(*box), r.answer);
    }
}

}  // namespace
}  // namespace kestrovan::ui
