/*
 * Answers whether an address is taken, first from what the scan already knows through _ip_status
 * and only then with a probe. _check() guards _run_check(), which either shows a verdict at once
 * or starts an IpCheckTask on the global pool; the task's signal comes back to the GUI thread as
 * _on_result(). _running spans the time between the two and keeps the card to one probe at a time.
 * All verdicts end in _show_result(), which sets the text and the colours of one label.
 */
#include "kestrovan/ui/toolkit/ip_check_card.h"

#include <exception>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

#include "kestrovan/i18n.h"
#include "kestrovan/log.h"
#include "kestrovan/scan/subnet.h"
#include "kestrovan/ui/shared/theme.h"
#include "kestrovan/ui/shared/widgets.h"
#include "kestrovan/ui/toolkit/ip_check_task.h"

namespace kestrovan::ui {

namespace {

constexpr const char* IN_USE_BY = QT_TRANSLATE_NOOP("kestrovan", "In use by: %1");
constexpr const char* IP_HINT =
    QT_TRANSLATE_NOOP("kestrovan", "Checks ARP + ping before you assign a static IP to a new device.");
constexpr const char* CHECK = QT_TRANSLATE_NOOP("kestrovan", "Check");
const QString IP_PLACEHOLDER = QStringLiteral("192.168.1.50");

const log::Logger logger("kestrovan.ui.toolkit");
}  // namespace

// The tokens are looked up on each call, so a pill already shown keeps its colours until the next
// verdict sets a new style sheet.
QString _pill_style(const QString& color_token, const QString& bg_token) {
    return QStringLiteral("background-color: ") + ThemeManager::instance().token(bg_token) +
           QStringLiteral("; color: ") + ThemeManager::instance().token(color_token) +
           QStringLiteral(";border-radius: 8px; padding: 6px 9px; font-size: 11.5px; font-weight: 600;");
}

IpCheckCard::IpCheckCard(IpStatusFn ip_status, QWidget* parent)
    : ToolkitCard(QCoreApplication::translate("kestrovan", "Is this IP taken?"), true, parent),
      _ip_status(std::move(ip_status)) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    _input = _make_toolkit_input(IP_PLACEHOLDER, {}, row);
    _check_btn = _make_run_button(t(CHECK), row);
    layout->addWidget(_input, 1);
    layout->addWidget(_check_btn);
    body->addWidget(row);

    _result = new QLabel(this);
    _result->setObjectName(QStringLiteral("ipqResult"));
    // Plain text, because the verdict can carry a detail found on the network; markup in it is
    // shown literally.
    _result->setTextFormat(Qt::PlainText);
    _result->setWordWrap(true);
    // Hidden until the first verdict, so that no empty pill shows.
    _result->hide();
    body->addWidget(_result);

    auto* hint = new QLabel(t(IP_HINT), this);
    hint->setObjectName(QStringLiteral("ipqHint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    body->addWidget(hint);

    connect(_input, &QLineEdit::returnPressed, this, &IpCheckCard::_check);
    connect(_check_btn, &QPushButton::clicked, this, &IpCheckCard::_check);
}

void IpCheckCard::_check() {
    // A slot: nothing may leave it.
    try {
        _run_check();
    } catch (const std::exception& e) {
        logger.warning("IP check failed (%s)", e.what());
    } catch (...) {
        logger.warning("IP check failed");
    }
}

// The tests run from cheapest to dearest, and each one that settles the matter returns before a
// probe is started. _ip_status is called before _running is set, so if it throws, the next click
// can check again.
void IpCheckCard::_run_check() {
    const QString ip = _input->text().trimmed();
    // Comes before the _running test, so an invalid entry is reported even while a probe runs;
    // that probe's answer then replaces the message.
    if (!scan::parse_ipv4(ip)) return _show_result(t(IP_INVALID), QStringLiteral("muted"), QStringLiteral("card"));
    if (_running) return;
    // Without a status function a default IpStatus stands in, and the tests below decide on its
    // initial values.
    const IpStatus status = _ip_status ? _ip_status(ip) : IpStatus{};
    if (!status.subnet_covered)
        return _show_result(t(IP_UNCONFIRMED), QStringLiteral("amber"), QStringLiteral("amber_soft"));
    // The scanned network's own network and broadcast addresses: nobody can
    // hold them, and a ping of them proves nothing.
    if (status.reserved == IpStatus::Reserved::network)
        return _show_result(t(IP_NETWORK), QStringLiteral("red"), QStringLiteral("red_soft"));
    if (status.reserved == IpStatus::Reserved::broadcast)
        return _show_result(t(IP_BROADCAST), QStringLiteral("red"), QStringLiteral("red_soft"));
    // The scan's own knowledge is enough here, so the address is not pinged.
    if (status.taken_known) return _show_taken(status.detail);

    // Cleared only in _on_result(). The task catches the exceptions of its probes and emits its
    // result in either case, so a failed ping does not leave the card busy.
    _running = true;
    _show_result(t(IP_CHECKING), QStringLiteral("muted"), QStringLiteral("card"));
    // The detail travels with the task and comes back with the result, to name the holder if the
    // address answers; when it is empty the task may fill in a MAC.
    auto* task = new detail::IpCheckTask(ip, status.detail);
    // The card is the context: a result for a card that is gone is dropped.
    connect(task->signals, &detail::IpCheckSignals::result, this, &IpCheckCard::_on_result);
    QThreadPool::globalInstance()->start(task);
}

// The address is not compared with the field: _running allows one probe at a time, so the answer
// belongs to the last one started.
void IpCheckCard::_on_result(const QString&, bool reachable, const QString& detail) {
    _running = false;
    if (reachable) _show_taken(detail);
    else _show_result(t(IP_FREE), QStringLiteral("green_deep"), QStringLiteral("green_soft"));
}

// With an empty detail the pill reads just "In use"; with the detail "printer" it reads "In use
// by: printer".
void IpCheckCard::_show_taken(const QString& detail) {
    // One pass of fmt: a "%1" inside the detail stays as it is.
    const QString text = detail.isEmpty() ? t(IN_USE) : fmt(t(IN_USE_BY), ltr(detail));
    _show_result(text, QStringLiteral("red"), QStringLiteral("red_soft"));
}

void IpCheckCard::_show_result(const QString& text, const QString& color_token, const QString& bg_token) {
    _result->setText(text);
    _result->setStyleSheet(_pill_style(color_token, bg_token));
    _result->show();
}

}  // namespace kestrovan::ui
