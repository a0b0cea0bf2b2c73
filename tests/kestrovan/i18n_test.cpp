/*
 * Checks text substitution, layout-direction helpers, the language table and language installation
 * against fixed strings. Layout direction and installed translators are process-wide Qt state, so
 * the tests bind changes to scoped objects or to the list that install_language returns, and the
 * two installation tests end by switching back to English. Installation needs a live application
 * object, because the tests dereference QCoreApplication::instance(). The system language is
 * checked in child processes instead, each started with its own locale variables.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>

#include "kestrovan/i18n.h"
#include "support/ui/app.h"
#include "support/ui/probe.h"

namespace {

using kestrovan::fmt;

using ScopedDirection = kestrovan::test::ScopedLayoutDirection;

TEST(Fmt, NumberedPlaceholders) {
    EXPECT_EQ(fmt(QStringLiteral("No placeholders")), "No placeholders");
    EXPECT_EQ(fmt(QStringLiteral("%1 and %2")), "%1 and %2");
    // Surplus arguments are dropped silently, and on the next line a placeholder without an
    // argument stays in the text as it is.
    EXPECT_EQ(fmt(QStringLiteral("Plain text"), QStringLiteral("A"), 2), "Plain text");
    EXPECT_EQ(fmt(QStringLiteral("%1 of %2"), QStringLiteral("A")), "A of %2");
    EXPECT_EQ(fmt(QStringLiteral("%1, %1 and %1"), 7), "7, 7 and 7");
    EXPECT_EQ(fmt(QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11"), "a", "b", "c", "d", "e", "f", "g", "h",
                  "i", "j", "k"),
              "a|b|c|d|e|f|g|h|i|j|k");
    // An inserted value is never read again: a host name or label holding a
    // placeholder shows as it is.
    EXPECT_EQ(fmt(QStringLiteral("%2 %1"), QStringLiteral("A"), QStringLiteral("%1")), "%1 A");
    // Chained QString::arg calls would replace the "%1" inside the inserted host name with "x".
    // All placeholders must therefore be resolved against the original text in one pass.
    EXPECT_EQ(fmt(QStringLiteral("In use by: %1 (%2)"), QStringLiteral("cam %2 %1"), QStringLiteral("x")),
              "In use by: cam %2 %1 (x)");
    // With fewer than ten arguments "%10" is "%1" followed by 0; with more it
    // is the tenth; no number starts with 0.
    EXPECT_EQ(fmt(QStringLiteral("%10"), QStringLiteral("X")), "X0");
    // With twelve arguments "%12" is the twelfth, "l". "%25" is beyond the last one, so it is read
    // as "%2" followed by 5, which gives "b5".
    EXPECT_EQ(fmt(QStringLiteral("%12|%25"), "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"), "l|b5");
    // None of these is a placeholder, and "%%" is not reduced to a single percent sign as printf
    // would do.
    EXPECT_EQ(fmt(QStringLiteral("%0 %01 %% %"), "a"), "%0 %01 %% %");
    EXPECT_EQ(fmt(QStringLiteral("%1 hosts, %2 ms"), 254, -3LL), "254 hosts, -3 ms");
}

TEST(Direction, IsolatesAndAlignmentFollowTheLayout) {
    {
        // The block ends this guard before the left-to-right guard below is created, so the two
        // directions never overlap.
        ScopedDirection rtl(Qt::RightToLeft);
        EXPECT_TRUE(kestrovan::app_is_rtl());
        EXPECT_EQ(kestrovan::ltr(QString()), QString(QChar(0x2066)) + QChar(0x2069));
        EXPECT_EQ(kestrovan::ltr(QStringLiteral("10.0.0.1")), QChar(0x2066) + QStringLiteral("10.0.0.1") + QChar(0x2069));
        // Without AlignAbsolute Qt mirrors AlignRight in a right-to-left layout, and the text
        // would end up on the left.
        EXPECT_EQ(kestrovan::leading_align(), Qt::AlignRight | Qt::AlignAbsolute);
    }
    ScopedDirection ltr(Qt::LeftToRight);
    EXPECT_FALSE(kestrovan::app_is_rtl());
    EXPECT_EQ(kestrovan::ltr(QString()), QString());
    EXPECT_EQ(kestrovan::ltr(QStringLiteral("10.0.0.1")), "10.0.0.1");
    EXPECT_EQ(kestrovan::leading_align(), Qt::Alignment(Qt::AlignLeft));
}

TEST(Languages, CodesNamesAndDirection) {
    // Must be an ASSERT: the loop below indexes four entries, and a shorter table would be read
    // past its end.
    ASSERT_EQ(kestrovan::LANGUAGES.size(), 4u);
    const std::pair<const char*, const char*> expected[] = {
        {"en", "English"}, {"es", "Español"}, {"fr", "Français"}, {"ar", "العربية"}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(kestrovan::LANGUAGES[i].first, QString::fromUtf8(expected[i].first));
        EXPECT_EQ(kestrovan::LANGUAGES[i].second, QString::fromUtf8(expected[i].second));
    }
    // The match is exact, with no case folding or trimming. "he" is false too, although Hebrew is
    // written right to left, because it is not in the language table.
    for (const char* code : {"en", "es", "fr", "AR", "Ar", "ar ", "", "he"})
        EXPECT_FALSE(kestrovan::is_rtl(QString::fromLatin1(code))) << code;
    EXPECT_TRUE(kestrovan::is_rtl(QStringLiteral("ar")));
}

TEST(Languages, ResolveKeepsOnlyExactSupportedCodes) {
    // The fallback depends on the machine running the test, so it is read once and used as the
    // reference instead of a fixed code.
    const QString system = kestrovan::system_language();
    for (const char* code : {"en", "es", "fr", "ar"})
        EXPECT_EQ(kestrovan::resolve_language(QString::fromLatin1(code)), code);
    // Nothing is normalised: "fr_FR" is not cut down to "fr" and " fr" is not trimmed, so each
    // gives the system language.
    for (const char* code : {"FR", "", "de", "fr_FR", " fr"})
        EXPECT_EQ(kestrovan::resolve_language(QString::fromLatin1(code)), system) << code;
    EXPECT_EQ(kestrovan::resolve_language(std::nullopt), system);
}

TEST(InstallLanguage, CataloguesOursFirstAndDirection) {
    auto& app = *QCoreApplication::instance();
    {
        // The returned list keeps the translators alive. Each block lets its list go before the
        // next language is installed, so catalogues from two cases never mix.
        auto installed = kestrovan::install_language(app, QStringLiteral("ar"));
        EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
        // The size is asserted before indexing; our catalogue must come first and Qt's own second.
        ASSERT_EQ(installed.size(), 2u);
        EXPECT_EQ(QFileInfo(installed[0]->filePath()).fileName(), "kestrovan_ar.qm");
        EXPECT_EQ(QFileInfo(installed[0]->filePath()).absolutePath(), kestrovan::qm_dir());
        EXPECT_EQ(QFileInfo(installed[1]->filePath()).fileName(), "qtbase_ar.qm");
    }
    {
        auto installed = kestrovan::install_language(app, QStringLiteral("en"));
        EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
        ASSERT_EQ(installed.size(), 2u);
        EXPECT_EQ(QFileInfo(installed[0]->filePath()).fileName(), "kestrovan_en.qm");
    }
    {
        // No catalogue of ours: Qt's alone, left to right.
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        // The direction was forced to right-to-left just before, so a left-to-right result can
        // only come from this call.
        auto installed = kestrovan::install_language(app, QStringLiteral("de"));
        EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
        ASSERT_EQ(installed.size(), 1u);
        EXPECT_EQ(QFileInfo(installed[0]->filePath()).fileName(), "qtbase_de.qm");
    }
    {
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        // No catalogue exists for this code, so the list is empty, yet the direction must still be
        // reset.
        auto installed = kestrovan::install_language(app, QStringLiteral("zz"));
        EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
        EXPECT_TRUE(installed.empty());
    }
    // Other tests use the same application object and expect English.
    kestrovan::test::switch_language(QStringLiteral("en"));
}

TEST(InstallLanguage, TranslatesWhileKeptAndPluralsInEnglish) {
    {
        kestrovan::test::ScopedLanguage es(QStringLiteral("es"));
        EXPECT_EQ(QCoreApplication::translate("kestrovan", "%n device(s)", nullptr, 1), "1 dispositivo");
        EXPECT_EQ(QCoreApplication::translate("kestrovan", "%n device(s)", nullptr, 3), "3 dispositivos");
    }
    {
        // Arabic: zero, one, two, few (3-10), many (11-99) and other (100-102, ...).
        kestrovan::test::ScopedLanguage ar(QStringLiteral("ar"));
        // The counts sit on both sides of the category limits. The last two digits decide for
        // large numbers: 103 ends in 03 and takes the "few" form like 3, while 100 takes "other".
        const std::pair<int, const char*> forms[] = {{0, "0 جهاز"},    {1, "1 جهاز"},     {2, "2 جهازان"},
                                                     {3, "3 أجهزة"},   {10, "10 أجهزة"},  {11, "11 جهازًا"},
                                                     {99, "99 جهازًا"}, {100, "100 جهاز"}, {103, "103 أجهزة"}};
        for (const auto& [n, text] : forms)
            EXPECT_EQ(QCoreApplication::translate("kestrovan", "%n device(s)", nullptr, n), QString::fromUtf8(text)) << n;
    }
    // Both scoped languages have ended here, so this also checks that English was put back.
    EXPECT_EQ(QCoreApplication::translate("kestrovan", "%n device(s)", nullptr, 1), "1 device");
    EXPECT_EQ(QCoreApplication::translate("kestrovan", "%n device(s)", nullptr, 3), "3 devices");
    {
        // The list is the only thing keeping French active; it must stay in scope while translate
        // is called.
        auto installed = kestrovan::install_language(*QCoreApplication::instance(), QStringLiteral("fr"));
        EXPECT_EQ(QCoreApplication::translate("kestrovan", "%n conflict(s)", nullptr, 2), "2 conflits");
    }
    // The French translators are gone with their list: English plural forms again.
    EXPECT_EQ(QCoreApplication::translate("kestrovan", "%n conflict(s)", nullptr, 2), "2 conflicts");
    kestrovan::test::switch_language(QStringLiteral("en"));
}

}  // namespace

namespace {

TEST(SystemLanguage, FromTheLocaleOfAChildProcess) {
    const struct {
        const char* lang;
        // The region and encoding are dropped, so es_MX.UTF-8 gives "es". An unsupported language
        // and the plain C locale both give "en".
        const char* expected;
    } cases[] = {{"es_MX.UTF-8", "es"}, {"fr_CA.UTF-8", "fr"}, {"de_DE.UTF-8", "en"}, {"C", "en"}, {"ar_EG.UTF-8", "ar"}};
    for (const auto& c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The LC_ variables take precedence over LANG, and LANGUAGE can override the message
        // language. Any of them inherited from the developer's shell could hide the value under
        // test.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LC_CTYPE", "LANGUAGE"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(c.lang));
        const auto out = kestrovan::test::run_probe({"system-language"}, env);
        // A failed probe stops the test here with its error output, before at() is asked for a key
        // that may be missing.
        ASSERT_EQ(out.exit_code, 0) << out.stderr_text.toStdString();
        EXPECT_EQ(out.values.at("system_language"), c.expected) << c.lang << " locale " << out.values.at("locale").toStdString();
    }
}

}  // namespace
