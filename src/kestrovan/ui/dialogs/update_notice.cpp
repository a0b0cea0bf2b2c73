/*
 * Decides which download address may be opened for a newer release, and shows the card that opens
 * it. The received address goes through _checked_download; download_target and download_link both
 * fall back to CANONICAL when that yields nothing, so the address opened and the text given for it
 * follow the same decision. The dialog keeps its own copy of the update info and works out the
 * target on each click. A hand-off the desktop accepts dismisses the card, while a refused one
 * leaves it open.
 */
#include "kestrovan/ui/dialogs/update_notice.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "kestrovan/i18n.h"
#include "kestrovan/slot_guard.h"
#include "kestrovan/ui/shared/toast.h"

namespace kestrovan::ui {

namespace {

// Characters a browser may read differently from the strict parser.
bool has_ambiguous_character(const QString& text) {
    for (const QChar ch : text) {
        if (ch.category() == QChar::Other_Control || ch.isSpace() || ch == QLatin1Char('\\')) return true;
    }
    return false;
}

}  // namespace

std::optional<QUrl> _checked_download(const QString& text) {
    // Looks at the raw text before QUrl parses it, so the test sees the characters exactly as
    // received.
    if (text.isEmpty() || has_ambiguous_character(text)) return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https")) return std::nullopt;
    // EncodeUnicode gives an international host name in its ASCII form, so the comparison below is
    // made on that form, in lower case.
    const QString host = url.host(QUrl::EncodeUnicode).toLower();
    const QString domain = product_domain();
    // An empty domain would reduce the suffix below to a lone ".", which a host with a trailing
    // dot would match.
    if (host.isEmpty() || domain.isEmpty()) return std::nullopt;
    // The dot belongs to the suffix: for the domain example.org, dl.example.org passes but
    // badexample.org does not.
    if (host != domain && !host.endsWith(QLatin1Char('.') + domain)) return std::nullopt;
    return url;
}

QUrl download_target(const telemetry::UpdateInfo& info) {
    if (auto url = _checked_download(info.download_url)) return *url;
    return QUrl(CANONICAL);
}

QString download_link(const telemetry::UpdateInfo& info) {
    return _checked_download(info.download_url) ? info.download_url : CANONICAL;
}

UpdateNoticeDialog::UpdateNoticeDialog(QWidget* host, const telemetry::UpdateInfo& info)
    : OverlayBase(host, QStringLiteral("updateNoticeOverlay"), QStringLiteral("aboutCard"), UPDATE_NOTICE_CARD_WIDTH),
      _info(info) {
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);

    QString message = fmt(QCoreApplication::translate("kestrovan", "Kestrovan %1 is available."), ltr(info.latest_version));
    if (!info.notes.isEmpty()) message += QLatin1Char('\n') + info.notes;
    column->addWidget(card_label(QStringLiteral("confirmTitle"),
                                  QCoreApplication::translate("kestrovan", "Update available"), false, card()));
    column->addWidget(card_label(QStringLiteral("confirmMessage"), message, true, card()));
    column->addWidget(card_label(
        QStringLiteral("aboutSubtitle"),
        QCoreApplication::translate("kestrovan",
                                    "Nothing installs on its own — this opens the download page in your browser."),
        true, card()));

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* later = card_button(QStringLiteral("confirmCancelBtn"), QCoreApplication::translate("kestrovan", "Not now"),
                              card());
    auto* get = card_button(QStringLiteral("confirmOkBtn"), QCoreApplication::translate("kestrovan", "Get the update"),
                            card());
    buttons->addWidget(later);
    buttons->addWidget(get);
    column->addLayout(buttons);

    connect(later, &QPushButton::clicked, this, [this] { _dismiss(); });
    connect(get, &QPushButton::clicked, this,
            [this] { guard_slot("UpdateNoticeDialog._open_download", [this] { _open_download(); }); });
}

void UpdateNoticeDialog::_open_download() {
    const QUrl url = download_target(_info);
    // True means only that the desktop took the request, not that the page loaded. On false the
    // early return keeps the card, so the user can try again.
    if (!QDesktopServices::openUrl(url)) {
        toast(this, fmt(QCoreApplication::translate("kestrovan", "Couldn't open %1"), ltr(url.host())));
        return;
    }
    _dismiss();
}

void UpdateNoticeDialog::_dismiss() {
    // Not now, _cancel() and a successful open all end here, so the signal is handed to _answer
    // together with the _closed flag instead of being emitted directly.
    _answer(_closed, "UpdateNoticeDialog.dismissed", [this] { Q_EMIT dismissed(); });
}

}  // namespace kestrovan::ui
