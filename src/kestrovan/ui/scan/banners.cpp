/*
 * Builds the conflict banner and the edition teaser out of small widget factories, and works out
 * which address is in conflict and how many rows share it. The factories return widgets without a
 * parent; adding them to a frame's row makes the frame their owner, so a caller has just the frame
 * to place or delete. The other pointers in the returned parts are valid as long as that frame
 * lives.
 */
#include "kestrovan/ui/scan/banners.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/shared/icons.h"
#include "kestrovan/ui/shared/theme.h"

namespace kestrovan::ui {
namespace {

QFrame* banner_frame(const char* name, int spacing, QHBoxLayout*& row) {
    auto* frame = new QFrame;
    frame->setObjectName(QString::fromLatin1(name));
    row = new QHBoxLayout(frame);
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(spacing);
    return frame;
}

QLabel* icon_label(const char* name, const char* icon, const char* token, int size) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(name));
    // The theme colour is read once and drawn into the pixmap, so a later theme change does not
    // recolour the icon by itself.
    label->setPixmap(icons::pixmap(QString::fromLatin1(icon), ThemeManager::instance().token(QString::fromLatin1(token)), size));
    return label;
}

QLabel* text_label(const char* name, const QString& text = {}) {
    auto* label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    // By default QLabel guesses the format and would render text that looks like HTML; this shows
    // it literally.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* banner_button(const char* name, const QString& text) {
    auto* button = new QPushButton(text);
    button->setObjectName(QString::fromLatin1(name));
    button->setCursor(Qt::PointingHandCursor);
    // Keeps the button out of the Tab order, and a click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A plain widget holding `a` then `b`, 5 px apart.
QWidget* message_row(QWidget* a, QWidget* b) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(a);
    layout->addWidget(b);
    return row;
}

}  // namespace

ConflictBannerParts _make_conflict_banner() {
    QHBoxLayout* row = nullptr;
    ConflictBannerParts parts{};
    parts.frame = banner_frame("conflictBanner", 10, row);
    parts.message = text_label("conflictMessage");
    parts.ip = text_label("conflictIp");
    // Set on the label itself, so it does not follow a right-to-left interface language.
    parts.ip->setLayoutDirection(Qt::LeftToRight);
    parts.view = banner_button("conflictViewButton", t(VIEW));
    parts.view->setFixedHeight(CONFLICT_PILL_H);
    row->addWidget(icon_label("conflictDot", "dot_solid", "red", 8));
    row->addWidget(text_label("conflictTitle", t(IP_CONFLICT)));
    row->addWidget(message_row(parts.message, parts.ip));
    // The stretch takes the spare width, which pushes the button to the far edge.
    row->addStretch(1);
    row->addWidget(parts.view);
    // After an explicit hide() the banner stays hidden when its parent is shown; it needs a show()
    // of its own.
    parts.frame->hide();
    return parts;
}

ProBannerParts _make_pro_banner() {
    QHBoxLayout* row = nullptr;
    ProBannerParts parts{};
    parts.frame = banner_frame("proBanner", 8, row);
    parts.notify = banner_button("proNotifyButton", t(NOTIFY));
    parts.dismiss = banner_button("proDismissButton", QStringLiteral("\u2715"));
    row->addWidget(icon_label("proBolt", "bolt", "blue", 14));
    row->addWidget(message_row(text_label("proBannerBrand", QString::fromLatin1(PRO_BRAND)),
                               text_label("proBannerMsg", t(PRO_MSG))));
    row->addStretch(1);
    row->addWidget(parts.notify);
    row->addWidget(parts.dismiss);
    return parts;
}

// The first conflict row picks the address, and the second pass counts by address alone, whatever
// the status. Rows .5 (conflict), .5 and .7 (conflict) give a count of 2 for .5; the conflict on
// .7 is not reported.
std::optional<std::pair<int, QString>> _conflict_summary_of(const std::vector<DeviceRef>& devices) {
    for (const DeviceRef& first : devices) {
        if (first->status != QLatin1String("conflict")) continue;
        int count = 0;
        for (const DeviceRef& d : devices) count += d->ip == first->ip ? 1 : 0;
        return std::pair{count, first->ip};
    }
    return std::nullopt;
}

QString _conflict_message_text(int count) {
    return QCoreApplication::translate("kestrovan", "%n device(s) share", nullptr, count);
}

}  // namespace kestrovan::ui
