/*
 * Builds the frame the cards share: a header row with a wide toggle button, and below it a body
 * widget that is shown or hidden. Every change of state after construction goes through _toggle(),
 * which flips _open and then brings the body's visibility and the arrow into line with it, so the
 * three agree. The two free functions at the end make the button and the input field that cards
 * place in their bodies.
 */
#include "kestrovan/ui/toolkit/card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/shared/widgets.h"

namespace kestrovan::ui {

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be local to this file.
const QString DASH = QString(QChar(0x2014));

namespace {
constexpr int PILL_HEIGHT = 26;  // action buttons: Run check, Check, Start/Stop
const QString kArrowOpen = QString(QChar(0x25BE));         // ▾
const QString kArrowClosedLtr = QString(QChar(0x25B8));    // ▸
const QString kArrowClosedRtl = QString(QChar(0x25C2));    // ◂
}  // namespace

// `body` is a const pointer, so it is made in the initializer list, without a parent; it belongs
// to nobody until setLayout() hands it to _body.
ToolkitCard::ToolkitCard(const QString& title, bool default_open, QWidget* parent)
    : QFrame(parent), body(new QVBoxLayout), _open(default_open) {
    setObjectName(QStringLiteral("toolkitCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(13, 13, 13, 13);
    outer->setSpacing(9);

    _header_row = new QHBoxLayout;
    _header_row->setContentsMargins(0, 0, 0, 0);
    _header_row->setSpacing(7);
    outer->addLayout(_header_row);

    _toggle_btn = new QPushButton(this);
    _toggle_btn->setObjectName(QStringLiteral("toolkitCardHeader"));
    _toggle_btn->setCursor(Qt::PointingHandCursor);
    _toggle_btn->setFocusPolicy(Qt::NoFocus);
    auto* inner = new QHBoxLayout(_toggle_btn);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(7);
    _arrow = new QLabel(_toggle_btn);
    _arrow->setObjectName(QStringLiteral("toolkitArrow"));
    // The labels lie on top of the button; letting mouse events through makes a click on them a
    // click on the header.
    _arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* title_label = new QLabel(title, _toggle_btn);
    title_label->setObjectName(QStringLiteral("toolkitCardTitle"));
    title_label->setTextFormat(Qt::PlainText);
    title_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(_arrow);
    inner->addWidget(title_label);
    inner->addStretch(1);
    // The stretch of 1 gives the toggle all the spare width, which pushes buttons added later to
    // the trailing end.
    _header_row->addWidget(_toggle_btn, 1);
    connect(_toggle_btn, &QPushButton::clicked, this, &ToolkitCard::_toggle);

    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("toolkitCardBody"));
    _body->setLayout(body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(7);
    outer->addWidget(_body);

    // The first state is applied directly, because _toggle() would invert default_open.
    _body->setVisible(_open);
    _update_arrow();
}

void ToolkitCard::add_header_button(QPushButton* button) { _header_row->addWidget(button); }

void ToolkitCard::set_open(bool open_) {
    if (open_ != _open) _toggle();
}

void ToolkitCard::_toggle() {
    _open = !_open;
    _body->setVisible(_open);
    _update_arrow();
}

void ToolkitCard::_update_arrow() {
    // The open arrow points down in both directions; the closed one points the way the text reads,
    // so left under a right-to-left interface.
    _arrow->setText(_open ? kArrowOpen : (app_is_rtl() ? kArrowClosedRtl : kArrowClosedLtr));
}

QPushButton* _make_run_button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QStringLiteral("toolkitRunBtn"));
    b->setFixedHeight(PILL_HEIGHT);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

AppLineEdit* _make_toolkit_input(const QString& placeholder, const QString& text, QWidget* parent) {
    auto* input = new AppLineEdit(text, parent);
    input->setObjectName(QStringLiteral("toolkitInput"));
    input->setLayoutDirection(Qt::LeftToRight);
    input->setPlaceholderText(placeholder);
    return input;
}

}  // namespace kestrovan::ui
