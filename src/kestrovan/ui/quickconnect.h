// Quick connect: a device's web page in the default browser, or a remote-desktop,
// SSH or Telnet client pointed at its address. Only a text that is exactly an
// IP address gets through, and it reaches other programs as one argument or as
// the host of a strictly parsed URL; nothing runs through a shell. No state;
// failures are a false result, never an exception.
//
// Threads: any thread that may use QDesktopServices (the drawer calls from the
// GUI thread). Each call returns at once: clients are started detached.
#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>
#include <QUrl>

namespace kestrovan::ui {

// Linux remote-desktop clients, the first one found on PATH is started.
inline const QStringList _RDP_CLIENTS = {QStringLiteral("xfreerdp"), QStringLiteral("xfreerdp3"),
                                         QStringLiteral("wlfreerdp")};
// Asked on Linux whether a URL scheme has a handler (argv form, no shell).
inline const QString _XDG_MIME = QStringLiteral("/usr/bin/xdg-mime");

// Strict dotted IPv4 (no leading zeros), or an IPv6 text form optionally
// followed by "%" and a zone of [A-Za-z0-9._-]. Nothing else: no blanks,
// brackets, port, prefix or name. Pure.
bool is_valid_ip(const QString& ip);

// "http://<address>" handed to the desktop; false for an invalid address or
// when the desktop refuses it.
bool open_in_browser(const QString& ip);

// `proto` "rdp", "ssh" or "telnet" (exactly, lower case): starts the RDP client
// with "/v:<address>", or hands "<proto>://<address>" to the desktop once it
// knows a handler for the scheme. False for an invalid address, an unknown
// protocol, no client or handler, or a failed start.
bool launch(const QString& proto, const QString& ip);

// A valid address as a URL host: IPv4 unchanged; IPv6 in brackets with the
// zone written "%25<zone>". Unchecked input gives an unspecified text.
QString _url_host(const QString& ip);
// "<scheme>://<host>" parsed in StrictMode; none unless the address is valid
// and the URL is.
std::optional<QUrl> _device_url(const QString& scheme, const QString& ip);
// The FreeRDP "/v:" value: IPv6 in brackets (FreeRDP reads what follows an
// unbracketed address's first colon as a port), the zone kept.
QString _rdp_target(const QString& ip);

// Whether the desktop has a handler for a URL scheme. Test seam: replaces the
// query; an empty function restores the platform's. Returns the previous.
using SchemeHandlerQuery = std::function<bool(const QString& scheme)>;
SchemeHandlerQuery set_scheme_handler_query(SchemeHandlerQuery query);

namespace platform {

// Linux: the first of _RDP_CLIENTS on PATH, started detached with
// "/v:" + _rdp_target(ip). Windows: mstsc with "/v:" + ip. False when none is
// found or the start fails.
bool start_rdp_client(const QString& ip);
// Linux: `xdg-mime query default x-scheme-handler/<scheme>` names a program
// (Qt's xdg-open answers true even when nothing handles the scheme).
// Windows: true; the shell reports a missing handler itself.
bool scheme_has_handler(const QString& scheme);

}  // namespace platform

}  // namespace kestrovan::ui
