// The coarse machine facts: OS label and slug, locale tag, app version.
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "kestrovan/telemetry/environment.h"
#include "support/scoped_env.h"

namespace kestrovan::telemetry {
namespace {

// Pins how a build number, the locale variables and the process locale turn into short strings
// about the machine. The build gives a label and the label gives a slug, so the first test chains
// the two functions. The locale is tested from both ends: once through real environment variables
// and locale_tag, once by handing candidates straight to locale_tag_from. The calls that look at
// the host itself expect the answers of a Linux machine.
TEST(Environment, OsLabelAndSlugFromTheBuildNumber) {
    const struct {
        std::optional<long> build;
        const char* label;
        const char* slug;
    } cases[] = {
        {22000, "Windows 11", "win11"},
        {26100, "Windows 11", "win11"},
        {21999, "Windows 10", "win10"},
        {0, "Windows 10", "win10"},
        {std::nullopt, "unknown", "other"},
    };
    // Build 22000 is the lowest that counts as Windows 11; 21999 still gives Windows 10.
    for (const auto& c : cases) {
        EXPECT_EQ(os_label_for_build(c.build), QLatin1String(c.label));
        EXPECT_EQ(os_slug_for_label(os_label_for_build(c.build)), QLatin1String(c.slug));
    }
    // Linux is not Windows.
    EXPECT_EQ(os_label(), QStringLiteral("unknown"));
    EXPECT_EQ(os_slug(), QStringLiteral("other"));
    EXPECT_EQ(app_version(), QStringLiteral("1.0.2"));
}

TEST(Environment, LocaleTagFromTheLocaleVariables) {
    test::ScopedEnv all("LC_ALL", nullptr);
    test::ScopedEnv messages("LC_MESSAGES", nullptr);
    test::ScopedEnv lang("LANG", nullptr);
    // The copy is needed because a later setlocale call may overwrite the text its returned
    // pointer refers to.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C");

    all.set("ar_SA.UTF-8");
    lang.set("de_DE.UTF-8");
    EXPECT_EQ(locale_tag(), QStringLiteral("ar-SA"));  // LC_ALL wins
    // An empty LC_ALL counts as unset, so LC_MESSAGES decides. The "@euro" part is cut off and the
    // underscore becomes a hyphen.
    all.set("");
    messages.set("fr_CA@euro");
    EXPECT_EQ(locale_tag(), QStringLiteral("fr-CA"));
    messages.set(nullptr);
    EXPECT_EQ(locale_tag(), QStringLiteral("de-DE"));
    // "C" names no language: the process locale decides, here "C" as well.
    all.set("C");
    EXPECT_EQ(locale_tag(), QStringLiteral("en"));
    all.set("POSIX");
    EXPECT_EQ(locale_tag(), QStringLiteral("en"));
    all.set(nullptr);
    lang.set(nullptr);
    EXPECT_EQ(locale_tag(), QStringLiteral("en"));
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(Environment, LocaleTagFallsBackToTheProcessLocale) {
    const struct {
        std::optional<QString> user;
        const char* process;
        const char* want;
    } cases[] = {
        {QStringLiteral("en-US"), "de_DE.UTF-8", "en-US"},  // the OS name is taken as written
        {QStringLiteral("x_Y"), nullptr, "x_Y"},
        {QString(), "de_DE.UTF-8", "de-DE"},
        {std::nullopt, "en_US", "en-US"},
        {std::nullopt, "sr_RS@latin", "sr-RS"},
        {std::nullopt, "C", "en"},
        {std::nullopt, "C.UTF-8", "en"},
        {std::nullopt, "POSIX", "en"},
        {std::nullopt, "", "en"},
        {std::nullopt, nullptr, "en"},
    };
    // A non-empty user name wins unchanged, while an empty or absent one leaves the choice to the
    // process locale.
    for (const auto& c : cases) EXPECT_EQ(locale_tag_from(c.user, c.process), QLatin1String(c.want)) << c.want;
}

}  // namespace
}  // namespace kestrovan::telemetry
