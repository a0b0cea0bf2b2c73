// A loopback HTTP/1.1 server for the telemetry tests: HTTPS with the test
// certificate made by the CTest fixture (or plain HTTP), on 127.0.0.1, served
// from a thread of its own so the test thread may block in a request.
//
// Threads: construct and destroy on the test thread; every other call is safe
// from any thread. The handler runs on the server thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>

namespace kestrovan::test {

struct HttpRequest {
    QByteArray method;
    QByteArray path;
    QList<std::pair<QByteArray, QByteArray>> headers;  // in the order received
    QByteArray body;
    std::chrono::steady_clock::time_point at;
    // The value of the first header of this name (any case); empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool has_header(const QByteArray& name) const;
    QList<QByteArray> header_names() const;  // lower case
};

struct HttpResponse {
    int status = 200;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::chrono::milliseconds delay{0};  // before the answer is written
    bool silent = false;                 // never answer
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class LoopbackServer final {
public:
    enum class Kind { Https, Http };
    explicit LoopbackServer(Kind kind = Kind::Https);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    quint16 port() const;
    // "https://127.0.0.1:<port>" + path (or "http://...").
    QString url(const QString& path = {}) const;
    void set_handler(HttpHandler handler);
    std::vector<HttpRequest> requests() const;
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const;
    int connections() const;  // TCP connections accepted

private:
    struct Impl;
    std::unique_ptr<Impl> _d;
};

// Why the loopback HTTPS tests cannot run here (not root, so no private
// network namespace; or the CTest fixture that makes the CA has not run), or
// none when they can.
std::optional<std::string> loopback_https_unavailable();

// Creates the process's QCoreApplication if none exists (Qt networking needs one).
void ensure_core_application();

// The folder the CTest fixture fills with ca.pem, server.pem and server.key;
// empty when it has not run.
QString test_tls_dir();
// Makes the test process's default TLS configuration trust the test CA and
// nothing else; `trust` false puts the configuration in force before back.
void trust_test_ca(bool trust = true);

}  // namespace kestrovan::test
