// The about card that Help opens: logo, edition, version and the web site
// link. It asks nothing; its only outcome is that it closes.
//
// Threads: GUI thread only.
#pragma once

#include <QPixmap>
#include <QString>

#include "kestrovan/ui/shared/overlay.h"

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace kestrovan::ui {

inline constexpr int ABOUT_CARD_WIDTH = 380;
inline constexpr int ABOUT_LOGO_SIZE = 40;

// Marked for translation, translated when the card is built.
inline constexpr const char* SUBTITLE = QT_TRANSLATE_NOOP("kestrovan", "Local · no account needed");

// logo.svg in the interface assets folder.
QString _logo_path();

// The SVG at `path` rendered into a transparent px x px pixmap; null when the
// file does not exist. A file that is no readable SVG gives a transparent,
// non-null pixmap.
QPixmap _logo_pixmap(int px, const QString& path = _logo_path());

// Shows `logo` scaled into `chip`, or a centred plain "K" when it is null.
void _set_logo(QLabel* chip, const QPixmap& logo);

class AboutDialog final : public OverlayBase {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AboutDialog)

public:
    // Reads the scrim token, the translations and the version now. The logo
    // comes from `logo_path`; without it the logo shows "K".
    explicit AboutDialog(QWidget* host, const QString& logo_path = _logo_path());

    QPushButton* close_button() const { return _close_btn; }
    QLabel* version_value() const { return _version_value; }
    QPushButton* link() const { return _link; }

    // The link: hands the site to the desktop; a refusal toasts
    // "Couldn't open <host>" and the card stays open.
    void _open_site();

Q_SIGNALS:
    // Once for every close, before the close is handled.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QHBoxLayout* _build_header(const QString& logo_path);
    QWidget* _build_version_row();
    QWidget* _build_link();

    QPushButton* _close_btn = nullptr;
    QLabel* _version_value = nullptr;
    QPushButton* _link = nullptr;
};

}  // namespace kestrovan::ui
