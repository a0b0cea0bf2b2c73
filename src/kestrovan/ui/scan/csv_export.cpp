/*
 * Takes a device list to a CSV file the user picks: an empty list returns at once, then the dialog
 * supplies a path, the exporter writes to it, and the outcome comes back as an enum value. The
 * dialog call goes through one replaceable function held in a static, which export_csv and
 * set_save_file_chooser share without a lock.
 */
#include "kestrovan/ui/scan/csv_export.h"

#include <filesystem>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include "kestrovan/export/csv_exporter.h"
#include "kestrovan/i18n.h"
#include "kestrovan/log.h"
#include "kestrovan/ui/shared/toast.h"

namespace kestrovan::ui {
namespace {

const log::Logger logger("kestrovan.ui.scan_page");

SaveFileChooser& chooser_override() {
    static SaveFileChooser chooser;
    return chooser;
}

QString choose_file(QWidget* parent, const QString& caption, const QString& initial, const QString& filter) {
    if (const SaveFileChooser& chooser = chooser_override()) return chooser(parent, caption, initial, filter);
    return QFileDialog::getSaveFileName(parent, caption, initial, filter);
}

}  // namespace

QString _initial_export_path() {
    // A bare name would open the dialog in the working folder, wherever the
    // program was started from.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The empty test comes first because a QDir made from an empty path stands for the working
    // folder, which would pass as existing.
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    const QString name = export_::suggested_filename();
    return folder.isEmpty() || !QDir(folder).exists() ? name : QDir(folder).filePath(name);
}

SaveFileChooser set_save_file_chooser(SaveFileChooser chooser) {
    return std::exchange(chooser_override(), std::move(chooser));
}

CsvExportResult export_csv(QWidget* parent, const std::vector<DeviceEntry>& devices,
                           const std::function<void()>& on_written) {
    if (devices.empty()) return CsvExportResult::nothing_to_export;
    const QString path = choose_file(parent, QCoreApplication::translate("kestrovan", "Export CSV"), _initial_export_path(), QCoreApplication::translate("kestrovan", "CSV files (*.csv)"));
    if (path.isEmpty()) return CsvExportResult::cancelled;
    try {
        export_::write_csv(devices, path);
    } catch (const std::filesystem::filesystem_error& e) {
        // The log gets the path and the exception's full text, the toast only the system's reason.
        // Without a parent there is no toast, and the caller still gets `failed`.
        logger.error("CSV export failed for %s: %s", path, e.what());
        if (parent) toast(parent, fmt(QCoreApplication::translate("kestrovan", "Export failed — %1"), QString::fromStdString(e.code().message())));
        return CsvExportResult::failed;
    }
    if (on_written) on_written();
    return CsvExportResult::written;
}

}  // namespace kestrovan::ui
