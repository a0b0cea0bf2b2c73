// The send transport: a bounded queue of telemetry requests that one worker
// thread, "kestrovan-telemetry", drains one at a time, and the two HTTPS
// functions (POST for the channels, GET of a JSON document for the update check).
//
// Threads: submit() may be called from any thread, a crashing one included; it
// never waits for space, the worker or the network, and every lock it takes has
// a short deadline. stop(), wait_idle() and seal() belong to the owner (the
// telemetry service, on the main thread). Guards, senders and success actions
// run on the worker thread (on the caller's under drain_sync()).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace kestrovan::telemetry {

inline constexpr std::size_t CAPACITY = 32;
inline constexpr std::chrono::milliseconds HTTP_TIMEOUT{5000};
inline constexpr const char* USER_AGENT = "Kestrovan";
// The most a GET may return; a longer body fails.
inline constexpr qint64 MAX_GET_BODY = 64 * 1024;
inline constexpr const char* WORKER_NAME = "kestrovan-telemetry";

// Set once a queued send is done with: sent, refused, failed, stopped by its
// guard, dropped by a full queue or skipped after seal(). A crash hook waits on
// it without any lock (polling with nanosleep).
class SendDone final {
public:
    void mark() { _done.store(true, std::memory_order_release); }
    bool is_set() const { return _done.load(std::memory_order_acquire); }
    // Polls until set or `deadline`; true when set.
    bool wait_until(std::chrono::steady_clock::time_point deadline) const;

private:
    std::atomic<bool> _done{false};
};

// One queued request.
struct Send {
    QString channel;  // carried for identification only
    QString method;
    QString url;
    std::optional<QByteArray> body;
    std::function<bool()> guard;         // evaluated on the worker right before the request
    std::function<void()> on_success{};  // run only after a 2xx status
    std::shared_ptr<SendDone> done{};    // marked when the send is done with
};

// Performs one request and returns the final HTTP status; may throw.
using HttpFn = std::function<int(const QString& method, const QString& url, const std::optional<QByteArray>& body)>;

class Transport final {
public:
    struct Options {
        HttpFn http{};  // empty: http_post
        bool start_worker = true;
        std::size_t capacity = CAPACITY;
    };

    Transport();
    explicit Transport(Options options);
    // Stops the worker as stop() does; a worker that is still running then is
    // left to finish on its own (it holds the queue by shared ownership).
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Offers the send without waiting; dropped silently when the queue is full.
    // Starts the worker when none is running.
    void submit(Send send);
    // Processes, on the calling thread, whatever is queued; stop markers are
    // removed and ignored.
    void drain_sync();
    // Queues the stop marker and waits up to `timeout` for the worker to end.
    // True when no worker is running afterwards.
    bool stop(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
    // Waits while a send is being processed, at most `limit`; true when none is.
    bool wait_idle(std::chrono::milliseconds limit);
    // From now on the worker starts no further request: queued and later sends
    // are skipped. The send in progress finishes.
    void seal();
    // True while a worker thread of this transport is alive.
    bool worker_running() const;

private:
    void _ensure_worker();
    struct State;
    class Worker;
    std::shared_ptr<State> _state;
};

// True on the thread of a transport worker.
bool on_telemetry_thread();

// Whether `url` is an address the HTTPS functions will contact: it begins with
// "https://" (exactly) and names a host that is set (not empty, not under the
// ".invalid" domain that stands in for an unset build setting).
bool endpoint_set(const QString& url);

// POST (or `method`) of `body` as JSON over verified HTTPS; returns the final
// status (2xx). Raises ValueError "telemetry transport is HTTPS-only" for any
// other address, and TransportError on a network failure, a time-out or a
// final status outside 2xx. The reply body is not read. Needs a
// QCoreApplication; blocks in a local event loop on the calling thread.
int http_post(const QString& method, const QString& url, const std::optional<QByteArray>& body);

// GET of a JSON document over verified HTTPS: the object, or none when the
// body is JSON of another kind. Raises as http_post, and TransportError for a
// body over MAX_GET_BODY bytes, not strict UTF-8 or not JSON.
std::optional<QJsonObject> http_get_json(const QString& url);

// The body rule of http_get_json: strict UTF-8, then one JSON value of any kind
// at the top level. Raises TransportError.
std::optional<QJsonObject> decode_json_body(const QByteArray& body);

// A failed request: network, time-out, status or body.
class TransportError : public std::runtime_error {
public:
    explicit TransportError(const std::string& what, int status = 0) : std::runtime_error(what), _status(status) {}
    int status() const { return _status; }  // the final HTTP status, 0 when none came

private:
    int _status;
};

}  // namespace kestrovan::telemetry
