// The foundation's demo view, shot in English and Arabic: headings, a plural
// text, the language names, a line edit, styled buttons and an address in the
// monospaced family. Suite "Screenshots": run by the xvfb screenshot test.
#include <set>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QGlyphRun>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QTextLayout>
#include <QVBoxLayout>

#include "kestrovan/i18n.h"
#include "kestrovan/telemetry/copy.h"
#include "kestrovan/ui/shared/theme.h"
#include "support/ui/app.h"
#include "support/ui/screenshot.h"

namespace {

using kestrovan::t;

QLabel* label(const QString& text, const char* object_name = nullptr) {
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    if (object_name) l->setObjectName(QLatin1String(object_name));
    return l;
}

QPushButton* button(const QString& text, const char* object_name = nullptr) {
    auto* b = new QPushButton(text);
    if (object_name) b->setObjectName(QLatin1String(object_name));
    return b;
}

std::unique_ptr<QWidget> make_demo() {
    auto page = std::make_unique<QWidget>();
    page->setObjectName(QStringLiteral("foundationDemo"));
    page->setAutoFillBackground(true);
    auto* col = new QVBoxLayout(page.get());
    col->setContentsMargins(32, 28, 32, 28);
    col->setSpacing(14);
    col->addWidget(label(t(kestrovan::telemetry::TITLE), "pageTitle"));
    col->addWidget(label(t(kestrovan::telemetry::SETTINGS_CARD_TITLE), "sectionTitle"));
    auto* body = label(t(kestrovan::telemetry::RETENTION_LINE), "mutedLabel");
    body->setWordWrap(true);
    col->addWidget(body);
    col->addWidget(label(QCoreApplication::translate("kestrovan", "%n device(s)", nullptr, 3) + QStringLiteral(" · ") +
                             QCoreApplication::translate("kestrovan", "%n conflict(s)", nullptr, 1),
                         "pluralText"));
    auto* names = new QHBoxLayout;
    for (const auto& [code, name] : kestrovan::LANGUAGES) names->addWidget(label(name));
    names->addStretch();
    col->addLayout(names);
    auto* edit = new QLineEdit(QStringLiteral("192.168.1.0/24"));
    edit->setLayoutDirection(Qt::LeftToRight);  // a technical field reads left to right
    col->addWidget(edit);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button(t(kestrovan::telemetry::START_BUTTON), "primaryButton"));
    buttons->addWidget(button(t(kestrovan::telemetry::UPDATE_LABEL)));
    buttons->addWidget(button(t(kestrovan::telemetry::RESET_INSTALL_ID), "dangerButton"));
    auto* disabled = button(t(kestrovan::telemetry::SEE_WHATS_SENT));
    disabled->setEnabled(false);
    buttons->addWidget(disabled);
    buttons->addStretch();
    col->addLayout(buttons);
    auto* address = label(kestrovan::ltr(QStringLiteral("192.168.1.20  AA:BB:CC:DD:EE:FF  12 ms")), "monoAddress");
    QFont mono(qApp->property("monoFamily").toString());
    mono.setPixelSize(13);
    address->setFont(kestrovan::ui::tune_text_rendering(mono));
    // A Latin run would otherwise align by its own direction, away from the leading edge.
    address->setAlignment(kestrovan::leading_align() | Qt::AlignVCenter);
    col->addWidget(address);
    col->addStretch();
    return page;
}

// The families of the raw fonts a text is shaped with in the label's font.
std::set<QString> shaping_families(const QLabel& l, const QString& text) {
    QTextLayout layout(text, l.font());
    QTextOption option;
    option.setTextDirection(l.layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    std::set<QString> families;
    for (const QGlyphRun& run : layout.glyphRuns()) families.insert(run.rawFont().familyName());
    return families;
}

// Columns of the label's area in the image that hold text-dark pixels.
std::pair<int, int> ink_span(const QImage& image, const QRect& area) {
    int first = -1, last = -1;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (qGray(image.pixel(x, y)) < 110) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return {first, last};
}

// Asserts that the ink of `area` starts at the leading edge of a `width`-wide view.
void expect_at_leading_edge(const QImage& image, const QRect& area, int width, bool rtl, const char* what) {
    const auto [first, last] = ink_span(image, area);
    ASSERT_GE(first, 0) << what << ": nothing drawn";
    if (rtl) {
        EXPECT_GT(last, width - 32 - 12) << what;
        EXPECT_GT(first, width / 2) << what;
    } else {
        EXPECT_LT(first, 32 + 12) << what;
        EXPECT_LT(last, width / 2) << what;
    }
}

TEST(Screenshots, FoundationDemoInEnglishAndArabic) {
    const auto shots = kestrovan::test::take_screenshots(
        QStringLiteral("foundation_demo"), make_demo, kestrovan::test::SCREENSHOT_SIZES,
        kestrovan::test::SCREENSHOT_LANGUAGES, [](QWidget& demo, const kestrovan::test::Screenshot& shot) {
            SCOPED_TRACE((shot.language + " " + shot.path).toStdString());
            EXPECT_TRUE(QFileInfo::exists(shot.path));
            EXPECT_EQ(shot.image.size(), shot.size);
            const bool rtl = shot.language == "ar";
            EXPECT_EQ(demo.layoutDirection(), rtl ? Qt::RightToLeft : Qt::LeftToRight);
            auto* title = demo.findChild<QLabel*>(QStringLiteral("pageTitle"));
            auto* address = demo.findChild<QLabel*>(QStringLiteral("monoAddress"));
            ASSERT_TRUE(title && address);
            EXPECT_EQ(title->text(), rtl ? QString::fromUtf8("قبل أن تبدأ") : QStringLiteral("Before you start"));

            // Glyphs: Arabic in Noto Sans Arabic, Latin in Inter, the address in
            // JetBrains Mono. Word by word, so the blanks between do not count.
            const QString family = rtl ? QStringLiteral("Noto Sans Arabic") : QStringLiteral("Inter");
            for (const QString& word : title->text().split(' '))
                EXPECT_EQ(shaping_families(*title, word), std::set<QString>{family}) << word.toStdString();
            QString visible = address->text();
            visible.remove(QChar(0x2066)).remove(QChar(0x2069));  // the isolates draw nothing
            for (const QString& word : visible.split(' ', Qt::SkipEmptyParts))
                EXPECT_EQ(shaping_families(*address, word), std::set<QString>{"JetBrains Mono"}) << word.toStdString();

            // The heading and the address start at the leading edge.
            const int w = shot.size.width();
            expect_at_leading_edge(shot.image, title->geometry(), w, rtl, "heading");
            expect_at_leading_edge(shot.image, address->geometry(), w, rtl, "address");
        });
    ASSERT_EQ(shots.size(), 4u);
}

}  // namespace
