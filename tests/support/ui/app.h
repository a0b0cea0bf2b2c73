// The widget tests' application, set up as start-up does: fonts registered
// ("monoFamily" set), a language installed, then the theme "light" applied.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <Qt>

namespace kestrovan::test {

// The language the tests' application runs in now ("en" after start-up).
QString current_language();

// Installs `language` as start-up does: its translators replace the current
// ones, the layout direction follows it and the theme "light" is re-applied so
// that the style sheet's right-to-left block matches. Build widgets after it.
void switch_language(const QString& language);

// Switches the language for one scope and back to the previous one after.
class ScopedLanguage final {
public:
    explicit ScopedLanguage(const QString& language) : _previous(current_language()) { switch_language(language); }
    ~ScopedLanguage() { switch_language(_previous); }
    ScopedLanguage(const ScopedLanguage&) = delete;
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;

private:
    QString _previous;
};

// Sets the application's layout direction alone for one scope (no translators,
// no theme), for widgets that read app_is_rtl() while they build.
class ScopedLayoutDirection final {
public:
    explicit ScopedLayoutDirection(Qt::LayoutDirection direction);
    ~ScopedLayoutDirection();
    ScopedLayoutDirection(const ScopedLayoutDirection&) = delete;
    ScopedLayoutDirection& operator=(const ScopedLayoutDirection&) = delete;

private:
    Qt::LayoutDirection _previous;
};

// The default locale, which the program reads as the system's, for one scope.
class ScopedLocale final {
public:
    explicit ScopedLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(_previous); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    QLocale _previous;
};

// The whole start-up set-up; the tests' main calls it once.
void init_ui_test_application();

}  // namespace kestrovan::test
