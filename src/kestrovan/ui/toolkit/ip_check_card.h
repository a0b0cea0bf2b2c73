// The "Is this IP taken?" card: taken (by the last scan, the gateway or this
// PC), free (no reply to one ping inside the scanned subnet), or scan first.
// GUI thread only; the ping runs as an IpCheckTask on the global pool.
#pragma once

#include <QCoreApplication>
#include <QString>

#include "kestrovan/ui/toolkit/card.h"
#include "kestrovan/ui/toolkit/scan_context.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrovan::ui {

inline constexpr const char* IN_USE = QT_TRANSLATE_NOOP("kestrovan", "In use");
inline constexpr const char* IP_FREE = QT_TRANSLATE_NOOP("kestrovan", "No response — appears free.");
// No probe was sent: no finished scan covers the address.
inline constexpr const char* IP_UNCONFIRMED = QT_TRANSLATE_NOOP("kestrovan", "Scan this subnet to confirm it's free");
inline constexpr const char* IP_NETWORK = QT_TRANSLATE_NOOP("kestrovan", "Network address — not assignable");
inline constexpr const char* IP_BROADCAST = QT_TRANSLATE_NOOP("kestrovan", "Broadcast address — not assignable");
inline constexpr const char* IP_INVALID = QT_TRANSLATE_NOOP("kestrovan", "Enter a valid IPv4 address.");
inline constexpr const char* IP_CHECKING = QT_TRANSLATE_NOOP("kestrovan", "Checking…");

// The verdict pill's whole style sheet for two theme tokens, read now.
QString _pill_style(const QString& color_token, const QString& bg_token);

class IpCheckCard final : public ToolkitCard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IpCheckCard)
public:
    explicit IpCheckCard(IpStatusFn ip_status, QWidget* parent = nullptr);

    QLineEdit* input() const { return _input; }
    QPushButton* check_button() const { return _check_btn; }
    QLabel* result_label() const { return _result; }
    bool is_running() const { return _running; }

    // One check (Check button, Return in the field).
    void _check();
    // The probe's answer; shown for the probed address, whatever the field holds now.
    void _on_result(const QString& ip, bool reachable, const QString& detail);

private:
    void _run_check();
    void _show_taken(const QString& detail);
    void _show_result(const QString& text, const QString& color_token, const QString& bg_token);

    const IpStatusFn _ip_status;
    QLineEdit* _input = nullptr;
    QPushButton* _check_btn = nullptr;
    QLabel* _result = nullptr;
    bool _running = false;  // this card's probe runs
};

}  // namespace kestrovan::ui
