// The three in-window cards over a window-sized backdrop, in English and
// Arabic; the update notice also with notes long enough to wrap many lines.
// Suite "Screenshots": run by the xvfb screenshot test.
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/dialogs/about_dialog.h"
#include "kestrovan/ui/dialogs/confirm_dialog.h"
#include "kestrovan/ui/dialogs/update_notice.h"
#include "support/ui/screenshot.h"

namespace kestrovan::ui {
namespace {

// Takes screenshots of overlay cards above an imitation main window and checks their geometry and
// colours. Each test passes a factory to a common routine, which builds the backdrop, puts the
// overlay on it and hands the pair to the screenshot helper along with one size and the language
// list. For the resulting shot a callback finds the overlay again, compares its rectangles with
// the window and samples two pixels. The factories run after the language is set, so they can pick
// their texts by direction.
const QSize WINDOW{1366, 768};

// A stand-in for the main window: a dark rail and a page with a few controls.
std::unique_ptr<QWidget> backdrop() {
    auto window = std::make_unique<QWidget>();
    window->setObjectName(QStringLiteral("backdrop"));
    // Constructing the layout with the window installs it there. Widgets added later without a
    // parent are adopted by the widget that owns their layout, so none needs deleting here.
    auto* row = new QHBoxLayout(window.get());
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* rail = new QFrame;
    rail->setObjectName(QStringLiteral("sidebar"));
    rail->setFixedWidth(232);
    row->addWidget(rail);
    auto* page = new QFrame;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(32, 28, 32, 28);
    auto* title = new QLabel(QStringLiteral("Settings"));
    title->setObjectName(QStringLiteral("pageTitle"));
    column->addWidget(title);
    column->addWidget(new QPushButton(QStringLiteral("Clear data")), 0, Qt::AlignLeading);
    column->addStretch(1);
    // The rail is fixed at 232 and the page takes the remaining stretch, 1366 - 232 = 1134 pixels.
    row->addWidget(page, 1);
    window->resize(WINDOW);
    return window;
}

using Overlay = std::function<OverlayBase*(QWidget*)>;

void shoot(const QString& name, const Overlay& make) {
    const auto shots = test::take_screenshots(
        name,
        [&] {
            // The backdrop already has its full size when the overlay is shown, so the card is
            // centred for 1366 by 768. The overlay is a child of the window, so returning the
            // window is enough to keep both alive.
            auto window = backdrop();
            make(window.get())->show_centered();
            return window;
        },
        {WINDOW}, test::SCREENSHOT_LANGUAGES, [](QWidget& window, const test::Screenshot& shot) {
            // The callback receives only the window, so the overlay is looked up among its
            // children.
            auto* overlay = window.findChild<OverlayBase*>();
            ASSERT_NE(overlay, nullptr);
            EXPECT_EQ(overlay->geometry(), window.rect());
            // The card's rectangle is relative to the overlay. As the overlay fills the window,
            // the same numbers serve as pixel positions in the image.
            const QRect card = overlay->card()->geometry();
            EXPECT_EQ(card.x(), (window.width() - card.width()) / 2);
            // The scrim dims the corner; the card's middle is the card colour.
            const QColor corner = shot.image.pixelColor(window.width() - 4, window.height() - 4);
            EXPECT_LT(corner.lightness(), 215);
            // Six pixels in from the left edge at mid height lies in the card's margin, clear of
            // the border and the text, so it must be pure white.
            const QColor middle = shot.image.pixelColor(card.left() + 6, card.center().y());
            EXPECT_EQ(middle, QColor(0xFF, 0xFF, 0xFF));
        });
    // One window size times two languages.
    EXPECT_EQ(shots.size(), 2u);
}

TEST(Screenshots, ConfirmDialog) {
    shoot(QStringLiteral("confirm_dialog"), [](QWidget* host) {
        // The site name carries tags, so the picture shows whether the title treats them as text.
        // The direction is asked while the dialog is being built, which gives each language its
        // own wording.
        return new ConfirmDialog(host,
                                 fmt(app_is_rtl() ? QStringLiteral("حذف “%1”؟") : QStringLiteral("Delete “%1”?"),
                                     QStringLiteral("Warehouse <b>B</b>")),
                                 app_is_rtl() ? QStringLiteral("يزيل هذا الموقع وعدد الأجهزة المحفوظ له.")
                                              : QStringLiteral("This removes the site and its saved scan count. Device "
                                                               "labels are saved per device and are kept."),
                                 app_is_rtl() ? QStringLiteral("حذف") : QStringLiteral("Delete"));
    });
}

TEST(Screenshots, UpdateNotice) {
    shoot(QStringLiteral("update_notice"), [](QWidget* host) {
        return new UpdateNoticeDialog(host, {QStringLiteral("1.4.0"), QString(),
                                             QStringLiteral("Faster scans on large subnets."), QString(), false});
    });
}

TEST(Screenshots, UpdateNoticeWithLongNotes) {
    QString notes;
    // Produces 22 long lines, which wrap into still more inside the card and put its handling of
    // tall content to the test.
    for (int i = 1; i <= 22; ++i)
        notes += QStringLiteral("• Item %1: scanning of wide subnets is steadier, labels keep their <b>markup</b> "
                                "as text, and exports finish sooner.\n")
                     .arg(i);
    // Drops the newline after the last item, which would otherwise add an empty line at the end.
    notes.chop(1);
    // The notes are captured by value, so the factory holds its own copy.
    shoot(QStringLiteral("update_notice_long_notes"), [notes](QWidget* host) {
        return new UpdateNoticeDialog(host, {QStringLiteral("2.0.0"), QString(), notes, QString(), true});
    });
}

TEST(Screenshots, AboutCard) {
    shoot(QStringLiteral("about_card"), [](QWidget* host) { return new AboutDialog(host); });
}

}  // namespace
}  // namespace kestrovan::ui
