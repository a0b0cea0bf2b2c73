// The toolbar's Scan button as its label flips between "Scan Site" and "Stop":
// the first paint after the flip already shows the whole label, and the "▾"
// segment at its own width, in English and in Arabic.
#include <memory>

#include <gtest/gtest.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>

#include "kestrovan/ui/scan/scan_page.h"
#include "scan_page_fixture.h"
#include "support/ui/app.h"

namespace kestrovan::ui {
namespace {

class ScanButton : public ScanPageFixture {};

TEST_F(ScanButton, TheFirstPaintAfterEachFlipShowsTheWholeLabel) {
    for (const char* language : {"en", "ar"}) {
        SCOPED_TRACE(language);
        test::ScopedLanguage scoped(QString::fromLatin1(language));
        auto store = settings();
        // Nested as in the main window, at its first size.
        auto window = std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(window.get());
        row->setContentsMargins(0, 0, 0, 0);
        auto* page = new ScanPage({.settings_store = store});
        row->addWidget(page);
        window->resize(1366, 660);
        window->show();
        QCoreApplication::processEvents();
        QPushButton* button = page->_scan_button;
        const QString idle = button->text();

        for (bool scanning : {true, false, true, false}) {
            SCOPED_TRACE(scanning ? "Stop" : "Scan Site");
            page->_set_scanning(scanning);
            ASSERT_NE(button->text() == idle, scanning);
            // What the next event pass paints.
            QCoreApplication::processEvents();
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString() << " clipped";
            EXPECT_EQ(page->_scan_options->width(), page->_scan_options->sizeHint().width())
                << "the \u25BE segment takes the width the label left";
        }
    }
}

}  // namespace
}  // namespace kestrovan::ui
