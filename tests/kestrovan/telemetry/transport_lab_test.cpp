// The HTTPS functions against a loopback server with a test CA: headers,
// statuses, bodies, time-out, redirects and certificate verification. Runs as
// root inside the lab binary's private network namespace, with no proxy set.
#include <unistd.h>

#include <chrono>
#include <string>

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include "kestrovan/errors.h"
#include "kestrovan/telemetry/transport.h"
#include "support/https_server.h"
#include "support/scoped_env.h"

namespace kestrovan::telemetry {
namespace {

using namespace std::chrono_literals;
using test::HttpRequest;
using test::HttpResponse;
using test::LoopbackServer;
using Clock = std::chrono::steady_clock;

// Trust in the test CA is switched on for each test and off again after it, so no test inherits it
// from the one before.
class HttpsLoopback : public ::testing::Test {
protected:
    // Runs once, before the first test. The French locale gives Qt a language to announce, which
    // the first test needs for its comparison.
    static void SetUpTestSuite() {
        // The locale Qt would announce on its own; set before Qt reads it.
        ::setenv("LANG", "fr_FR.UTF-8", 1);
        test::ensure_core_application();
    }
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so the CA is not trusted and the test body does not run.
        if (const auto why = test::loopback_https_unavailable()) GTEST_SKIP() << *why;
        test::trust_test_ca();
    }
    // GoogleTest calls this after a skipped SetUp too, and one test withdraws the CA itself, so
    // switching trust off must also work when it is already off.
    void TearDown() override { test::trust_test_ca(false); }

    // No proxy may stand between the client and the loopback server.
    test::ScopedEnv _no_proxy[8] = {{"http_proxy", nullptr},  {"https_proxy", nullptr}, {"HTTP_PROXY", nullptr},
                                    {"HTTPS_PROXY", nullptr}, {"all_proxy", nullptr},   {"ALL_PROXY", nullptr},
                                    {"no_proxy", nullptr},    {"NO_PROXY", nullptr}};
};

// A request as Qt makes it on its own.
void plain_qt_get(const QString& url) {
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    // The signal is connected before the loop starts, and the reply reports through the event
    // loop, so the end of the request can't be missed. It also fires on failure; callers judge the
    // request by what the server recorded.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // The loop has returned, so the reply is not inside its own signal here and can be deleted
    // directly, ahead of its manager.
    delete reply;
}

TEST_F(HttpsLoopback, PostSendsExactlyItsHeadersAndTheBody) {
    LoopbackServer server;
    server.set_handler([](const HttpRequest&) { return HttpResponse{204}; });

    // Qt on its own would announce the locale.
    plain_qt_get(server.url(QStringLiteral("/probe")));
    // Waiting for the count first makes the index into requests() valid.
    ASSERT_TRUE(server.wait_for_requests(1, 5s));
    const QByteArray qt_value = server.requests()[0].header("Accept-Language");
    EXPECT_FALSE(qt_value.isEmpty());
    // If Qt sent "*" by itself, finding "*" on the http_post request below would prove nothing.
    EXPECT_NE(qt_value, "*");

    EXPECT_EQ(http_post(QStringLiteral("POST"), server.url(QStringLiteral("/crash")), QByteArray("{\"a\": 1}")), 204);
    ASSERT_TRUE(server.wait_for_requests(2, 5s));
    const HttpRequest req = server.requests()[1];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/crash");
    EXPECT_EQ(req.body, "{\"a\": 1}");
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    EXPECT_EQ(req.header("User-Agent"), "Kestrovan");
    EXPECT_EQ(req.header("Accept-Language"), "*");
    // The body {"a": 1} is 8 bytes long.
    EXPECT_EQ(req.header("Content-Length"), "8");
    EXPECT_EQ(req.header("Host"), QStringLiteral("127.0.0.1:%1").arg(server.port()).toLatin1());
    // Sorting makes the check independent of the order on the wire. The list is complete, so one
    // extra header that Qt adds fails the test.
    QList<QByteArray> names = req.header_names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (QList<QByteArray>{"accept-encoding", "accept-language", "connection", "content-length",
                                        "content-type", "host", "user-agent"}));
    // An empty body is no JSON value.
    EXPECT_THROW(http_get_json(server.url(QStringLiteral("/latest.json"))), TransportError);
}

TEST_F(HttpsLoopback, GetCarriesNoBodyHeadersAndNoCookieAfterASetCookie) {
    LoopbackServer server;
    // /start sets a cookie for the whole host and redirects within HTTPS. The final answer sets
    // another, so both the redirected request and a later separate call would return a cookie if
    // one were kept.
    server.set_handler([&server](const HttpRequest& req) {
        if (req.path == "/start")
            return HttpResponse{302, {}, {{"Set-Cookie", "track=1; Path=/"}, {"Location", server.url("/latest.json").toLatin1()}}};
        return HttpResponse{200, "{\"latest_version\": \"9.0\"}", {{"Set-Cookie", "track=2"}}};
    });
    const std::optional<QJsonObject> doc = http_get_json(server.url(QStringLiteral("/start")));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->value("latest_version").toString(), "9.0");
    ASSERT_TRUE(http_get_json(server.url(QStringLiteral("/latest.json"))));
    const auto reqs = server.requests();
    // The first call makes two requests, /start and its target, and the second call makes one.
    ASSERT_EQ(reqs.size(), 3u);
    for (const HttpRequest& req : reqs) {
        EXPECT_EQ(req.method, "GET");
        EXPECT_FALSE(req.has_header("Cookie")) << req.path.toStdString();
        EXPECT_FALSE(req.has_header("Content-Type"));
        EXPECT_EQ(req.header("User-Agent"), "Kestrovan");
        EXPECT_EQ(req.header("Accept-Language"), "*");
    }
}

TEST_F(HttpsLoopback, OnlyTwoHundredsSucceed) {
    LoopbackServer server;
    for (const int status : {200, 204, 299, 404, 500}) {
        // The handler is replaced for each status while the server and its address stay the same.
        server.set_handler([status](const HttpRequest&) { return HttpResponse{status, "{}"}; });
        const QString url = server.url(QStringLiteral("/event"));
        if (status < 300) {
            EXPECT_EQ(http_post(QStringLiteral("POST"), url, QByteArray("{}")), status);
            if (status != 204) EXPECT_NO_THROW(http_get_json(url)) << status;  // 204 carries no body
        } else {
            // A try block rather than EXPECT_THROW, because the exception must also carry the HTTP
            // status.
            try {
                http_post(QStringLiteral("POST"), url, QByteArray("{}"));
                // Reached only when http_post returns normally. ADD_FAILURE does not leave the
                // test, so the remaining statuses are still tried.
                ADD_FAILURE() << status << " counted as success";
            } catch (const TransportError& e) {
                EXPECT_EQ(e.status(), status);
            }
            EXPECT_THROW(http_get_json(url), TransportError) << status;
        }
    }
}

TEST_F(HttpsLoopback, GetBodiesAreStrictUtf8JsonOfBoundedSize) {
    LoopbackServer server;
    QByteArray body;
    // The handler reads `body` through a reference, so `get` changes the answer just by assigning
    // it before the request.
    server.set_handler([&body](const HttpRequest&) { return HttpResponse{200, body}; });
    const QString url = server.url(QStringLiteral("/latest.json"));
    const auto get = [&](const QByteArray& b) {
        body = b;
        return http_get_json(url);
    };
    // Three outcomes are kept apart: an object is returned, valid JSON of another kind gives
    // nullopt, and anything else throws.
    EXPECT_EQ(get("{}"), QJsonObject());
    EXPECT_EQ(get("[]"), std::nullopt);
    EXPECT_EQ(get("null"), std::nullopt);
    EXPECT_EQ(get("2"), std::nullopt);
    // 0xC3 opens a two-byte UTF-8 sequence, and 0x28 can't continue it.
    EXPECT_THROW(get("{\"notes\": \"\xc3\x28\"}"), TransportError);
    EXPECT_THROW(get("<html>"), TransportError);
    // The two quotes bring the body to exactly MAX_GET_BODY bytes. It is a JSON string, so nullopt
    // shows that it was read and parsed in full.
    const QByteArray at_limit = '"' + QByteArray(MAX_GET_BODY - 2, 'a') + '"';
    EXPECT_EQ(get(at_limit), std::nullopt);
    // A trailing space is legal JSON, so only the one byte over the limit can cause this failure.
    EXPECT_THROW(get(at_limit + ' '), TransportError);
}

TEST_F(HttpsLoopback, SilentServerFailsAfterTheTransferTimeOut) {
    LoopbackServer server;
    server.set_handler([](const HttpRequest&) { return HttpResponse{.silent = true}; });
    const auto start = Clock::now();
    EXPECT_THROW(http_post(QStringLiteral("POST"), server.url(QStringLiteral("/crash")), QByteArray("{}")), TransportError);
    const auto waited = Clock::now() - start;
    // The lower bound shows that the call really waited and did not fail on connecting; the upper
    // bound shows that the wait ends.
    EXPECT_GE(waited, 4500ms);
    EXPECT_LT(waited, 8s);
}

TEST_F(HttpsLoopback, RedirectToPlainHttpIsRefused) {
    LoopbackServer plain(LoopbackServer::Kind::Http);
    LoopbackServer server;
    server.set_handler([&plain](const HttpRequest&) {
        return HttpResponse{302, {}, {{"Location", plain.url(QStringLiteral("/latest.json")).toLatin1()}}};
    });
    EXPECT_THROW(http_get_json(server.url(QStringLiteral("/latest.json"))), TransportError);
    EXPECT_THROW(http_post(QStringLiteral("POST"), server.url(QStringLiteral("/crash")), QByteArray("{}")), TransportError);
    // Failing is not enough: the redirect must be turned down before a connection to the plain
    // server is opened.
    EXPECT_EQ(plain.connections(), 0);
    EXPECT_TRUE(plain.requests().empty());
}

TEST_F(HttpsLoopback, PlainAndCapitalisedSchemesConnectNowhere) {
    LoopbackServer plain(LoopbackServer::Kind::Http);
    LoopbackServer server;
    const QString http_url = plain.url(QStringLiteral("/crash"));
    QString upper = server.url(QStringLiteral("/crash"));
    // Only the first five characters change, so the address still points at a live server and the
    // spelling of the scheme is the sole reason for refusal.
    upper.replace(0, 5, QStringLiteral("HTTPS"));
    // ValueError, not TransportError, marks an address turned down before the network is used.
    EXPECT_THROW(http_post(QStringLiteral("POST"), http_url, QByteArray("{}")), ValueError);
    EXPECT_THROW(http_post(QStringLiteral("POST"), upper, QByteArray("{}")), ValueError);
    EXPECT_THROW(http_get_json(upper), ValueError);
    EXPECT_EQ(plain.connections(), 0);
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(HttpsLoopback, WithoutTheTestCaTheHandshakeFails) {
    LoopbackServer server;
    // Undoes what SetUp did for this one test.
    test::trust_test_ca(false);
    EXPECT_THROW(http_post(QStringLiteral("POST"), server.url(QStringLiteral("/crash")), QByteArray("{}")), TransportError);
    EXPECT_THROW(http_get_json(server.url(QStringLiteral("/latest.json"))), TransportError);
    // A failed handshake may still have opened a connection, so the check is that no HTTP request
    // arrived.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpsLoopback, TransportWorkerSendsThroughTheRealSender) {
    LoopbackServer server;
    server.set_handler([](const HttpRequest&) { return HttpResponse{200}; });
    Transport transport;
    // Atomic because the success action runs on the worker thread.
    std::atomic<int> successes{0};
    Send send{QStringLiteral("analytics"), QStringLiteral("POST"), server.url(QStringLiteral("/event")),
              QByteArray("{}"), [] { return true; }, [&] { ++successes; }};
    send.done = std::make_shared<SendDone>();
    // The shared pointer is copied before the Send is moved into submit, which would otherwise
    // take the only handle to wait on.
    auto done = send.done;
    transport.submit(std::move(send));
    ASSERT_TRUE(done->wait_until(Clock::now() + 10s));
    // Reading the count right after the wait relies on the worker setting `done` after it has run
    // the success action.
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(transport.stop());
}

}  // namespace
}  // namespace kestrovan::telemetry
