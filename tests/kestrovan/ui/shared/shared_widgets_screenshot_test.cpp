// Screenshot sheets of the shared pieces, in English and Arabic at the
// standard sizes: every icon (play mirrored right to left), the switches, the
// line edit, the value label and a toast on show.
#include <memory>

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/shared/icons.h"
#include "kestrovan/ui/shared/theme.h"
#include "kestrovan/ui/shared/toast.h"
#include "kestrovan/ui/shared/widgets.h"
#include "support/ui/screenshot.h"

namespace kestrovan::ui {
namespace {

std::unique_ptr<QWidget> icon_sheet() {
    auto sheet = std::make_unique<QWidget>();
    auto* grid = new QGridLayout(sheet.get());
    const QStringList names = icons::names();
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names.at(i);
        auto* glyph = new QLabel(sheet.get());
        glyph->setPixmap(icons::pixmap(name, ThemeManager::instance().token(QStringLiteral("ink")), 24,
                                       icons::DEFAULT_STROKE, name == QLatin1String("play") && app_is_rtl()));
        auto* caption = new LtrValueLabel(name, sheet.get());
        caption->setAlignment(Qt::AlignHCenter);
        auto* cell = new QVBoxLayout;
        cell->addWidget(glyph, 0, Qt::AlignHCenter);
        cell->addWidget(caption);
        grid->addLayout(cell, i / 8, i % 8);
    }
    return sheet;
}

std::unique_ptr<QWidget> widget_sheet() {
    auto sheet = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(sheet.get());
    auto* row = new QHBoxLayout;
    row->addWidget(new ToggleSwitch(true, sheet.get()));
    row->addWidget(new ToggleSwitch(false, sheet.get()));
    auto* disabled = new ToggleSwitch(true, sheet.get());
    disabled->setEnabled(false);
    row->addWidget(disabled);
    row->addStretch(1);
    column->addLayout(row);
    auto* edit = new AppLineEdit(sheet.get());
    edit->setPlaceholderText(QStringLiteral("192.168.1.0/24"));
    column->addWidget(edit);
    column->addWidget(new LtrValueLabel(QStringLiteral("AA:BB:CC:00:11:22  10.0.0.17:8080"), sheet.get()));
    column->addStretch(1);
    return sheet;
}

// The shot's colour at a point of `widget`, a child of `sheet`.
QColor pixel_at(const QImage& image, const QWidget& sheet, const QWidget& widget, QPoint at) {
    const QPoint p = widget.mapTo(&sheet, at) * image.devicePixelRatio();
    return image.pixelColor(p);
}

// Whether any pixel of `rect` (sheet coordinates) in the shot differs from `background`.
bool inked(const QImage& image, const QRect& rect, const QColor& background) {
    const qreal dpr = image.devicePixelRatio();
    const QRect r = QRect((rect.topLeft() * dpr), rect.size() * dpr).intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixelColor(x, y) != background) return true;
    return false;
}

TEST(SharedWidgetsScreenshots, IconSheet) {
    const auto check = [](QWidget& sheet, const test::Screenshot& shot) {
        const QStringList names = icons::names();
        QList<QLabel*> glyphs, captions;
        for (QLabel* label : sheet.findChildren<QLabel*>()) (label->pixmap().isNull() ? captions : glyphs) << label;
        ASSERT_EQ(glyphs.size(), names.size());
        ASSERT_EQ(captions.size(), names.size());
        const QColor background = shot.image.pixelColor(0, 0);
        for (QLabel* glyph : glyphs) {
            // Every icon is drawn in its 24 px cell, and its caption is shown whole.
            EXPECT_EQ(glyph->pixmap().deviceIndependentSize().toSize(), QSize(24, 24));
            const QRect cell(glyph->mapTo(&sheet, glyph->contentsRect().center() - QPoint(12, 12)), QSize(24, 24));
            EXPECT_TRUE(inked(shot.image, cell, background)) << shot.path.toStdString();
        }
        for (QLabel* caption : captions) {
            EXPECT_TRUE(names.contains(caption->text())) << caption->text().toStdString();
            EXPECT_GE(caption->width(), caption->fontMetrics().horizontalAdvance(caption->text()))
                << caption->text().toStdString();
        }
    };
    const auto shots = test::take_screenshots(QStringLiteral("icons"), icon_sheet, test::SCREENSHOT_SIZES,
                                              test::SCREENSHOT_LANGUAGES, check);
    EXPECT_EQ(shots.size(), test::SCREENSHOT_SIZES.size() * test::SCREENSHOT_LANGUAGES.size());
}

TEST(SharedWidgetsScreenshots, SwitchesLineEditAndToast) {
    const auto make = [] {
        auto sheet = widget_sheet();
        // The toast takes its size from the text when shown: show it once the
        // sheet has its size.
        QWidget* raw = sheet.get();
        QTimer::singleShot(0, raw, [raw] {
            toast(raw, app_is_rtl() ? fmt(QStringLiteral("تم النسخ: %1"), ltr(QStringLiteral("10.0.0.17")))
                                    : QStringLiteral("Copied 10.0.0.17"));
        });
        return sheet;
    };
    const auto check = [](QWidget& sheet, const test::Screenshot& shot) {
        // The toast shows its whole message over the bottom of the sheet.
        auto* label = sheet.findChild<QLabel*>(QStringLiteral("toastLabel"));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isVisibleTo(&sheet));
        EXPECT_TRUE(label->text().contains(QStringLiteral("10.0.0.17"))) << label->text().toStdString();
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
        const QRect pill(label->mapTo(&sheet, QPoint(0, 0)), label->size());
        EXPECT_TRUE(sheet.rect().contains(pill)) << shot.path.toStdString();
        EXPECT_GT(pill.top(), sheet.height() / 2);
        // A switch that is on looks different from one that is off, a quarter into its track.
        const auto switches = sheet.findChildren<ToggleSwitch*>();
        ASSERT_EQ(switches.size(), 3);
        const QPoint track(switches[0]->width() / 4, switches[0]->height() / 2);
        EXPECT_NE(pixel_at(shot.image, sheet, *switches[0], track), pixel_at(shot.image, sheet, *switches[1], track))
            << shot.path.toStdString();
        // The line edit is laid out across the sheet with its placeholder.
        auto* edit = sheet.findChild<AppLineEdit*>();
        ASSERT_NE(edit, nullptr);
        EXPECT_GT(edit->width(), sheet.width() / 2);
        EXPECT_EQ(edit->placeholderText(), QStringLiteral("192.168.1.0/24"));
    };
    const auto shots = test::take_screenshots(QStringLiteral("shared_widgets"), make, test::SCREENSHOT_SIZES,
                                              test::SCREENSHOT_LANGUAGES, check);
    EXPECT_EQ(shots.size(), test::SCREENSHOT_SIZES.size() * test::SCREENSHOT_LANGUAGES.size());
}

}  // namespace
}  // namespace kestrovan::ui
