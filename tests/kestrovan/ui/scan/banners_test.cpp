// The banner builders and the conflict summary.
#include <memory>

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include <gtest/gtest.h>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/scan/banners.h"
#include "support/ui/app.h"

namespace kestrovan::ui {
namespace {

// A mac of std::nullopt makes a row whose hardware address is unknown. Vendor and hostname stay
// empty, as the conflict summary is checked on status and address alone.
DeviceRef row(const char* status, const char* ip, std::optional<QString> mac) {
    return std::make_shared<DeviceEntry>(QString::fromLatin1(status), QString::fromLatin1(ip), std::move(mac),
                                         QString(), QString(), 1.0);
}

// The first row marked conflict picks the address, then each row on that address counts, whatever
// its own status or MAC. Conflicts on other addresses are left out of both the count and the name.
TEST(ConflictSummary, CountsEveryRowOnTheFirstConflictingIpInModelOrder) {
    using Summary = std::optional<std::pair<int, QString>>;
    // Without a conflict the summary is an empty optional, not a pair with a count of zero.
    EXPECT_EQ(_conflict_summary_of({}), Summary{});
    EXPECT_EQ(_conflict_summary_of({row("online", "192.168.1.20", QStringLiteral("AA:00:00:00:00:01"))}), Summary{});
    // Two MACs on .20 marked conflict and a MAC-less row on the same IP: three.
    EXPECT_EQ(_conflict_summary_of({row("online", "192.168.1.5", std::nullopt),
                                    row("conflict", "192.168.1.20", QStringLiteral("AA:00:00:00:00:01")),
                                    row("conflict", "192.168.1.20", QStringLiteral("AA:00:00:00:00:02")),
                                    row("online", "192.168.1.20", std::nullopt)}),
              Summary({3, QStringLiteral("192.168.1.20")}));
    // Conflicts on .20 and .30, the first conflicting row on .30: only .30 is named.
    EXPECT_EQ(_conflict_summary_of({row("conflict", "192.168.1.30", QStringLiteral("AA:00:00:00:00:03")),
                                    row("conflict", "192.168.1.20", QStringLiteral("AA:00:00:00:00:01")),
                                    row("conflict", "192.168.1.20", QStringLiteral("AA:00:00:00:00:02")),
                                    row("conflict", "192.168.1.30", QStringLiteral("AA:00:00:00:00:04"))}),
              Summary({2, QStringLiteral("192.168.1.30")}));
    // The verb changes with the noun, so the translated unit has to be the whole phrase. The
    // address is not part of it; the banner shows that in a label of its own.
    EXPECT_EQ(_conflict_message_text(3), "3 devices share");  // the English plural catalogue
    EXPECT_EQ(_conflict_message_text(1), "1 device shares");
}

TEST(Banners, ConflictBannerPartsAndTheIpReadLeftToRightUnderRtl) {
    // Declared before the frame's owner, so it is destroyed after it: the banner lives and dies
    // while Arabic is still in force.
    test::ScopedLanguage arabic(QStringLiteral("ar"));
    const ConflictBannerParts parts = _make_conflict_banner();
    // Nothing else owns the frame here. The pointer deletes it together with its child widgets,
    // also when an ASSERT leaves the test early.
    std::unique_ptr<QFrame> owner(parts.frame);
    EXPECT_EQ(parts.frame->objectName(), "conflictBanner");
    EXPECT_TRUE(parts.frame->isHidden());
    EXPECT_EQ(parts.frame->layout()->contentsMargins(), QMargins(14, 9, 14, 9));
    EXPECT_EQ(parts.frame->layout()->spacing(), 10);
    EXPECT_EQ(parts.ip->objectName(), "conflictIp");
    // The address has its own direction and does not inherit the frame's, which is right to left
    // here.
    EXPECT_EQ(parts.ip->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(parts.frame->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(parts.view->objectName(), "conflictViewButton");
    EXPECT_EQ(parts.view->height(), CONFLICT_PILL_H);
    EXPECT_EQ(parts.view->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(parts.view->text(), t(VIEW));
    // Fatal on failure, because the next line dereferences the same lookup.
    ASSERT_NE(parts.frame->findChild<QLabel*>("conflictDot"), nullptr);
    EXPECT_FALSE(parts.frame->findChild<QLabel*>("conflictDot")->pixmap().isNull());
    // Labels that hold a picture are skipped. The others must be plain text, since a QLabel left
    // on its default format would render a string that looks like HTML as markup.
    for (QLabel* label : parts.frame->findChildren<QLabel*>())
        if (label->pixmap().isNull()) EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
}

TEST(Banners, TeaserParts) {
    const ProBannerParts pro = _make_pro_banner();
    std::unique_ptr<QFrame> pro_owner(pro.frame);
    EXPECT_EQ(pro.frame->objectName(), "proBanner");
    EXPECT_EQ(pro.frame->findChild<QLabel*>("proBannerBrand")->text(), "Kestrovan Pro");
    EXPECT_EQ(pro.notify->objectName(), "proNotifyButton");
    EXPECT_EQ(pro.dismiss->text(), QString(QChar(0x2715)));
}

}  // namespace
}  // namespace kestrovan::ui
