// Loopback HTTP/1.1 server for the telemetry tests.
#include "support/https_server.h"

#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace kestrovan::test {

QByteArray HttpRequest::header(const QByteArray& name) const {
    for (const auto& [k, v] : headers)
        if (k.toLower() == name.toLower()) return v;
    return {};
}

// Tells a header that is present but empty from one that is absent, which header() cannot do since
// it returns an empty value for both.
bool HttpRequest::has_header(const QByteArray& name) const {
    for (const auto& [k, v] : headers)
        if (k.toLower() == name.toLower()) return true;
    return false;
}

QList<QByteArray> HttpRequest::header_names() const {
    QList<QByteArray> names;
    for (const auto& [k, v] : headers) names.push_back(k.toLower());
    return names;
}

std::optional<std::string> loopback_https_unavailable() {
    if (geteuid() != 0) return "needs root: runs in a private network namespace";
    if (test_tls_dir().isEmpty()) return "the CTest fixture that makes the test CA has not run";
    return std::nullopt;
}

void ensure_core_application() {
    if (QCoreApplication::instance()) return;
    // QCoreApplication keeps references to argc and argv for as long as it lives, so both must be
    // static; the object created below is not deleted and lasts until the process ends.
    static int argc = 1;
    static char name[] = "kestrovan-test";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

QString test_tls_dir() {
#ifdef KESTROVAN_TEST_TLS_DIR
    const QString dir = QStringLiteral(KESTROVAN_TEST_TLS_DIR);
    // The presence of ca.pem stands for the whole set; the other two files are not checked here.
    if (QFileInfo::exists(dir + QStringLiteral("/ca.pem"))) return dir;
#endif
    return {};
}

namespace {

QByteArray read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Captures the default configuration on the first call and returns that same copy later.
// trust_test_ca calls this before it changes the default, so repeated calls build on the starting
// state and not on each other.
QSslConfiguration& original_default() {
    static QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    return conf;
}

const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

}  // namespace

void trust_test_ca(bool trust) {
    QSslConfiguration conf = original_default();
    // Replaces the CA list instead of adding to it, so certificates signed by system CAs are
    // rejected while this is in force. Connections that already took a copy of the default keep
    // theirs.
    if (trust) conf.setCaCertificates(QSslCertificate::fromData(read_file(test_tls_dir() + QStringLiteral("/ca.pem"))));
    QSslConfiguration::setDefaultConfiguration(conf);
}

struct LoopbackServer::Impl {
    Kind kind;
    QThread* thread = nullptr;  // owns the server and its sockets
    quint16 port = 0;

    // Guards handler, requests and connections. The other fields are set during construction and
    // only read afterwards, so they need no lock.
    mutable std::mutex m;
    mutable std::condition_variable cv;
    HttpHandler handler = [](const HttpRequest&) { return HttpResponse{}; };
    std::vector<HttpRequest> requests;
    int connections = 0;

    // Runs on the server thread, once for each accepted socket, and wires it up so that the rest
    // happens in its signals.
    void serve(QTcpSocket* socket) {
        {
            std::lock_guard lk(m);
            ++connections;
        }
        // One readyRead may bring part of a request, so bytes gather here between signals. The
        // lambda shares ownership, which keeps the buffer alive as long as the connection to the
        // socket's signal.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            HttpRequest req;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            req.method = first.value(0);
            req.path = first.value(1);
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0) continue;
                req.headers.push_back({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            }
            length = req.header("Content-Length").toLongLong();
            // Waits for the whole body; the next readyRead parses again from the start of the
            // buffer. For "POST /a HTTP/1.1" with "Content-Length: 5", end is 35, so 35 + 4 + 5 =
            // 44 bytes are needed. Without the header the length is 0.
            if (buffer->size() < end + 4 + length) return;
            req.body = buffer->mid(end + 4, length);
            buffer->remove(0, end + 4 + length);
            req.at = std::chrono::steady_clock::now();
            HttpHandler h;
            {
                std::lock_guard lk(m);
                // The handler is copied under the lock and called after it is released, so it may
                // itself call requests() or set_handler() without a deadlock. The request is
                // recorded first, so a waiter can wake before the answer is written.
                h = handler;
                requests.push_back(req);
                cv.notify_all();
            }
            const HttpResponse resp = h(req);
            // Leaves the socket open with nothing written, so the client sees a server that
            // accepts and then stalls.
            if (resp.silent) return;
            // The client may hang up during the delay and the socket then deletes itself; the
            // guarded pointer turns null in that case.
            QPointer<QTcpSocket> target(socket);
            auto answer = [target, resp] {
                if (!target) return;
                QByteArray out = "HTTP/1.1 " + QByteArray::number(resp.status) + ' ' + reason(resp.status) + "\r\n";
                for (const auto& [k, v] : resp.headers) out += k + ": " + v + "\r\n";
                out += "Content-Length: " + QByteArray::number(resp.body.size()) + "\r\nConnection: close\r\n\r\n";
                out += resp.body;
                target->write(out);
                // Closes after the pending bytes have been written, so the answer is not cut
                // short.
                target->disconnectFromHost();
            };
            if (resp.delay.count() > 0) QTimer::singleShot(resp.delay, socket, answer);
            else answer();
        });
    }
};

LoopbackServer::LoopbackServer(Kind kind) : _d(std::make_unique<Impl>()) {
    _d->kind = kind;
    std::promise<quint16> listening;
    Impl* d = _d.get();
    // The server is created inside the thread function because Qt objects belong to the thread
    // that makes them, and their signals must be handled by this thread's loop.
    d->thread = QThread::create([d, &listening] {
        std::unique_ptr<QTcpServer> server;
        if (d->kind == Kind::Https) {
            auto ssl = std::make_unique<QSslServer>();
            QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
            const QString dir = test_tls_dir();
            conf.setLocalCertificate(QSslCertificate(read_file(dir + QStringLiteral("/server.pem"))));
            conf.setPrivateKey(QSslKey(read_file(dir + QStringLiteral("/server.key")), QSsl::Ec));
            conf.setPeerVerifyMode(QSslSocket::VerifyNone);
            ssl->setSslConfiguration(conf);
            server = std::move(ssl);
        } else {
            server = std::make_unique<QTcpServer>();
        }
        QTcpServer* raw = server.get();
        QObject::connect(raw, &QTcpServer::pendingConnectionAvailable, raw, [d, raw] {
            while (QTcpSocket* s = raw->nextPendingConnection()) d->serve(s);
        });
        // Port 0 lets the system choose a free port. Listening starts before the port is
        // published, so a client may connect as soon as the constructor returns, even if the loop
        // is not running yet.
        raw->listen(QHostAddress(QHostAddress::LocalHost), 0);
        listening.set_value(raw->serverPort());
        QEventLoop loop;
        loop.exec();  // until the thread is told to quit
    });
    d->thread->setObjectName(QStringLiteral("loopback-server"));
    d->thread->start();
    // Blocks until the server thread has reported, so port() and url() are valid from the moment
    // the object exists.
    _d->port = listening.get_future().get();
}

LoopbackServer::~LoopbackServer() {
    // The order matters: quit ends the loop, wait lets the thread destroy its server and sockets,
    // and only then may the QThread object be deleted. A handler that is still running delays this
    // until it returns.
    _d->thread->quit();
    _d->thread->wait();
    delete _d->thread;
}

quint16 LoopbackServer::port() const { return _d->port; }

QString LoopbackServer::url(const QString& path) const {
    // The path goes in last, so an escape in it such as %20 is not taken for one of the place
    // markers.
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(_d->kind == Kind::Https ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(_d->port)
        .arg(path);
}

void LoopbackServer::set_handler(HttpHandler handler) {
    std::lock_guard lk(_d->m);
    _d->handler = std::move(handler);
}

std::vector<HttpRequest> LoopbackServer::requests() const {
    std::lock_guard lk(_d->m);
    return _d->requests;
}

// Counts all requests since construction, not since this call, and returns false when the limit
// passes first.
bool LoopbackServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lk(_d->m);
    return _d->cv.wait_for(lk, limit, [&] { return _d->requests.size() >= count; });
}

int LoopbackServer::connections() const {
    std::lock_guard lk(_d->m);
    return _d->connections;
}

}  // namespace kestrovan::test
