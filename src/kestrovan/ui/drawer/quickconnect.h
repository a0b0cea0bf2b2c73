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

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace kestrovan::ui {

// Linux terminals looked for on PATH, in order, after x-terminal-emulator and $TERMINAL.
inline const QStringList TERMINALS = {QStringLiteral("gnome-terminal"), QStringLiteral("konsole"),
                                       QStringLiteral("xfce4-terminal"), QStringLiteral("kitty"),
                                       QStringLiteral("alacritty"),      QStringLiteral("foot"),
                                       QStringLiteral("xterm")};
// Asked on Linux whether a URL scheme has a handler (argv form, no shell).
inline const QString XDG_MIME = QStringLiteral("/usr/bin/xdg-mime");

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

// How a launch went, for a message that says why.
enum class LaunchOutcome {
    Started,         // handed to the desktop or a client started
    InvalidAddress,  // the address is not exactly an IP address; nothing ran
    NoClient,        // no client or handler for the protocol
    NoTerminal,      // the client is installed but no terminal was found to run it in
    Failed,          // the desktop, the opener or the client refused or failed
};
using LaunchDone = std::function<void(LaunchOutcome)>;

// As open_in_browser, answering through `done` on the GUI thread, at once or
// later, and only while `context` exists. Linux runs xdg-open and a non-zero
// exit within OPENER_REPORT_MS is Failed.
void open_in_browser_async(const QString& ip, QObject* context, LaunchDone done);
// As launch, answering through `done` likewise. The handler query runs on the
// global thread pool, never on the calling thread. With no handler for
// "ssh" or "telnet", the client is started in the user's terminal.
void launch_async(const QString& proto, const QString& ip, QObject* context, LaunchDone done);

// Linux: a non-zero exit of xdg-open this soon after its start is a failure;
// later ones are the browser's own (xdg-open may wait for it).
inline constexpr int OPENER_REPORT_MS = 10000;

// A program and its argument list, run without a shell.
struct Command {
    QString program;
    QStringList arguments;
    bool operator==(const Command&) const = default;
};
// The terminal command that runs `client` (a path) against `address`, the
// address one argument after "--": x-terminal-emulator first, then the program
// named by $TERMINAL, then the first of TERMINALS on PATH; absent when none
// is found. Linux; elsewhere always absent.
std::optional<Command> _terminal_command(const QString& client, const QString& address);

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

// Linux: the first of RDP_CLIENTS on PATH, started detached with
// "/v:" + _rdp_target(ip). Windows: mstsc with "/v:" + ip. False when none is
// found or the start fails.
bool start_rdp_client(const QString& ip);
// Linux: `xdg-mime query default x-scheme-handler/<scheme>` names a program
// (Qt's xdg-open answers true even when nothing handles the scheme).
// Windows: true; the shell reports a missing handler itself.
bool scheme_has_handler(const QString& scheme);
// The client program for "ssh" or "telnet" found on PATH (Linux), else empty.
QString find_client(const QString& proto);
// Hands `url` to the desktop's opener and reports through `done` (see
// open_in_browser_async).
void open_url(const QUrl& url, QObject* context, LaunchDone done);

}  // namespace platform

}  // namespace kestrovan::ui
