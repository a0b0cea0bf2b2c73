/*
 * Holds the colour tokens and turns them into the application's style sheet and palette.
 * Style-sheet text flows from the template file through fill_placeholders(), which swaps $names
 * for token values, and gains a block of mirrored rules for right-to-left languages. Code that
 * paints by hand asks token_color() for parsed colours instead. ThemeManager::apply() ties these
 * together: it settles the mode, sets the palette, installs the sheet and then signals. The token
 * table is constant, and lookups go through tables built on first use.
 */
#include "kestrovan/ui/shared/theme.h"

#include <stdexcept>

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPalette>
#include <QStringDecoder>
#include <QStyleHints>

#include "kestrovan/i18n.h"
#include "kestrovan/paths.h"

namespace kestrovan::ui {

// Values are pasted into the style sheet as they stand and also parsed into colours by
// parse_color(), so each must be readable both ways. In the rgba form an alpha with a point is a
// fraction and one without is 0-255: 102 is about 40 percent. `scrim` is also read by _parse_rgba
// in overlay.cpp, which takes whole numbers only, so a fractional alpha there would make every
// overlay throw on construction.
const TokenList V3_TOKENS{
    {QStringLiteral("sidebar"), QStringLiteral("#191B21")},
    {QStringLiteral("sidebar_2"), QStringLiteral("#22252C")},
    {QStringLiteral("sidebar_active"), QStringLiteral("#2A2D35")},
    {QStringLiteral("sb_text"), QStringLiteral("#B9BEC8")},
    {QStringLiteral("sb_strong"), QStringLiteral("#FFFFFF")},
    {QStringLiteral("sb_border"), QStringLiteral("#2A2D35")},
    {QStringLiteral("canvas"), QStringLiteral("#F6F7F9")},
    {QStringLiteral("card"), QStringLiteral("#FFFFFF")},
    {QStringLiteral("tint"), QStringLiteral("#FAFBFC")},
    {QStringLiteral("border"), QStringLiteral("#E7E9EE")},
    {QStringLiteral("hover"), QStringLiteral("#F2F4F7")},
    {QStringLiteral("hairline"), QStringLiteral("#EDEFF3")},
    {QStringLiteral("ink"), QStringLiteral("#16181D")},
    {QStringLiteral("ink_soft"), QStringLiteral("#262B33")},
    {QStringLiteral("ink_2"), QStringLiteral("#5C6470")},
    {QStringLiteral("muted"), QStringLiteral("#9AA1AC")},
    {QStringLiteral("disabled"), QStringLiteral("#C7CDD6")},
    {QStringLiteral("blue"), QStringLiteral("#2563EB")},
    {QStringLiteral("blue_press"), QStringLiteral("#1D4FC4")},
    {QStringLiteral("blue_soft"), QStringLiteral("#EFF4FF")},
    {QStringLiteral("blue_border"), QStringLiteral("#DCE7FD")},
    {QStringLiteral("on_blue"), QStringLiteral("#FFFFFF")},
    {QStringLiteral("blue_soft_2"), QStringLiteral("#F4F8FF")},
    {QStringLiteral("green"), QStringLiteral("#16A34A")},
    {QStringLiteral("green_deep"), QStringLiteral("#15803D")},
    {QStringLiteral("green_soft"), QStringLiteral("#E8F7EE")},
    {QStringLiteral("green_soft_2"), QStringLiteral("#F0FAF4")},
    {QStringLiteral("green_border"), QStringLiteral("#CDEBD8")},
    {QStringLiteral("amber"), QStringLiteral("#D97706")},
    {QStringLiteral("amber_soft"), QStringLiteral("#FCF3E3")},
    {QStringLiteral("red"), QStringLiteral("#DC2626")},
    {QStringLiteral("red_press"), QStringLiteral("#B91C1C")},
    {QStringLiteral("red_soft"), QStringLiteral("#FDEAEA")},
    {QStringLiteral("red_text"), QStringLiteral("#7A2E2E")},
    {QStringLiteral("conflict_btn_hover"), QStringLiteral("#FBDFDF")},
    {QStringLiteral("gray_pill"), QStringLiteral("#F1F2F5")},
    {QStringLiteral("gray_pill_ink"), QStringLiteral("#5C6470")},
    {QStringLiteral("floating_border"), QStringLiteral("#C9CEDA")},
    {QStringLiteral("border_strong"), QStringLiteral("#C7CDD6")},
    {QStringLiteral("conflict_border"), QStringLiteral("#F3B9B9")},
    {QStringLiteral("scrim"), QStringLiteral("rgba(16, 18, 24, 102)")},
    {QStringLiteral("split_separator"), QStringLiteral("rgba(255, 255, 255, 72)")},
    {QStringLiteral("toggle_off"), QStringLiteral("#D6DAE1")},
    {QStringLiteral("dashed_border"), QStringLiteral("#C7D2E8")},
    {QStringLiteral("focus_ring"), QStringLiteral("rgba(37, 99, 235, 0.45)")},
    {QStringLiteral("row_critical"), QStringLiteral("#FDEAEA")},
    {QStringLiteral("row_warning"), QStringLiteral("#FCF3E3")},
    {QStringLiteral("row_selected"), QStringLiteral("#EFF4FF")},
    {QStringLiteral("row_normal"), QStringLiteral("#F6F7F9")},
    {QStringLiteral("label_auto_border"), QStringLiteral("#A9C3F8")},
};

namespace {

// Token name -> index into V3_TOKENS; built once, read on every paint.
const QHash<QString, qsizetype>& token_index() {
    static const QHash<QString, qsizetype> index = [] {
        QHash<QString, qsizetype> h;
        for (qsizetype i = 0; i < qsizetype(V3_TOKENS.size()); ++i) h.insert(V3_TOKENS[i].first, i);
        return h;
    }();
    return index;
}

// Returns a pointer into the constant table, so it stays valid, or null for an unknown name. The
// null lets fill_placeholders() leave unknown text alone, while ThemeManager::token() turns it
// into an exception.
const QString* find_token(const QString& name) {
    const auto& index = token_index();
    auto it = index.constFind(name);
    return it == index.constEnd() ? nullptr : &V3_TOKENS[*it].second;
}

[[noreturn]] void unknown_token(const QString& name) {
    throw std::out_of_range("unknown theme token: " + name.toStdString());
}

QColor parse_color(const QString& text) {
    if (!text.startsWith(QLatin1String("rgba(")) || !text.endsWith(QLatin1Char(')'))) return QColor(text);
    // Drops the five characters of the prefix and the closing bracket, six in all. For "rgba(37,
    // 99, 235, 0.45)", 23 characters long, this keeps the 17 in between.
    const QStringList parts = text.mid(5, text.size() - 6).split(QLatin1Char(','));
    // A wrong number of pieces gives an invalid QColor rather than an exception.
    if (parts.size() != 4) return QColor();
    QColor c(parts[0].trimmed().toInt(), parts[1].trimmed().toInt(), parts[2].trimmed().toInt());
    const QString alpha = parts[3].trimmed();
    // The point decides the scale: 0.45 becomes an alpha of about 115 out of 255, while 72 is
    // taken as 72 out of 255. A fully opaque fraction must therefore be written 1.0, since a bare
    // 1 means 1 out of 255.
    if (alpha.contains(QLatin1Char('.'))) c.setAlphaF(alpha.toFloat());
    else c.setAlpha(alpha.toInt());
    return c;
}

// The limit of 128 is needed because isLetter() and isDigit() also accept characters of other
// scripts; token names are ASCII.
bool is_name_start(QChar c) { return c == QLatin1Char('_') || (c.unicode() < 128 && c.isLetter()); }
bool is_name_char(QChar c) { return is_name_start(c) || (c.unicode() < 128 && c.isDigit()); }

// One mirrored rule. rtl_override_block() splits the declarations on a semicolon followed by a
// space, so the last one carries no semicolon, and decodes both strings as Latin-1.
struct RtlRule {
    const char* selector;
    const char* declarations;  // "; "-separated, with $token placeholders
};

// These rules add to the earlier ones for the same selector and do not replace them, so a border
// moved to the other side also has to be switched off on its old side. State variants such as
// :checked need their own entry wherever they set a side again.
constexpr RtlRule RTL_RULES[] = {
    {"QPushButton#navItem", "border-left: none; border-right: 3px solid transparent; padding: 0 9px 0 10px"},
    {"QPushButton#navItem:checked", "border-left: none; border-right: 3px solid $blue"},
    {"#fieldToolkitRail", "border-left: none; border-right: 1px solid $border"},
    {"#deviceDrawerPanel", "border-left: none; border-right: 1px solid $floating_border"},
    {"#scanSiteButton",
     "border-top-left-radius: 0; border-bottom-left-radius: 0; border-top-right-radius: 9px; "
     "border-bottom-right-radius: 9px"},
    {"#scanSiteButton:disabled", "border-top-left-radius: 0; border-bottom-left-radius: 0"},
    {"#scanOptionsButton",
     "border-left: none; border-right: 1px solid $split_separator; border-top-left-radius: 9px; "
     "border-bottom-left-radius: 9px; border-top-right-radius: 0; border-bottom-right-radius: 0"},
    {"#scanOptionsButton:disabled",
     "border-left: 1px solid $border; border-right: none; border-top-left-radius: 9px; "
     "border-bottom-left-radius: 9px; border-top-right-radius: 0; border-bottom-right-radius: 0"},
};

QString read_template(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the style-sheet template " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before a failure, so a short read shows up only in the
    // file's error state.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("cannot read the style-sheet template " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    QStringDecoder decode(QStringDecoder::Utf8);
    // The decoder returns a lazy result, and storing it in a QString is what runs the decoding.
    // With `auto` here, hasError() below would be asked before anything had been decoded.
    QString text = decode(bytes);
    if (decode.hasError())
        throw std::runtime_error("the style-sheet template " + path.toStdString() + " is not valid UTF-8");
    return text;
}

// Anything other than a reported dark scheme, including an unknown one, counts as light. Before Qt
// 6.5 there is no such hint and the answer is always light.
QString detect_system_mode() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    if (const QStyleHints* hints = QGuiApplication::styleHints())
        return hints->colorScheme() == Qt::ColorScheme::Dark ? QStringLiteral("dark") : QStringLiteral("light");
#endif
    return QStringLiteral("light");
}

// Gives natively drawn parts the same light colours as the style sheet, whatever the desktop uses.
// From Qt 6.8 the platform is also asked for its light scheme; the palette is set on every
// version.
void force_light_native() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (QStyleHints* hints = QGuiApplication::styleHints()) hints->setColorScheme(Qt::ColorScheme::Light);
#endif
    struct Role {
        QPalette::ColorRole role;
        const char* token;
    };
    static constexpr Role ALL_GROUPS[] = {
        {QPalette::Window, "canvas"},       {QPalette::WindowText, "ink"},
        {QPalette::Base, "card"},           {QPalette::AlternateBase, "tint"},
        {QPalette::Text, "ink"},            {QPalette::Button, "card"},
        {QPalette::ButtonText, "ink"},      {QPalette::ToolTipBase, "card"},
        {QPalette::ToolTipText, "ink"},     {QPalette::PlaceholderText, "muted"},
        {QPalette::Highlight, "blue"},      {QPalette::HighlightedText, "on_blue"},
    };
    static constexpr QPalette::ColorRole DISABLED[] = {QPalette::Text, QPalette::ButtonText, QPalette::WindowText};
    QPalette palette;
    for (const Role& r : ALL_GROUPS) palette.setColor(QPalette::All, r.role, token_color(QLatin1String(r.token)));
    // Has to follow the loop above: QPalette::All covers the disabled group too, so in the reverse
    // order the normal ink would overwrite the disabled grey.
    for (QPalette::ColorRole role : DISABLED)
        palette.setColor(QPalette::Disabled, role, token_color(QStringLiteral("disabled")));
    QGuiApplication::setPalette(palette);
}

}  // namespace

QString assets_dir() { return ui_assets_dir(); }
QString qss_path() { return join_path(assets_dir(), QStringLiteral("kestrovan.qss")); }
QString fonts_dir() { return join_path(assets_dir(), QStringLiteral("fonts")); }

// Replaces $name and ${name} with token values in one pass; inserted values are not scanned again.
// A doubled dollar gives a single one. A name runs as far as its characters allow, so "$ink_2"
// looks up ink_2, not ink; to put text directly after a token, use braces. Unknown names, unclosed
// braces and a dollar at the end are copied through unchanged, so a misspelt token stays visible
// in the output and raises no error.
QString fill_placeholders(const QString& text) {
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('$') || i + 1 >= n) {
            out += c;
            continue;
        }
        const QChar next = text[i + 1];
        if (next == QLatin1Char('$')) {
            out += QLatin1Char('$');
            ++i;
            continue;
        }
        const bool braced = next == QLatin1Char('{');
        const qsizetype start = i + (braced ? 2 : 1);
        qsizetype end = start;
        if (end < n && is_name_start(text[end])) {
            ++end;
            while (end < n && is_name_char(text[end])) ++end;
        }
        const bool closed = !braced || (end < n && text[end] == QLatin1Char('}'));
        // Looks up only a non-empty, properly closed name, so "${}" and "$1" fall through as plain
        // text.
        const QString* value = end > start && closed ? find_token(text.mid(start, end - start)) : nullptr;
        if (!value) {
            out += c;  // not a token placeholder: keep the dollar sign, copy on
            continue;
        }
        out += *value;
        // Leaves i on the last character used, because the loop adds one. For "$ink;" the name
        // ends at index 4, so i becomes 3 and the semicolon is next. For "${ink}" end is the
        // closing brace at 5, and i stays on it.
        i = braced ? end : end - 1;
    }
    return out;
}

// Fills its own placeholders, because render_qss() appends this block after the template has been
// filled. "border-right: 3px solid $blue" becomes an indented line ending in #2563EB and a
// semicolon.
QString rtl_override_block() {
    QString block = QStringLiteral("/* RTL overrides — border sides flipped */\n");
    for (const RtlRule& rule : RTL_RULES) {
        block += QLatin1String(rule.selector) + QStringLiteral(" {\n");
        for (const QString& decl : QString::fromLatin1(rule.declarations).split(QStringLiteral("; ")))
            block += QStringLiteral("    ") + fill_placeholders(decl) + QStringLiteral(";\n");
        block += QStringLiteral("}\n");
    }
    return block;
}

QString render_qss(const QString& template_text, bool rtl) {
    QString out = fill_placeholders(template_text);
    // The block must come last: between selectors of equal weight, the later rule wins.
    if (rtl) out += QLatin1Char('\n') + rtl_override_block();
    return out;
}

// Parses the whole table on first use and then serves copies from the hash, which keeps it cheap
// enough for paint code. An unknown name throws.
QColor token_color(const QString& name) {
    static const QHash<QString, QColor> colors = [] {
        QHash<QString, QColor> h;
        for (const auto& [n, v] : V3_TOKENS) h.insert(n, parse_color(v));
        return h;
    }();
    auto it = colors.constFind(name);
    if (it == colors.constEnd()) unknown_token(name);
    return *it;
}

ThemeManager::ThemeManager() : QObject(nullptr), _mode(QStringLiteral("light")), _template_path(qss_path()) {}

ThemeManager& ThemeManager::instance() {
    // No destructor runs at exit, so references from instance() stay usable even while other
    // static objects are being torn down.
    static ThemeManager* singleton = new ThemeManager();  // lives until the process ends
    return *singleton;
}

const QString& ThemeManager::token(const QString& name) const {
    const QString* value = find_token(name);
    if (!value) unknown_token(name);
    return *value;
}

// Reads the template from disk on each call and asks for the text direction at that moment, so a
// change of direction takes effect only when the sheet is rendered again.
QString ThemeManager::render_stylesheet() const {
    return render_qss(read_template(_template_path), app_is_rtl());
}

void ThemeManager::apply(const QString& mode) {
    // Only `system` is translated; any other string is stored as given. The mode is settled before
    // force_light_native() asks the platform for a light scheme, which could change the answer.
    _mode = mode == QLatin1String("system") ? detect_system_mode() : mode;
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        force_light_native();
        // Rendered before anything is installed: if the template cannot be read, the exception
        // leaves the old sheet in place and themeChanged is not emitted, though the mode and
        // palette have already changed.
        const QString sheet = render_stylesheet();
        if (auto* app = qobject_cast<QApplication*>(gui)) app->setStyleSheet(sheet);
    }
    // Emitted even without a GUI application, where the palette and the sheet are skipped.
    Q_EMIT themeChanged();
}

QString load_stylesheet() { return ThemeManager::instance().render_stylesheet(); }

}  // namespace kestrovan::ui
