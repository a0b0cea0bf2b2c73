// The scan page's CSV export: the save dialog behind a seam, the write, and
// what the user and the usage statistics hear of it. GUI thread only.
#pragma once

#include <functional>
#include <vector>

#include <QString>

#include "kestrovan/models.h"

class QWidget;

namespace kestrovan::ui {

// Asks where to save: (parent, caption, initial path, filter) → the chosen
// path, empty when cancelled.
using SaveFileChooser =
    std::function<QString(QWidget* parent, const QString& caption, const QString& initial, const QString& filter)>;

// Where the file dialog opens: the suggested file name in the user's
// documents folder, else the home folder, else the bare name.
QString _initial_export_path();

// Test seam: replaces the chooser; an empty one restores the native dialog
// (QFileDialog::getSaveFileName). Returns the previous chooser.
SaveFileChooser set_save_file_chooser(SaveFileChooser chooser);

enum class CsvExportResult { nothing_to_export, cancelled, written, failed };

// Exports `devices` (a copy taken before the modal dialog runs its own event
// loop): no dialog for an empty list; a cancelled dialog writes nothing; a
// write that the OS refuses is logged ("CSV export failed for <path>") and
// shown as the toast "Export failed — <reason>"; only a written file calls
// `on_written` (the usage event). Errors other than I/O errors propagate.
CsvExportResult export_csv(QWidget* parent, const std::vector<DeviceEntry>& devices,
                           const std::function<void()>& on_written);

}  // namespace kestrovan::ui
