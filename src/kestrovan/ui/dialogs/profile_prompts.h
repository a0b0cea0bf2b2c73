// The message boxes of the profile guard. They appear before the catalogues
// and the style sheet are installed: fixed English, parentless, modal.
// GUI thread.
#pragma once

#include <memory>

#include <QMessageBox>
#include <QString>

#include "kestrovan/startup.h"

namespace kestrovan::ui {

// Built but not shown, so tests can read them; "Quit" is the default button.
std::unique_ptr<QMessageBox> make_corrupt_db_box(const QString& db_path);
std::unique_ptr<QMessageBox> make_unrecoverable_box(const QString& db_path, bool writable);
std::unique_ptr<QMessageBox> make_in_use_box(const QString& db_path);
std::unique_ptr<QMessageBox> make_file_unusable_box(const QString& db_path, storage::FileFault fault);

// The damaged-data box's answer: "reset" only for its Reset button.
QString corrupt_db_answer(const QMessageBox& box);

class MessageBoxPrompts final : public ProfilePrompts {
public:
    QString prompt_corrupt_db(const QString& db_path) override;
    void prompt_unrecoverable(const QString& db_path, bool writable) override;
    void prompt_in_use(const QString& db_path) override;
    void prompt_file_unusable(const QString& db_path, storage::FileFault fault) override;
};

}  // namespace kestrovan::ui
