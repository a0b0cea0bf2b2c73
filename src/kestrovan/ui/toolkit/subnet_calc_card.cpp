/*
 * Turns the typed network text into three summary rows and a panel that shows either free-address
 * chips or one message. The constructor builds the widgets, connects the input and computes once;
 * later text changes and refresh also go through _recompute, which keeps exceptions away from Qt.
 * _compute fills the rows, clears the old chips and asks the callback for the taken addresses
 * before it picks free ones. The chips host and the message label are never shown together.
 */
#include "kestrovan/ui/toolkit/subnet_calc_card.h"

#include <exception>

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "kestrovan/errors.h"
#include "kestrovan/i18n.h"
#include "kestrovan/log.h"
#include "kestrovan/scan/subnet.h"
#include "kestrovan/ui/shared/icons.h"
#include "kestrovan/ui/shared/theme.h"
#include "kestrovan/ui/toolkit/flow_layout.h"
#include "kestrovan/ui/toolkit/key_value.h"

namespace kestrovan::ui {

namespace {

// (row label, summary key), in row order.
constexpr std::pair<const char*, const char*> CALC_ROWS[] = {
    {QT_TRANSLATE_NOOP("kestrovan", "Mask"), "netmask"},
    {QT_TRANSLATE_NOOP("kestrovan", "Network"), "network"},
    {QT_TRANSLATE_NOOP("kestrovan", "Usable hosts"), "usable"},
};
constexpr const char* FREE_IPS_LABEL = QT_TRANSLATE_NOOP("kestrovan", "Next free IPs");
constexpr int FREE_IP_LIMIT = 3;
const QString CALC_PLACEHOLDER = QStringLiteral("192.168.1.0/24");

const log::Logger logger("kestrovan.ui.toolkit");

// Searches the summary by key; a key it lacks gives a null string, so that row goes blank instead
// of failing.
QString summary_value(const scan::SubnetSummary& s, const QString& key) {
    for (const auto& [k, v] : s.items())
        if (k == key) return v;
    return {};
}
}  // namespace

detail::FreeIpChip::FreeIpChip(const QString& ip, QWidget* parent) : LtrValueLabel(ip, parent) {
    setObjectName(QStringLiteral("freeIpChip"));
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setToolTip(QCoreApplication::translate("kestrovan", "Click to copy"));
}

void detail::FreeIpChip::mouseReleaseEvent(QMouseEvent* ev) {
    LtrValueLabel::mouseReleaseEvent(ev);
    _copy_value(this, text());
}

SubnetCalcCard::SubnetCalcCard(TakenIpsFn taken_ips_for, const QString& default_cidr, QWidget* parent)
    : ToolkitCard(QCoreApplication::translate("kestrovan", "Subnet calculator"), false, parent),
      _taken_ips_for(std::move(taken_ips_for)) {
    _input = _make_toolkit_input(CALC_PLACEHOLDER, default_cidr, this);
    body->addWidget(_input);

    _results = new QWidget(this);
    auto* results = new QVBoxLayout(_results);
    results->setContentsMargins(0, 0, 0, 0);
    results->setSpacing(0);
    // Each value label is stored under its summary key, so _compute can refill the rows without
    // knowing their captions. The map iterates in key order, not row order, which is harmless
    // because every label looks up its own key.
    for (const auto& [label, key] : CALC_ROWS) _vals.insert(QString::fromLatin1(key), _calc_row(results, t(label)));

    auto* panel = new QFrame(_results);
    panel->setObjectName(QStringLiteral("freeIpPanel"));
    auto* pl = new QVBoxLayout(panel);
    pl->setContentsMargins(10, 8, 10, 8);
    pl->setSpacing(6);
    auto* title_row = new QHBoxLayout;
    title_row->setContentsMargins(0, 0, 0, 0);
    title_row->setSpacing(6);
    auto* icon = new QLabel(panel);
    icon->setFixedSize(12, 12);
    icon->setPixmap(icons::pixmap(QStringLiteral("check"), ThemeManager::instance().token(QStringLiteral("green")), 12, 2.4));
    auto* title = new QLabel(t(FREE_IPS_LABEL).toUpper(), panel);
    title->setObjectName(QStringLiteral("freeIpTitle"));
    title->setTextFormat(Qt::PlainText);
    QFont f = title->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    title->setFont(f);
    title_row->addWidget(icon);
    title_row->addWidget(title);
    title_row->addStretch(1);
    pl->addLayout(title_row);
    _chips_host = new QWidget(panel);
    _chips_flow = new FlowLayout(5);
    _chips_host->setLayout(_chips_flow);
    pl->addWidget(_chips_host);
    _free_msg = new QLabel(panel);
    _free_msg->setObjectName(QStringLiteral("freeIpMsg"));
    _free_msg->setTextFormat(Qt::PlainText);
    _free_msg->setWordWrap(true);
    _free_msg->hide();
    pl->addWidget(_free_msg);
    results->addWidget(panel);
    body->addWidget(_results);

    // Connected last because _recompute touches the rows, the chips and the message, which must
    // all exist by then. The default text was set before the connection, so it needs the direct
    // call below.
    connect(_input, &QLineEdit::textChanged, this, &SubnetCalcCard::_recompute);
    _recompute();
}

QLabel* SubnetCalcCard::_calc_row(QVBoxLayout* layout, const QString& label) {
    const KeyValueRow r = _make_key_value_row(label, _results);
    r.value->setTextInteractionFlags(Qt::NoTextInteraction);
    r.layout->addStretch(1);
    layout->addWidget(r.row);
    return r.value;
}

void SubnetCalcCard::refresh() { _recompute(); }

void SubnetCalcCard::set_subnet(const QString& cidr) {
    // An empty subnet must not wipe what was typed, and setting an equal text would still clear
    // the selection and the undo history.
    if (cidr.isEmpty() || cidr == _input->text()) return;
    _input->setText(cidr);
}

QStringList SubnetCalcCard::chip_texts() const {
    QStringList out;
    for (int i = 0; i < _chips_flow->count(); ++i)
        if (auto* chip = qobject_cast<QLabel*>(_chips_flow->itemAt(i)->widget())) out << chip->text();
    return out;
}

void SubnetCalcCard::_recompute(const QString&) {
    // A slot: nothing may leave it.
    try {
        _compute();
    } catch (const std::exception& e) {
        logger.warning("Subnet calculation failed (%s)", e.what());
    } catch (...) {
        logger.warning("Subnet calculation failed");
    }
}

void SubnetCalcCard::_compute() {
    const QString cidr = _input->text().trimmed();
    scan::SubnetSummary summary;
    try {
        summary = scan::subnet_summary(cidr);
    } catch (const ValueError&) {
        // Expected while an address is half typed. Only the container is hidden: the old values
        // and chips stay inside it until the next valid text replaces them.
        _results->hide();
        return;
    }
    _results->show();
    for (auto it = _vals.cbegin(); it != _vals.cend(); ++it) it.value()->setText(summary_value(summary, it.key()));
    _clear_chips();
    // A missing callback and an absent set are treated alike and lead to the scan hint. An empty
    // set is a different answer: nothing is taken, so the search for free addresses goes ahead.
    const std::optional<QSet<QString>> taken = _taken_ips_for ? _taken_ips_for(cidr) : std::nullopt;
    if (!taken) return _show_free_message(t(FREE_SCAN_HINT));
    QStringList free;
    try {
        free = scan::free_ips(cidr, *taken, FREE_IP_LIMIT);
    } catch (const ValueError&) {
        // The text is a valid network: the only refusal left is its size.
        return _show_free_message(t(FREE_TOO_LARGE));
    }
    if (free.isEmpty()) return _show_free_message(t(FREE_NONE));
    _free_msg->hide();
    _chips_host->show();
    for (const QString& ip : free) _chips_flow->addWidget(new detail::FreeIpChip(ip, _chips_host));
}

void SubnetCalcCard::_clear_chips() {
    // takeAt removes the item from the layout at once, so chip_texts stops listing a chip even
    // though the widget itself lives a little longer.
    while (QLayoutItem* item = _chips_flow->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater waits for the event loop; without hiding, the old chip could still be
            // painted among the new ones.
            w->hide();
            w->deleteLater();
        }
        // A layout item does not own its widget, so the two are disposed of separately.
        delete item;
    }
}

void SubnetCalcCard::_show_free_message(const QString& text) {
    _chips_host->hide();
    _free_msg->setText(text);
    _free_msg->show();
}

}  // namespace kestrovan::ui
