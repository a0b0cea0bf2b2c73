/*
 * Builds the message boxes shown when the saved-data file can't be used, and turns the one real
 * choice among them into an answer string. The make_ functions choose their texts, pass them to
 * make_box, add their buttons and return an unshown box that the caller owns. The
 * MessageBoxPrompts methods build a box, run it with exec() and let it be destroyed afterwards.
 * Only the damaged-file box has a button besides Quit, so only its prompt reads the result,
 * through corrupt_db_answer, once exec() has ended.
 */
#include "kestrovan/ui/dialogs/profile_prompts.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

namespace kestrovan::ui {

namespace {

const QString TITLE_DAMAGED = QStringLiteral("Kestrovan \u2014 data file damaged");
// Shared by the unrecoverable, in-use and unusable-file boxes, so a change here shows in all
// three.
const QString TITLE_UNRECOVERABLE = QStringLiteral("Kestrovan \u2014 can't open your data");
// Serves as the button's label and as the text corrupt_db_answer compares with. The damaged-file
// message quotes the same words in a literal of its own, which has to be changed along with this
// one.
const QString RESET_TEXT = QStringLiteral("Reset Kestrovan data");
const QString QUIT_TEXT = QStringLiteral("Quit");

// Joins the informative strings with newlines, so an empty entry becomes a blank line: "A", "",
// "B" shows A, a gap, then B.
std::unique_ptr<QMessageBox> make_box(QMessageBox::Icon icon, const QString& title, const QString& text,
                                      const QStringList& informative) {
    auto box = std::make_unique<QMessageBox>();
    box->setIcon(icon);
    box->setWindowTitle(title);
    // The folder path is outside text: never let it be read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setInformativeText(informative.join(QLatin1Char('\n')));
    // The path is part of the informative text, which has a label of its own. That label is
    // created by setInformativeText, so the lookup has to come after that call; the null check
    // covers a lookup that finds nothing.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    return box;
}

// Makes Quit the answer for Return, Escape and closing the window, so a box that also offers Reset
// takes it only when that button is chosen on purpose.
void add_quit(QMessageBox& box) {
    QPushButton* quit = box.addButton(QUIT_TEXT, QMessageBox::RejectRole);
    box.setDefaultButton(quit);
    box.setEscapeButton(quit);
}

}  // namespace

std::unique_ptr<QMessageBox> make_corrupt_db_box(const QString& db_path) {
    auto box = make_box(QMessageBox::Warning, TITLE_DAMAGED,
                        QStringLiteral("Kestrovan's saved-data file is damaged and can't be opened."),
                        {QStringLiteral("This can happen after a power loss or an unexpected shutdown."), QString(),
                         QStringLiteral("\"Reset Kestrovan data\" saves the damaged file as a dated backup in"),
                         data_folder_of(db_path),
                         QStringLiteral("and starts you with empty sites and labels \u2014 your saved sites and device "
                                        "labels will be cleared. No network scan is affected; this is only your "
                                        "local saved data.")});
    // corrupt_db_answer checks this role as well as the text, so changing either one here alone
    // would turn every reset into "quit".
    box->addButton(RESET_TEXT, QMessageBox::AcceptRole);
    add_quit(*box);
    return box;
}

std::unique_ptr<QMessageBox> make_unrecoverable_box(const QString& db_path, bool writable) {
    std::unique_ptr<QMessageBox> box;
    // The flag picks the advice: without write access another reset would fail too, so the text
    // points at the folder's permissions; with it, the text points at the damaged file itself.
    if (!writable) {
        box = make_box(QMessageBox::Critical, TITLE_UNRECOVERABLE,
                       QStringLiteral("Kestrovan can't write to its data folder."),
                       {QStringLiteral("The folder"), data_folder_of(db_path),
                        QStringLiteral("is read-only or you don't have permission to write there, so resetting the "
                                       "data won't help. Fix the folder's permissions (or free up disk space) and "
                                       "start Kestrovan again.")});
    } else {
        box = make_box(QMessageBox::Critical, TITLE_UNRECOVERABLE,
                       QStringLiteral("Kestrovan couldn't reset its data file."),
                       {QStringLiteral("The damaged file in"), data_folder_of(db_path),
                        QStringLiteral("could not be replaced. Close any other copy of Kestrovan and try again, or "
                                       "remove the file manually.")});
    }
    add_quit(*box);
    return box;
}

// Offers no reset, since the text tells the user that the data is intact and only locked.
std::unique_ptr<QMessageBox> make_in_use_box(const QString& db_path) {
    auto box = make_box(QMessageBox::Critical, TITLE_UNRECOVERABLE,
                        QStringLiteral("Kestrovan's saved-data file is in use by another program."),
                        {QStringLiteral("The file in"), data_folder_of(db_path),
                         QStringLiteral("is locked by another program, perhaps another copy of Kestrovan. Your data "
                                        "is not damaged. Close it and start Kestrovan again.")});
    add_quit(*box);
    return box;
}

std::unique_ptr<QMessageBox> make_file_unusable_box(const QString& db_path, storage::FileFault fault) {
    QString text;
    QString tail;
    // There is no default and both strings start empty, so a new FileFault value needs its own
    // case here.
    switch (fault) {
    case storage::FileFault::NotRegular:
        text = QStringLiteral("Kestrovan's data file isn't a regular file.");
        tail = QStringLiteral("is a folder or another kind of entry that can't hold Kestrovan's data. Move it out of "
                              "the way or rename it and start Kestrovan again.");
        break;
    case storage::FileFault::NoAccess:
        text = QStringLiteral("Kestrovan doesn't have permission to use its data file.");
        tail = QStringLiteral("is read-only or you don't have permission to read and write it, so resetting the data "
                              "won't help. Fix the file's permissions and start Kestrovan again.");
        break;
    // No fault was found in the file itself. The text states that the folder can be written, so a
    // caller must have settled that before passing None.
    case storage::FileFault::None:
        text = QStringLiteral("Kestrovan can't open its data file.");
        tail = QStringLiteral("could not be opened, although its folder can be written. Check the disk, or move the "
                              "file out of the way, and start Kestrovan again.");
        break;
    }
    auto box = make_box(QMessageBox::Critical, TITLE_UNRECOVERABLE, text,
                        {QStringLiteral("The data file"),
                         QDir::toNativeSeparators(QFileInfo(db_path).absoluteFilePath()), tail});
    add_quit(*box);
    return box;
}

QString corrupt_db_answer(const QMessageBox& box) {
    // Null while no button has been clicked, which counts as "quit". Text and role must both match
    // for "reset", so whatever is not recognised leaves the data alone.
    QAbstractButton* clicked = box.clickedButton();
    const bool reset = clicked && clicked->text() == RESET_TEXT && box.buttonRole(clicked) == QMessageBox::AcceptRole;
    return reset ? QStringLiteral("reset") : QStringLiteral("quit");
}

QString MessageBoxPrompts::prompt_corrupt_db(const QString& db_path) {
    auto box = make_corrupt_db_box(db_path);
    box->exec();
    return corrupt_db_answer(*box);
}

void MessageBoxPrompts::prompt_unrecoverable(const QString& db_path, bool writable) {
    // The temporary box lives until the end of the full expression, so it outlasts exec().
    make_unrecoverable_box(db_path, writable)->exec();
}

void MessageBoxPrompts::prompt_in_use(const QString& db_path) { make_in_use_box(db_path)->exec(); }

void MessageBoxPrompts::prompt_file_unusable(const QString& db_path, storage::FileFault fault) {
    make_file_unusable_box(db_path, fault)->exec();
}

}  // namespace kestrovan::ui
