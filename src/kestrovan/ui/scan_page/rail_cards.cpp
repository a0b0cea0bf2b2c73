/*
 * Builds two cards: one shows how many entries a callback returns for the typed subnet, the other
 * sets its title and stores a status callback. In the first, typing and set_subnet both reach
 * refresh through the input's textChanged signal.
 */
#include "kestrovan/ui/scan_page/rail_cards.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kestrovan::ui {

_RailCalcCard::_RailCalcCard(TakenIpsFn taken_ips_for, const QString& default_cidr, QWidget* parent)
    : _ToolkitCard(QCoreApplication::translate("kestrovan", "Subnet calculator"), false, parent),
      _taken_ips_for(std::move(taken_ips_for)),
      _input(new QLineEdit(default_cidr, this)),
      _result(new QLabel(this)) {
    _input->setObjectName(QStringLiteral("toolkitInput"));
    _input->setLayoutDirection(Qt::LeftToRight);
    _result->setTextFormat(Qt::PlainText);
    _result->setWordWrap(true);
    body->addWidget(_input);
    body->addWidget(_result);
    connect(_input, &QLineEdit::textChanged, this, &_RailCalcCard::refresh);
    // The default text was set before the signal was connected, so the first result needs this
    // direct call.
    refresh();
}

void _RailCalcCard::refresh() {
    ++_refreshes;
    _last_taken = _taken_ips_for ? _taken_ips_for(_input->text().trimmed()) : std::nullopt;
    // No answer leaves the label blank, while an answer without entries shows 0.
    _result->setText(_last_taken ? QString::number(_last_taken->size()) : QString());
}

void _RailCalcCard::set_subnet(const QString& cidr) {
    if (cidr.isEmpty() || cidr == _input->text()) return;
    _input->setText(cidr);
}

_RailIpCheckCard::_RailIpCheckCard(IpStatusFn ip_status, QWidget* parent)
    : _ToolkitCard(QCoreApplication::translate("kestrovan", "Is this IP taken?"), true, parent),
      _ip_status(std::move(ip_status)) {}

}  // namespace kestrovan::ui
