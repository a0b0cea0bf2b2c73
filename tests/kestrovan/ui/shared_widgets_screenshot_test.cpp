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
#include "kestrovan/ui/icons.h"
#include "kestrovan/ui/theme.h"
#include "kestrovan/ui/toast.h"
#include "kestrovan/ui/widgets.h"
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

TEST(SharedWidgetsScreenshots, IconSheet) {
    for (const auto& shot : test::take_screenshots(QStringLiteral("icons"), icon_sheet)) {
        EXPECT_FALSE(shot.image.isNull()) << shot.path.toStdString();
    }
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
    for (const auto& shot : test::take_screenshots(QStringLiteral("shared_widgets"), make)) {
        EXPECT_FALSE(shot.image.isNull()) << shot.path.toStdString();
    }
}

}  // namespace
}  // namespace kestrovan::ui
