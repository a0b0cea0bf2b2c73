/*
 * Builds the about card inside an overlay and handles its two actions, closing and opening the
 * product site. The constructor stacks a header, a version row and a link in the card; the
 * builders also fill the member pointers that the accessors return. The close button goes through
 * QWidget::close() to closeEvent(), which announces the close before the base handles it. The link
 * goes to _open_site(), which reports a refusal in a toast and leaves the card open.
 */
#include "kestrovan/ui/dialogs/about_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QUrl>
#include <QVBoxLayout>

#include "kestrovan/i18n.h"
#include "kestrovan/slot_guard.h"
#include "kestrovan/ui/shared/product_site.h"
#include "kestrovan/ui/shared/theme.h"
#include "kestrovan/ui/shared/toast.h"
#include "kestrovan/version.h"

namespace kestrovan::ui {

namespace {

// The edition label, the same in every language.
const QString NAME = QStringLiteral("Kestrovan Free");
// Marked for translation, translated when the card is built. The link text
// takes the site's host for %1.
constexpr const char* VERSION_LABEL = QT_TRANSLATE_NOOP("kestrovan", "Version");
constexpr const char* LINK_TEXT = QT_TRANSLATE_NOOP("kestrovan", "%1 ↗");

// Derived from the same URL that _open_site() opens, so the host shown in the link and the toast
// matches the target.
QString site_host() { return QUrl(product_site_url()).host(); }

}  // namespace

QString _logo_path() { return assets_dir() + QStringLiteral("/logo.svg"); }

QPixmap _logo_pixmap(int px, const QString& path) {
    // The null pixmap is the signal that makes _set_logo() fall back to the letter.
    if (!QFileInfo::exists(path)) return {};
    QSvgRenderer renderer(path);
    QPixmap pixmap(px, px);
    // A new QPixmap has undefined contents, and the drawing need not cover every pixel.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(0, 0, px, px));
    painter.end();
    return pixmap;
}

void _set_logo(QLabel* chip, const QPixmap& logo) {
    chip->setTextFormat(Qt::PlainText);
    if (logo.isNull()) {
        // A QLabel holds either a pixmap or text, and the one set last wins. So the text comes
        // last here, and the pixmap comes last in the branch below.
        chip->setPixmap(QPixmap());
        chip->setAlignment(Qt::AlignCenter);
        chip->setText(QStringLiteral("K"));
        return;
    }
    chip->setText(QString());
    chip->setScaledContents(true);
    chip->setPixmap(logo);
}

AboutDialog::AboutDialog(QWidget* host, const QString& logo_path)
    : OverlayBase(host, QStringLiteral("aboutOverlay"), QStringLiteral("aboutCard"), ABOUT_CARD_WIDTH) {
    // Laid out on the card, not on the overlay itself, so the rows stay within the card.
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    column->addLayout(_build_header(logo_path));
    column->addWidget(_build_version_row());
    column->addWidget(_build_link());
}

// The returned layout has no parent yet; the constructor's addLayout() takes ownership of it.
QHBoxLayout* AboutDialog::_build_header(const QString& logo_path) {
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(12);

    auto* logo = new QLabel(card());
    logo->setObjectName(QStringLiteral("aboutLogo"));
    logo->setFixedSize(ABOUT_LOGO_SIZE, ABOUT_LOGO_SIZE);
    // Rendered at the label's fixed size, so the logo and its label agree at 40 x 40.
    _set_logo(logo, _logo_pixmap(ABOUT_LOGO_SIZE, logo_path));
    header->addWidget(logo);

    auto* names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(1);
    auto* name = card_label(QStringLiteral("aboutName"), NAME, false, card());
    auto* subtitle = card_label(QStringLiteral("aboutSubtitle"), t(SUBTITLE), false, card());
    for (QLabel* label : {name, subtitle}) {
        label->setAlignment(Qt::AlignVCenter | leading_align());
        names->addWidget(label);
    }
    // The stretch factor gives the names all the spare width, which pushes the close button to the
    // far edge.
    header->addLayout(names, 1);

    _close_btn = new QPushButton(QStringLiteral("✕"), card());
    _close_btn->setObjectName(QStringLiteral("aboutCloseBtn"));
    _close_btn->setFixedSize(30, 30);
    _close_btn->setCursor(Qt::PointingHandCursor);
    _close_btn->setFocusPolicy(Qt::NoFocus);
    _close_btn->setAutoDefault(false);
    connect(_close_btn, &QPushButton::clicked, this, &QWidget::close);
    header->addWidget(_close_btn);
    return header;
}

QWidget* AboutDialog::_build_version_row() {
    auto* row = new QFrame(card());
    row->setObjectName(QStringLiteral("aboutVersionRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(card_label(QStringLiteral("aboutVersionKey"), t(VERSION_LABEL), false, row));
    layout->addStretch(1);
    _version_value = card_label(QStringLiteral("aboutVersionValue"), app_version(), false, row);
    // Keeps the version in left-to-right order when the interface runs right to left.
    _version_value->setLayoutDirection(Qt::LeftToRight);
    layout->addWidget(_version_value);
    return row;
}

QWidget* AboutDialog::_build_link() {
    auto* row = new QWidget(card());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _link = new QPushButton(fmt(t(LINK_TEXT), ltr(site_host())), row);
    _link->setObjectName(QStringLiteral("aboutLink"));
    _link->setCursor(Qt::PointingHandCursor);
    _link->setFocusPolicy(Qt::NoFocus);
    _link->setAutoDefault(false);
    // Qt does not support exceptions leaving a slot, so the work runs inside guard_slot().
    connect(_link, &QPushButton::clicked, this,
            [this] { guard_slot("AboutDialog._open_site", [this] { _open_site(); }); });
    layout->addWidget(_link);
    layout->addStretch(1);
    return row;
}

void AboutDialog::_open_site() {
    // True means only that the desktop took the request, not that the page loaded.
    if (QDesktopServices::openUrl(QUrl(product_site_url()))) return;
    toast(this, fmt(QCoreApplication::translate("kestrovan", "Couldn't open %1"), ltr(site_host())));
}

void AboutDialog::closeEvent(QCloseEvent* event) {
    // Guarded so that a throwing receiver does not keep the base from handling the close.
    guard_slot("AboutDialog.closed", [this] { Q_EMIT closed(); });
    OverlayBase::closeEvent(event);
}

}  // namespace kestrovan::ui
