// A real scan of a namespace lab from the scan page, exported through the
// file chooser: byte-order mark, CRLF rows, nine columns and every row; the
// completed scan then covers the lab subnet for the toolkit.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "kestrovan/scan/engine.h"
#include "kestrovan/scan_service.h"
#include "kestrovan/storage/settings_store.h"
#include "kestrovan/ui/scan/csv_export.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "support/lab.h"
#include "support/scoped_env.h"

namespace kestrovan::ui {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The rows travel from the scan into the page's model, then through the export button into a file
// that is read back as raw bytes. The row count is checked against the model, the addresses
// against the lab.
TEST(ScanPageExportLab, ALabScanExportsEveryRowAsCrlfCsvWithNineColumns) {
    KESTROVAN_REQUIRE_LAB();
    test::LabSpec spec;
    spec.with_gateway = false;
    spec.hosts = {{.name = "h1"}, {.name = "h2"}, {.name = "h3"}};
    auto lab = test::Lab::create(spec);

    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    test::ScopedEnv appdata{"LOCALAPPDATA", profile.path().toStdString()};
    const QString db = profile.filePath(QStringLiteral("kestrovan.db"));
    auto settings = std::make_shared<storage::SettingsStore>(db);
    // Service and page share this one settings object, so the timeout and subnet set below reach
    // both; the labels open the same database file.
    auto service = std::make_shared<ScanService>(
        ScanService::Stores{.settings = settings, .labels = std::make_shared<storage::LabelStore>(db)});
    service->record_acknowledgment();
    settings->set(storage::SCAN_TIMEOUT_MS, QStringLiteral("300"));
    settings->set(storage::SCAN_SUBNET, q(lab->subnet()));
    const QString path = profile.filePath(QStringLiteral("lab.csv"));
    // The lambda answers in place of a dialog and holds `path` by reference, so `path` must
    // outlive its use.
    const SaveFileChooser previous =
        set_save_file_chooser([&](QWidget*, const QString&, const QString&, const QString&) { return path; });

    QWidget window;
    window.resize(1600, 900);
    // The window owns the page through setParent and deletes it.
    auto* page = new ScanPage({.scan_service = service, .settings_store = settings});
    page->setParent(&window);
    page->resize(window.size());
    window.show();
    QCoreApplication::processEvents();
    page->_scan_button->click();
    // Without a worker here, the wait below would succeed at once, before any scan had run.
    ASSERT_TRUE(page->_worker);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->_worker; }, 120000));
    ASSERT_GE(page->_model->rowCount(), 3);

    page->_export_button->click();
    set_save_file_chooser(previous);
    QFile file(path);
    // No QIODevice::Text, which could translate the line ends under test.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    const QByteArray body = bytes.mid(3);
    // A bare LF would raise only the second count.
    EXPECT_EQ(body.count("\r\n"), body.count('\n'));  // every row ends CR LF
    // Dropping the last CR LF first keeps split from adding an empty line, which would make the
    // size one too large.
    const QStringList lines = QString::fromUtf8(body.chopped(2)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), page->_model->rowCount() + 1);  // header and every row
    QStringList ips;
    for (const QString& line : lines) {
        ASSERT_EQ(line.count(QLatin1Char(',')), 8) << line.toStdString();  // nine columns, no quoted comma here
        // Sections count from 0, so 1 is the second column; the header's own title lands in the
        // list too, harmlessly.
        ips << line.section(QLatin1Char(','), 1, 1);
    }
    EXPECT_EQ(lines[0], "Status,IP Address,MAC Address,Vendor,OS Hint,Hostname,Latency (ms),Ports,Label");
    for (const std::string& h : lab->host_names()) {
        EXPECT_TRUE(ips.contains(q(lab->ip(h)))) << h;
        EXPECT_TRUE(page->scan_context().ip_status(q(lab->ip(h))).taken_known) << h;
    }
}

}  // namespace
}  // namespace kestrovan::ui
