// The interface's one translation layer and its right-to-left support. GUI
// thread only; the language is installed once at start-up and never changed.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <Qt>

class QCoreApplication;

namespace kestrovan {

// The single translation context; call sites write the literal "kestrovan".
inline constexpr char CONTEXT[] = "kestrovan";
// Supported interface languages in display order: code and native name.
extern const std::vector<std::pair<QString, QString>> LANGUAGES;
inline constexpr char DEFAULT_LANGUAGE[] = "en";
// Languages laid out right to left.
extern const QStringList RTL_LANGUAGES;

// The translation of `source` in the context "kestrovan", else `source`.
QString t(const char* source);

// Fills "%1", "%2", ... of an already translated template in one pass: an
// inserted value is never scanned again. Placeholders above the argument
// count stay as written.
QString fmt_list(const QString& tmpl, const QStringList& args);

namespace detail {
inline QString fmt_arg(const QString& v) { return v; }
inline QString fmt_arg(const char* v) { return QString::fromUtf8(v); }
inline QString fmt_arg(QStringView v) { return v.toString(); }
inline QString fmt_arg(QChar v) { return QString(v); }
template <typename T>
    requires std::integral<T> && (!std::same_as<T, bool>) && (!std::same_as<T, char>)
QString fmt_arg(T v) { return QString::number(v); }
// Shortest decimal form that reads back as the same value.
inline QString fmt_arg(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }
}  // namespace detail

// fmt(t_template, value, ...): texts inserted unchanged, numbers in decimal.
template <typename... A>
QString fmt(const QString& tmpl, const A&... args) {
    return fmt_list(tmpl, QStringList{detail::fmt_arg(args)...});
}

// Under right to left: the text inside a left-to-right isolate (U+2066 ...
// U+2069); otherwise the text unchanged.
QString ltr(const QString& text);

// AlignRight|AlignAbsolute under right to left, else AlignLeft.
Qt::Alignment leading_align();

// Exact, case-sensitive membership of RTL_LANGUAGES.
bool is_rtl(const QString& language);

// False without a GUI application; else whether its layout is right to left.
bool app_is_rtl();

// The system locale's language mapped to a code of LANGUAGES, else "en".
QString system_language();

// `saved` when it is exactly a code of LANGUAGES, else system_language().
QString resolve_language(const std::optional<QString>& saved);

// <executable folder>/kestrovan/ui/assets/i18n.
QString qm_dir();

// Loads and installs kestrovan_<language>.qm from qm_dir(), then Qt's
// "qtbase" catalogue for that locale, and sets the layout direction. Returns
// the translators installed, ours first; the caller keeps them for the run
// (a destroyed translator stops translating).
std::vector<std::unique_ptr<QTranslator>> install_language(QCoreApplication& app, const QString& language);

}  // namespace kestrovan
