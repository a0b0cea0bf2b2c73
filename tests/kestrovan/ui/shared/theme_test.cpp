/*
 * Checks how colour tokens and a style sheet template become the application's palette and style
 * sheet. The token and placeholder tests mostly call the lookup and rendering functions directly,
 * while the Theme fixture tests go through ThemeManager::apply. That call changes state shared by
 * the whole process: the stored mode, the palette and the style sheet, with the layout direction
 * read as input. The fixture puts this state back after each test, so a new test that applies a
 * mode or changes the template path belongs in it. The last two tests examine the shipped template
 * itself, once by painting widgets and once by reading its text.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "kestrovan/ui/shared/theme.h"
#include "support/ui/app.h"

namespace {

using kestrovan::ui::ThemeManager;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. If the file does
// not open, the test is marked failed and the caller gets an empty string.
QString shipped_template() {
    QFile f(kestrovan::ui::qss_path());
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << kestrovan::ui::qss_path().toStdString();
    return QString::fromUtf8(f.readAll());
}

// Restores the shipped template, light mode and left-to-right layout.
class Theme : public ::testing::Test {
protected:
    // The path and the direction are restored first because apply reads both when it renders the
    // sheet.
    void TearDown() override {
        ThemeManager::instance().set_template_path(kestrovan::ui::qss_path());
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        ThemeManager::instance().apply(QStringLiteral("light"));
    }
};

// Pins the size, the order at three positions and the form of the values. Comparing addresses
// shows that the manager hands out the shared table and not a copy. Lookups are case-sensitive and
// throw for an unknown name.
TEST(Tokens, PaletteOrderAndValues) {
    const auto& tokens = ThemeManager::instance().current_tokens();
    ASSERT_EQ(tokens.size(), 50u);
    EXPECT_EQ(&tokens, &kestrovan::ui::V3_TOKENS);
    EXPECT_EQ(tokens.front().first, "sidebar");
    EXPECT_EQ(tokens[17].first, "blue");
    EXPECT_EQ(tokens.back().first, "label_auto_border");
    // Accepts six upper-case hex digits or rgba with one space after each comma; "#2563eb" and
    // "rgba(37,99,235,0.45)" would both fail.
    const QRegularExpression form(QStringLiteral(R"(^(#[0-9A-F]{6}|rgba\(\d+, \d+, \d+, [0-9.]+\))$)"));
    for (const auto& [name, value] : tokens) EXPECT_TRUE(form.match(value).hasMatch()) << name.toStdString();
    EXPECT_EQ(ThemeManager::instance().token("blue"), "#2563EB");
    EXPECT_EQ(ThemeManager::instance().token("focus_ring"), "rgba(37, 99, 235, 0.45)");
    EXPECT_THROW(ThemeManager::instance().token("Blue"), std::out_of_range);
    EXPECT_THROW(ThemeManager::instance().token("nosuchtoken"), std::out_of_range);
}

TEST(Tokens, ColoursForPainters) {
    using kestrovan::ui::token_color;
    EXPECT_EQ(token_color("ink"), QColor(0x16, 0x18, 0x1D));
    EXPECT_EQ(token_color("ink").alpha(), 255);
    EXPECT_EQ(token_color("scrim"), QColor(16, 18, 24, 102));
    EXPECT_EQ(token_color("split_separator"), QColor(255, 255, 255, 72));
    const QColor ring = token_color("focus_ring");
    // rgb() leaves out the colour's own alpha and reports it as opaque, so the colour is compared
    // here and the alpha separately.
    EXPECT_EQ(ring.rgb(), QColor(37, 99, 235).rgb());
    // The tolerance covers rounding to eight bits: 0.45 of 255 is 114.75, and 115/255 is about
    // 0.451.
    EXPECT_NEAR(ring.alphaF(), 0.45, 0.005);
    for (const auto& [name, value] : kestrovan::ui::V3_TOKENS) EXPECT_TRUE(token_color(name).isValid()) << name.toStdString();
    EXPECT_THROW(token_color("nosuchtoken"), std::out_of_range);
}

// A name may be bare or in braces, and the longest run of ASCII letters, digits and underscores is
// taken. So "$blue_soft_2" is one token, "$blue-soft" is "blue" followed by "-soft", and "é" ends
// a name. "$$" gives one dollar sign, which makes "$$$ink" a dollar sign and then the colour.
// Unknown names, an unclosed brace and a name that starts with a digit stay in the text unchanged.
TEST(Placeholders, RendererTable) {
    using kestrovan::ui::fill_placeholders;
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"color: $ink;", "color: #16181D;"},
        {"color: ${ink};", "color: #16181D;"},
        {"a${ink}b", "a#16181Db"},
        {"$$", "$"},
        {"$$ink", "$ink"},
        {"$$$ink", "$#16181D"},
        {"$nosuchtoken", "$nosuchtoken"},
        {"${nosuchtoken}", "${nosuchtoken}"},
        {"${ink", "${ink"},
        {"cost $ 5", "cost $ 5"},
        {"end $", "end $"},
        {"$1ink", "$1ink"},
        {"$blue_soft", "#EFF4FF"},
        {"$blue_soft_2", "#F4F8FF"},
        {"$blue_softer", "$blue_softer"},
        {"$blue-soft", "#2563EB-soft"},
        {"$Ink", "$Ink"},
        {"$ink $ink", "#16181D #16181D"},
        {"$inké", "#16181Dé"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fill_placeholders(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// The block is appended after the filled template and a newline, so its rules come later than
// those with the same selectors and override them. Left to right adds nothing, not even the
// newline. The expected text is exact, including its colours, so a changed token value may need a
// change here.
TEST(Placeholders, RightToLeftBlockOnlyUnderRightToLeft) {
    const QString expected_block = QStringLiteral(
        "/* RTL overrides — border sides flipped */\n"
        "QPushButton#navItem {\n"
        "    border-left: none;\n"
        "    border-right: 3px solid transparent;\n"
        "    padding: 0 9px 0 10px;\n"
        "}\n"
        "QPushButton#navItem:checked {\n"
        "    border-left: none;\n"
        "    border-right: 3px solid #2563EB;\n"
        "}\n"
        "#fieldToolkitRail {\n"
        "    border-left: none;\n"
        "    border-right: 1px solid #E7E9EE;\n"
        "}\n"
        "#deviceDrawerPanel {\n"
        "    border-left: none;\n"
        "    border-right: 1px solid #C9CEDA;\n"
        "}\n"
        "#scanSiteButton {\n"
        "    border-top-left-radius: 0;\n"
        "    border-bottom-left-radius: 0;\n"
        "    border-top-right-radius: 9px;\n"
        "    border-bottom-right-radius: 9px;\n"
        "}\n"
        "#scanSiteButton:disabled {\n"
        "    border-top-left-radius: 0;\n"
        "    border-bottom-left-radius: 0;\n"
        "}\n"
        "#scanOptionsButton {\n"
        "    border-left: none;\n"
        "    border-right: 1px solid rgba(255, 255, 255, 72);\n"
        "    border-top-left-radius: 9px;\n"
        "    border-bottom-left-radius: 9px;\n"
        "    border-top-right-radius: 0;\n"
        "    border-bottom-right-radius: 0;\n"
        "}\n"
        "#scanOptionsButton:disabled {\n"
        "    border-left: 1px solid #E7E9EE;\n"
        "    border-right: none;\n"
        "    border-top-left-radius: 9px;\n"
        "    border-bottom-left-radius: 9px;\n"
        "    border-top-right-radius: 0;\n"
        "    border-bottom-right-radius: 0;\n"
        "}\n");
    EXPECT_EQ(kestrovan::ui::rtl_override_block(), expected_block);
    const QString tmpl = QStringLiteral("QLabel { color: $ink; }");
    EXPECT_EQ(kestrovan::ui::render_qss(tmpl, false), "QLabel { color: #16181D; }");
    EXPECT_EQ(kestrovan::ui::render_qss(tmpl, true), "QLabel { color: #16181D; }\n" + expected_block);

    // The manager decides by the application's direction at render time.
    const QString filled = kestrovan::ui::fill_placeholders(shipped_template());
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(kestrovan::ui::load_stylesheet(), filled + "\n" + expected_block);
    // This test does not use the Theme fixture, so it must set the direction back itself; the last
    // check then also shows that the block goes away again.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(kestrovan::ui::load_stylesheet(), filled);
}

// Every mode gives the same light palette and sheet; only the stored name differs. "system" is
// stored as "light", while "sepia" and the empty string are stored as given.
TEST_F(Theme, ApplySetsTheLightPaletteAndSheetWhateverTheMode) {
    auto& theme = ThemeManager::instance();
    QSignalSpy spy(&theme, &ThemeManager::themeChanged);
    theme.apply(QStringLiteral("light"));
    const QString light_sheet = qApp->styleSheet();
    EXPECT_EQ(light_sheet, kestrovan::ui::fill_placeholders(shipped_template()));
    for (const char* mode : {"dark", "system", "sepia", ""}) {
        // The palette and the sheet are spoiled before each call, so the checks cannot pass on
        // values left by the previous one.
        qApp->setPalette(QPalette(Qt::black));
        qApp->setStyleSheet(QString());
        theme.apply(QString::fromLatin1(mode));
        EXPECT_EQ(theme.mode(), std::string_view(mode) == "system" ? "light" : mode);  // Qt 6.4: no scheme query
        EXPECT_EQ(qApp->styleSheet(), light_sheet) << mode;
        const QPalette p = QGuiApplication::palette();
        EXPECT_EQ(p.color(QPalette::Active, QPalette::Window), QColor("#F6F7F9")) << mode;
    }
    // One call before the loop and four within it: the signal comes with every apply, even when
    // the resulting sheet is the same.
    EXPECT_EQ(spy.count(), 5);

    const QPalette p = QGuiApplication::palette();
    // These three roles have a paler colour when disabled; the roles in the table below have the
    // same colour in all three groups.
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}) {
        EXPECT_EQ(p.color(QPalette::Active, role), QColor("#16181D")) << role;
        EXPECT_EQ(p.color(QPalette::Inactive, role), QColor("#16181D")) << role;
        EXPECT_EQ(p.color(QPalette::Disabled, role), QColor("#C7CDD6")) << role;
    }
    const std::pair<QPalette::ColorRole, const char*> all_groups[] = {
        {QPalette::Window, "#F6F7F9"}, {QPalette::Base, "#FFFFFF"},          {QPalette::AlternateBase, "#FAFBFC"},
        {QPalette::Button, "#FFFFFF"}, {QPalette::ToolTipBase, "#FFFFFF"},   {QPalette::ToolTipText, "#16181D"},
        {QPalette::PlaceholderText, "#9AA1AC"}, {QPalette::Highlight, "#2563EB"}, {QPalette::HighlightedText, "#FFFFFF"},
    };
    for (const auto& [role, value] : all_groups)
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            EXPECT_EQ(p.color(group, role), QColor(value)) << role << " " << group;
}

// Shows the order of steps inside apply: the mode is stored and the palette set, then the template
// is read and throws, so the old sheet stays and no signal is sent. The three paths cover an
// absent file, a file that is not valid UTF-8 and a folder.
TEST_F(Theme, MissingOrInvalidTemplateThrowsAfterStoringTheMode) {
    auto& theme = ThemeManager::instance();
    QTemporaryDir dir;
    QFile bad(dir.filePath("bad.qss"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The bytes 0xFF and 0xFE cannot occur in valid UTF-8, so the file opens and reads but fails
    // to decode.
    bad.write("QLabel { color: $ink; } \xff\xfe");
    bad.close();
    for (const QString& path : {dir.filePath("absent.qss"), dir.filePath("bad.qss"), dir.path()}) {
        theme.apply(QStringLiteral("light"));
        const QString before = qApp->styleSheet();
        // Black here and the light window colour after the throw show that the palette was set
        // before the template failed.
        qApp->setPalette(QPalette(Qt::black));
        theme.set_template_path(path);
        // Created after the light apply, so that only signals from the failing call are counted.
        QSignalSpy spy(&theme, &ThemeManager::themeChanged);
        EXPECT_THROW(theme.apply(QStringLiteral("dark")), std::runtime_error) << path.toStdString();
        EXPECT_EQ(theme.mode(), "dark");
        EXPECT_EQ(spy.count(), 0);
        EXPECT_EQ(qApp->styleSheet(), before);
        EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), QColor("#F6F7F9"));
        // Needed before the next round, whose first apply would otherwise throw on the bad path.
        theme.set_template_path(kestrovan::ui::qss_path());
    }
}

// Qt's warnings while widgets of every styled kind are polished and painted
// under the application's current style sheet.
QStringList style_warnings() {
    // Static because the message handler is a plain function pointer, so its lambda cannot capture
    // a local list. It is cleared on each call, since it keeps its content between calls.
    static QStringList warnings;
    warnings.clear();
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
        // The offscreen platform's own notice is no style-sheet problem.
        if (type != QtDebugMsg && !m.contains(QLatin1String("propagateSizeHints"))) warnings << m;
    });
    QWidget page;
    // Widgets added to this layout become children of the page, which deletes them; they need no
    // other owner.
    auto* layout = new QVBoxLayout(&page);
    for (const char* name : {"pageTitle", "sectionTitle", "mutedLabel"}) {
        auto* l = new QLabel(QStringLiteral("Text"));
        l->setObjectName(QLatin1String(name));
        layout->addWidget(l);
    }
    layout->addWidget(new QLineEdit);
    // The empty name stands for a button that matches no rule by object name.
    for (const char* name : {"primaryButton", "dangerButton", "ghostButton", "navItem", ""}) {
        auto* b = new QPushButton(QStringLiteral("Go"));
        b->setObjectName(QLatin1String(name));
        b->setCheckable(true);
        layout->addWidget(b);
    }
    layout->addWidget(new QCheckBox(QStringLiteral("Check")));
    layout->addWidget(new QComboBox);
    QMenu menu;
    menu.addAction(QStringLiteral("Copy"));
    QMessageBox box(QMessageBox::Information, QStringLiteral("T"), QStringLiteral("Text"));
    page.show();
    // The menu and the box are never shown, so they are polished explicitly to have the sheet
    // applied to them.
    menu.ensurePolished();
    box.ensurePolished();
    QCoreApplication::processEvents();
    (void)page.grab();
    (void)box.grab();
    // The previous handler goes back before the function returns, so messages from destroying the
    // widgets are not collected.
    qInstallMessageHandler(previous);
    return warnings;
}

// An unknown placeholder is left in the text without an error, so each name is looked up first,
// and the finished sheet must hold no dollar sign. Both directions are applied because right to
// left adds the override block.
TEST_F(Theme, ShippedTemplateFillsEveryPlaceholderWithoutWarnings) {
    const QString tmpl = shipped_template();
    ASSERT_FALSE(tmpl.isEmpty());
    const QRegularExpression placeholder(QStringLiteral(R"(\$\{?([A-Za-z_][A-Za-z0-9_]*))"));
    for (auto it = placeholder.globalMatch(tmpl); it.hasNext();) {
        const QString name = it.next().captured(1);
        EXPECT_NO_THROW(ThemeManager::instance().token(name)) << name.toStdString();
    }
    for (Qt::LayoutDirection dir : {Qt::LeftToRight, Qt::RightToLeft}) {
        QGuiApplication::setLayoutDirection(dir);
        ThemeManager::instance().apply(QStringLiteral("light"));
        EXPECT_FALSE(qApp->styleSheet().contains(QLatin1Char('$')));
        const QStringList warnings = style_warnings();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    }
    // The catcher does see a sheet Qt cannot parse.
    qApp->setStyleSheet(QStringLiteral("QPushButton { color: #16181D; "));
    EXPECT_FALSE(style_warnings().isEmpty());
}

// Qt's parser drops a rule it cannot read without a warning, so a stray
// line (a merge marker, a lost brace) silently unstyles the rules around it.
// Every rule of the shipped sheet must read as selectors and declarations.
TEST_F(Theme, ShippedTemplateReadsRuleByRule) {
    QString sheet = shipped_template();
    // Comments go first, since braces or semicolons inside them would upset the scan. The lazy
    // match ends at the first closing mark, so the text between two comments is kept.
    sheet.remove(QRegularExpression(QStringLiteral(R"(/\*.*?\*/)"), QRegularExpression::DotMatchesEverythingOption));
    // The equals sign is allowed for attribute selectors, so a line of "=======" would pass this
    // pattern; the separate check for "==" catches it.
    const QRegularExpression selector(QStringLiteral(R"(^[\w\s#.:*,>\[\]"=!()-]+$)"));
    const QRegularExpression declaration(QStringLiteral(R"(^\s*-?[a-z][a-z-]*\s*:[^;{}]+$)"));
    int rules = 0;
    qsizetype at = 0;
    // Each pass takes the text from the end of the last rule to the next opening brace as the
    // selector, and the text up to the closing brace as the body. For "A{b:c}D{e:f}" the first
    // rule closes at 5, so the second selector starts at 6 and is "D".
    for (qsizetype open; (open = sheet.indexOf(QLatin1Char('{'), at)) >= 0; ++rules) {
        const qsizetype close = sheet.indexOf(QLatin1Char('}'), open);
        // A missing closing brace gives -1, which fails here and ends the test before the
        // positions are used.
        ASSERT_GT(close, open) << "unclosed rule at " << open;
        const QString head = sheet.mid(at, open - at).trimmed();
        const QString body = sheet.mid(open + 1, close - open - 1);
        EXPECT_TRUE(selector.match(head).hasMatch() && !head.contains(QStringLiteral("==")))
            << "selector: " << head.toStdString();
        // When a rule loses its closing brace, its body runs on to the end of the next rule and so
        // contains that rule's opening brace.
        EXPECT_FALSE(body.contains(QLatin1Char('{'))) << "rule " << head.toStdString() << " is not closed";
        for (const QString& d : body.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!d.trimmed().isEmpty())
                EXPECT_TRUE(declaration.match(d).hasMatch()) << head.toStdString() << ": " << d.trimmed().toStdString();
        at = close + 1;
    }
    // Text after the last closing brace has no opening brace for the loop to find, so it is
    // checked on its own.
    EXPECT_TRUE(sheet.mid(at).trimmed().isEmpty()) << sheet.mid(at).trimmed().toStdString();
    // An empty or badly cut sheet would pass the loop with few or no rules; this lower limit
    // catches that.
    EXPECT_GT(rules, 100);

    // A rule that a stray line once swallowed: the conflict banner's tint.
    ThemeManager::instance().apply(QStringLiteral("light"));
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* banner = new QFrame;
    banner->setObjectName(QStringLiteral("conflictBanner"));
    banner->setFixedSize(120, 40);
    layout->addWidget(banner);
    host.ensurePolished();
    const QImage shot = banner->grab().toImage();
    // The point is the centre of the 120 by 40 banner, clear of any border or rounded corner.
    EXPECT_EQ(shot.pixelColor(60, 20), kestrovan::ui::token_color(QStringLiteral("red_soft")));
}

}  // namespace
