// The one home of the interface's colours, its style sheet and its fonts.
// GUI thread only.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>

namespace kestrovan::ui {

// Name and colour text ("#RRGGBB" or "rgba(r, g, b, a)"), in palette order.
using TokenList = std::vector<std::pair<QString, QString>>;

// The fixed palette of 50 tokens.
extern const TokenList V3_TOKENS;

// The mode texts apply() knows; every one gives the same light look.
inline constexpr const char* THEME_MODES[] = {"system", "dark", "light"};

// The interface assets folder (<executable folder>/kestrovan/ui/assets), the
// style-sheet template in it and its fonts folder. Need no application object.
QString assets_dir();
QString qss_path();
QString fonts_dir();

// Fills "$name" and "${name}" placeholders that name a token with its value;
// "$$" becomes "$"; any other dollar sign stays as written. Pure.
QString fill_placeholders(const QString& text);

// The right-to-left override block with its tokens filled in.
QString rtl_override_block();

// The style sheet from a template text: filled, plus the right-to-left block
// on a new line when `rtl`. Pure.
QString render_qss(const QString& template_text, bool rtl);

// The colour of a token for painters: "#RRGGBB", or "rgba(r, g, b, a)" whose
// alpha is 0-255, or a fraction when written with a decimal point. Throws
// std::out_of_range for an unknown name.
QColor token_color(const QString& name);

class ThemeManager final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThemeManager)

public:
    // The process-wide controller, created on the first call.
    static ThemeManager& instance();

    // The last mode stored by apply(); "light" before any call.
    const QString& mode() const { return _mode; }
    const TokenList& current_tokens() const { return V3_TOKENS; }

    // The token's colour text; throws std::out_of_range for an unknown name.
    const QString& token(const QString& name) const;

    // Stores the mode ("system" becomes the detected one), then, with an
    // application object, sets the light palette and the rendered style sheet,
    // and emits themeChanged(). A missing or invalid template throws
    // std::runtime_error after the mode and palette are set, without the signal.
    void apply(const QString& mode);

    // The style sheet as apply() would set it now; sets nothing.
    QString render_stylesheet() const;

    // The template read by apply(); qss_path() unless a test points it elsewhere.
    void set_template_path(const QString& path) { _template_path = path; }
    const QString& template_path() const { return _template_path; }

Q_SIGNALS:
    void themeChanged();

private:
    ThemeManager();

    QString _mode;
    QString _template_path;
};

// The style sheet as ThemeManager::instance() renders it at this moment.
QString load_stylesheet();

// Registers the bundled fonts of `folder` (default fonts_dir()), makes Inter
// with its fallbacks the application font at 13 px when Inter is known and an
// application exists, and returns "JetBrains Mono", or "Courier New" when that
// family is unknown. Start-up stores the result as the property "monoFamily".
QString load_font(const std::optional<QString>& folder = std::nullopt);

// No hinting, greyscale anti-aliasing; changes `font` and returns it.
QFont& tune_text_rendering(QFont& font);

}  // namespace kestrovan::ui
