// The one-time question before the first scan: may the technician scan this
// network? A native modal, frameless window centred over its parent's window;
// it answers only through exec() (Accepted after "Accept", Rejected after
// "Cancel", Escape or any other close) and stores nothing itself.
//
// Threads: GUI thread only.
#pragma once

#include <QDialog>
#include <QtGlobal>

namespace kestrovan::ui {

class AuthorizationDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthorizationDialog)

public:
    static constexpr int WIDTH = 440;

    explicit AuthorizationDialog(QWidget* parent = nullptr);

protected:
    // Centres the dialog on the parent's top-level window, unclamped; a
    // dialog without a parent keeps the position the base gave it.
    void showEvent(QShowEvent* event) override;

private:
    static constexpr const char* TITLE = QT_TRANSLATE_NOOP("kestrovan", "Authorization to scan");
    static constexpr const char* STATEMENT = QT_TRANSLATE_NOOP(
        "kestrovan",
        "Kestrovan scans only networks you own or are authorized to scan. Discovery uses ARP, ICMP (ping), TCP "
        "connection probes, and LAN-only multicast/broadcast methods (NetBIOS, mDNS, LLMNR) to find and name "
        "devices — all on your local network, with nothing sent off your device. By continuing, you confirm you "
        "have permission to scan this network.");
};

// Asks on a fresh dialog over `parent`'s window; true only for Accepted. The
// dialog is deleted later, also when something during exec() deleted the
// parent.
bool ask_scan_authorization(QWidget* parent);

}  // namespace kestrovan::ui
