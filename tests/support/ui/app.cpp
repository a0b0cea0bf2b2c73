/*
 * Keeps one process-wide record of the installed language and its translators, and changes it
 * together with the theme. The start-up function ends in switch_language, which dereferences the
 * application instance, so a QApplication must exist before either is called. The layout direction
 * guard changes only Qt's global direction and leaves that record alone.
 */
#include "support/ui/app.h"

#include <memory>
#include <vector>

#include <QApplication>
#include <QStandardPaths>
#include <QTranslator>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/shared/theme.h"
#include "support/ui/fake_watch_worker.h"

namespace kestrovan::test {
namespace {

struct LanguageState {
    QString code;
    std::vector<std::unique_ptr<QTranslator>> translators;
};

// Built on first use; the code stays empty until the first switch_language.
LanguageState& state() {
    static LanguageState s;
    return s;
}

}  // namespace

QString current_language() { return state().code; }

void switch_language(const QString& language) {
    auto& s = state();
    s.translators.clear();  // a destroyed translator removes itself from the application
    s.translators = install_language(*QCoreApplication::instance(), language);
    s.code = language;
    ui::ThemeManager::instance().apply(QStringLiteral("light"));
}

ScopedLayoutDirection::ScopedLayoutDirection(Qt::LayoutDirection direction)
    : _previous(QGuiApplication::layoutDirection()) {
    QGuiApplication::setLayoutDirection(direction);
}

ScopedLayoutDirection::~ScopedLayoutDirection() { QGuiApplication::setLayoutDirection(_previous); }

void init_ui_test_application() {
    QStandardPaths::setTestModeEnabled(true);
    // No widget test pings from the machine's own network by accident.
    ui::set_watch_worker_factory(inert_watch_factory());
    // Fonts are loaded before switch_language applies the theme.
    qApp->setProperty("monoFamily", ui::load_font());
    switch_language(QStringLiteral("en"));
}

}  // namespace kestrovan::test
