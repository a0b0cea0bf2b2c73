// The scan page's export through the file-chooser seam.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "kestrovan/export/csv_exporter.h"
#include "kestrovan/ui/scan/csv_export.h"
#include "kestrovan/ui/shared/toast.h"
#include "support/log_capture.h"

namespace kestrovan::ui {
namespace {

// Answers every question with `path` and remembers what it was asked.
struct ScriptedChooser {
    // Installs a chooser that captures this object and keeps the one it replaces. An empty path
    // plays the part of a cancelled dialog.
    explicit ScriptedChooser(QString path) {
        previous = set_save_file_chooser([this, path](QWidget* parent, const QString& caption, const QString& initial,
                                                      const QString& filter) {
            ++asked;
            asked_parent = parent;
            asked_caption = caption;
            asked_initial = initial;
            asked_filter = filter;
            return path;
        });
    }
    // Puts the earlier chooser back, since the installed one points into this object and must not
    // be called after it is gone. Nested instances therefore have to end in reverse order, as
    // scopes make them do.
    ~ScriptedChooser() { set_save_file_chooser(previous); }
    // A copy would leave the installed chooser pointing at the original object, and both
    // destructors would restore the previous one.
    ScriptedChooser(const ScriptedChooser&) = delete;
    ScriptedChooser& operator=(const ScriptedChooser&) = delete;

    SaveFileChooser previous;
    int asked = 0;
    QWidget* asked_parent = nullptr;
    QString asked_caption, asked_initial, asked_filter;
};

// The second device lacks MAC, vendor, hostname and latency, so the export also meets empty
// fields. Each call builds a new, equal list.
std::vector<DeviceEntry> two_devices() {
    return {DeviceEntry(QStringLiteral("online"), QStringLiteral("10.0.0.2"), QStringLiteral("AA:BB:CC:00:00:02"),
                        QStringLiteral("Sonos"), QStringLiteral("kitchen"), 2.0),
            DeviceEntry(QStringLiteral("offline"), QStringLiteral("10.0.0.3"), std::nullopt, QString(), QString(),
                        std::nullopt)};
}

// Gives an empty string both when there is no toast and when the toast is hidden.
QString toast_text(QWidget& window) {
    auto* t = window.findChild<Toast*>();
    return t && t->isVisible() ? t->label()->text() : QString();
}

TEST(CsvExport, WritesTheGivenRowsToTheChosenPathAndCountsOnce) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    ScriptedChooser chooser(path);
    QWidget window;
    int events = 0;
    EXPECT_EQ(export_csv(&window, two_devices(), [&] { ++events; }), CsvExportResult::written);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(chooser.asked_parent, &window);
    EXPECT_EQ(chooser.asked_caption, "Export CSV");
    EXPECT_EQ(chooser.asked_filter, "CSV files (*.csv)");
    // The suggested name (no subnet) in the documents folder, else home.
    EXPECT_EQ(QFileInfo(chooser.asked_initial).fileName(), export_::suggested_filename());
    EXPECT_TRUE(QFileInfo(chooser.asked_initial).fileName().startsWith("kestrovan_scan_"));
    EXPECT_TRUE(QFileInfo(chooser.asked_initial).isAbsolute()) << chooser.asked_initial.toStdString();
    EXPECT_TRUE(QFileInfo(chooser.asked_initial).dir().exists());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file must match the renderer's output byte for byte. The CSV format itself is not judged
    // here.
    EXPECT_EQ(file.readAll(), export_::render_csv(two_devices()));
    EXPECT_EQ(toast_text(window), QString());  // a success is not announced
}

TEST(CsvExport, AnEmptyListAsksNothingAndACancelWritesNothing) {
    QTemporaryDir dir;
    QWidget window;
    int events = 0;
    {
        ScriptedChooser chooser(dir.filePath(QStringLiteral("never.csv")));
        EXPECT_EQ(export_csv(&window, {}, [&] { ++events; }), CsvExportResult::nothing_to_export);
        // An empty list is turned away before the dialog, so the user is not asked for a name in
        // vain.
        EXPECT_EQ(chooser.asked, 0);
    }
    {
        // Braces are needed: with parentheses this line would declare a function instead of an
        // object.
        ScriptedChooser chooser{QString()};
        EXPECT_EQ(export_csv(&window, two_devices(), [&] { ++events; }), CsvExportResult::cancelled);
        EXPECT_EQ(chooser.asked, 1);
    }
    EXPECT_EQ(events, 0);
    // Holds for both blocks: neither the empty list nor the cancelled dialog may leave a file
    // behind.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(CsvExport, ARefusedWriteIsLoggedAndToastedAndNotCounted) {
    // A folder that is a file refuses even root.
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("plain-file"));
    {
        // The inner scope closes the file, so that just a plain file is left where the path below
        // needs a folder.
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString path = blocker + QStringLiteral("/scan.csv");
    ScriptedChooser chooser(path);
    QWidget window;
    window.resize(600, 400);
    // A child widget counts as visible only when its window is shown, and toast_text reads nothing
    // from a hidden toast.
    window.show();
    // Has to exist before the export, which logs its error during the call.
    test::LogCapture logs(log::Level::Error);
    int events = 0;
    EXPECT_EQ(export_csv(&window, two_devices(), [&] { ++events; }), CsvExportResult::failed);
    EXPECT_EQ(events, 0);
    const auto errors = logs.messages(log::Level::Error, "kestrovan.ui.scan_page");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(QString::fromStdString(errors[0]).startsWith("CSV export failed for " + path)) << errors[0];
    // The toast gives the system's reason without the path; the path is in the log message.
    EXPECT_EQ(toast_text(window), "Export failed — Not a directory");
}

}  // namespace
}  // namespace kestrovan::ui
