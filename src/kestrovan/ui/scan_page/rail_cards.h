// Stand-ins for the rail's subnet calculator and IP check until the toolkit
// cards exist: they keep the page's callables and the calls the page makes.
// GUI thread only.
#pragma once

#include <QString>

#include "kestrovan/ui/toolkit/card.h"
#include "kestrovan/ui/toolkit/scan_context.h"

class QLabel;
class QLineEdit;

namespace kestrovan::ui {

// The calculator's page-facing surface: its subnet input, refresh() and
// set_subnet(); closed by default. Each recompute asks `taken_ips_for`.
class _RailCalcCard final : public _ToolkitCard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(_RailCalcCard)
public:
    _RailCalcCard(TakenIpsFn taken_ips_for, const QString& default_cidr, QWidget* parent = nullptr);

    // Recomputes from the current input.
    void refresh();
    // Puts a non-empty `cidr` that differs from the input into it; else nothing.
    void set_subnet(const QString& cidr);

    QLineEdit* input() const { return _input; }
    int refresh_count() const { return _refreshes; }
    // What the last recompute got for the input (absent: scan first).
    const std::optional<QSet<QString>>& last_taken() const { return _last_taken; }

private:
    TakenIpsFn _taken_ips_for;
    QLineEdit* _input;
    QLabel* _result;
    int _refreshes = 0;
    std::optional<QSet<QString>> _last_taken;
};

// The IP check's page-facing surface: it keeps the page's `ip_status`.
class _RailIpCheckCard final : public _ToolkitCard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(_RailIpCheckCard)
public:
    explicit _RailIpCheckCard(IpStatusFn ip_status, QWidget* parent = nullptr);

    IpStatus status_of(const QString& ip) const { return _ip_status(ip.trimmed()); }

private:
    IpStatusFn _ip_status;
};

}  // namespace kestrovan::ui
