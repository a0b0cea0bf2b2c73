// load_font in child processes whose fontconfig knows no system fonts, since
// the font packages also install these families system-wide.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>

#include "kestrovan/ui/shared/theme.h"
#include "support/ui/probe.h"

namespace {

using kestrovan::test::run_probe;

// The names are compared as one joined string, so a change in their order fails the tests as
// surely as a missing family.
const QString SIX_FAMILIES = QStringLiteral("Inter|Noto Sans Arabic|Segoe UI|Geeza Pro|Tahoma|Arial");
// The tests compare whole message lists for equality, so this text must match the logged wording
// character for character.
const QString INTER_WARNING = QStringLiteral("Inter not registered (bundled fonts missing?); UI falls back to a system font");
const QString MONO_DEBUG = QStringLiteral("JetBrains Mono not registered; using Courier New fallback");

// Copies the system environment and overrides two variables in it. The font configuration is
// written under `dir`, and QTemporaryDir deletes its folder when it is destroyed, so `dir` must
// outlive the child process that uses this environment.
QProcessEnvironment private_fonts_env(const QTemporaryDir& dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FONTCONFIG_FILE"), kestrovan::test::write_private_fontconfig(dir.filePath("fc"), {}));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Keeps the log lines that begin with the level number and the theme logger's name, and cuts that
// prefix off: "10 kestrovan.ui.theme X" gives "X". The trailing space in the prefix stops a logger
// with a longer name from matching.
QStringList messages_at(const kestrovan::test::ProbeOutput& out, int level) {
    QStringList found;
    const QString prefix = QString::number(level) + QStringLiteral(" kestrovan.ui.theme ");
    for (const QString& line : out.logs)
        if (line.startsWith(prefix)) found << line.mid(prefix.size());
    return found;
}

// The folder is never created inside the temporary directory. The application font stays
// unchanged, and each of the two missing families is reported once at its own level.
TEST(LoadFont, NoFolderFallsBackAndSaysSo) {
    QTemporaryDir dir;
    const auto out = run_probe({"fonts", dir.filePath("no-such-folder")}, private_fonts_env(dir));
    ASSERT_EQ(out.exit_code, 0) << out.stderr_text.toStdString();
    EXPECT_EQ(out.values.at("result"), "Courier New");
    EXPECT_EQ(out.values.at("font_changed"), "no");
    // With the folder staged the same value lists three families. That it is empty here shows
    // those names come from the loaded files and not from copies installed on the system.
    EXPECT_EQ(out.values.at("known"), "");
    EXPECT_EQ(messages_at(out, 30), QStringList{INTER_WARNING});
    EXPECT_EQ(messages_at(out, 10), QStringList{MONO_DEBUG});
}

// A full load must also be silent: the log is checked to be empty at every level, not just for
// warnings.
TEST(LoadFont, StagedFontsGiveInterAndJetBrainsMono) {
    QTemporaryDir dir;
    const auto out = run_probe({"fonts"}, private_fonts_env(dir));  // the assets folder beside the probe
    ASSERT_EQ(out.exit_code, 0) << out.stderr_text.toStdString();
    EXPECT_EQ(out.values.at("result"), "JetBrains Mono");
    EXPECT_EQ(out.values.at("known"), "Inter|JetBrains Mono|Noto Sans Arabic");
    EXPECT_EQ(out.values.at("families"), SIX_FAMILIES);
    EXPECT_EQ(out.values.at("pixel_size"), "13");
    // The probe prints enum values as decimal numbers, so the expected flags are turned into
    // numbers too; the strategy is two flags joined by OR.
    EXPECT_EQ(out.values.at("hinting"), QString::number(QFont::PreferNoHinting));
    EXPECT_EQ(out.values.at("strategy"), QString::number(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    EXPECT_TRUE(out.logs.isEmpty()) << out.logs.join('\n').toStdString();
}

// Copies the staged fonts to a private folder, since one of them is about to be ruined. The other
// faces of the same family must still register, so the result and the family list match those of
// an intact folder.
TEST(LoadFont, DamagedFileIsReportedOnceAndTheRestRegister) {
    QTemporaryDir dir;
    const QDir staged(QStringLiteral(KESTROVAN_STAGED_FONTS_DIR));
    const QDir fonts(dir.filePath("fonts"));
    ASSERT_TRUE(QDir().mkpath(fonts.path()));
    const QStringList faces = staged.entryList({"*.otf", "*.ttf"}, QDir::Files);
    // A guard on the staged set: adding or removing a bundled face means changing this count.
    ASSERT_EQ(faces.size(), 15) << faces.join(' ').toStdString();
    for (const QString& name : faces) ASSERT_TRUE(QFile::copy(staged.filePath(name), fonts.filePath(name)));
    const QString damaged = fonts.filePath("JetBrainsMono-Thin.ttf");
    // Opening for writing alone truncates the copy, so the file keeps a valid font name but holds
    // no font data.
    QFile bad(damaged);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a font at all");
    bad.close();
    // Files outside the three patterns are never offered to the database.
    QFile::copy(staged.filePath("Inter-Regular.otf"), fonts.filePath("Other-Regular.ttf"));

    const auto out = run_probe({"fonts", fonts.path()}, private_fonts_env(dir));
    ASSERT_EQ(out.exit_code, 0) << out.stderr_text.toStdString();
    // Comparing with a one-entry list proves both that the damaged file is named by its full path
    // and that nothing else was logged at this level.
    EXPECT_EQ(messages_at(out, 30), QStringList{"QFontDatabase rejected font file " + damaged});
    EXPECT_EQ(out.values.at("result"), "JetBrains Mono");
    EXPECT_EQ(out.values.at("known"), "Inter|JetBrains Mono|Noto Sans Arabic");
    EXPECT_EQ(out.values.at("families"), SIX_FAMILIES);
}

// The font starts with the opposite hinting and a bitmap strategy, so the checks can pass only if
// the call really changed both. The returned reference must be the argument itself, which lets
// calls be nested.
TEST(TuneTextRendering, ChangesAndReturnsTheSameFont) {
    QFont font(QStringLiteral("Inter"));
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(QFont::PreferBitmap);
    QFont& tuned = kestrovan::ui::tune_text_rendering(font);
    EXPECT_EQ(&tuned, &font);
    EXPECT_EQ(font.hintingPreference(), QFont::PreferNoHinting);
    EXPECT_EQ(font.styleStrategy(), QFont::PreferAntialias | QFont::NoSubpixelAntialias);
    // Tuning twice more must leave the font equal to this copy, so repeated calls are harmless.
    const QFont once = font;
    kestrovan::ui::tune_text_rendering(kestrovan::ui::tune_text_rendering(font));
    EXPECT_EQ(font, once);
}

}  // namespace
