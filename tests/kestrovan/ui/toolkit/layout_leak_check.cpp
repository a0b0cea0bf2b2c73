// Run under LeakSanitizer (linked with -fsanitize=leak): the toolkit page
// reflowed through one to five columns and back, the calculator's chips
// replaced again and again, then everything destroyed. A layout item that a
// takeAt() drained and nobody deleted is reported as a leak at exit.
#include <optional>

#include <QApplication>
#include <QLineEdit>
#include <QSet>

#include "kestrovan/ui/shared/theme.h"
#include "kestrovan/ui/toolkit/subnet_calc_card.h"
#include "kestrovan/ui/toolkit/toolkit_page.h"

using namespace kestrovan::ui;

int main(int, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    ThemeManager::instance().apply(QStringLiteral("light"));
    {
        const ToolkitScanContext ctx{[](const QString&) { return std::optional<QSet<QString>>(QSet<QString>{}); },
                                     [](const QString&) { return IpStatus{}; },
                                     [] { return QStringLiteral("10.0.0.0/24"); }};
        ToolkitPage page({.scan_context = ctx});
        page.resize(700, 800);
        page.show();
        for (int round = 0; round < 3; ++round)
            for (const int cols : {2, 3, 4, 5, 4, 3, 2, 1}) page.grid()->_reflow(cols);
        for (const int width : {1700, 700, 1100}) {
            page.resize(width, 800);
            QCoreApplication::processEvents();
        }
        for (int i = 0; i < 20; ++i) page.calc_card()->input()->setText(QStringLiteral("10.0.%1.0/24").arg(i));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
