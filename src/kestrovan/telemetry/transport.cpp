// Send transport: the bounded queue, its worker thread and the HTTPS functions.
#include "kestrovan/telemetry/transport.h"

#include <cxxabi.h>
#include <pthread.h>
#include <time.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QThread>
#include <QUrl>

#include "kestrovan/errors.h"
#include "kestrovan/log.h"

namespace kestrovan::telemetry {

namespace {

// Qualified statics such as this one are shared by the HTTPS helpers below; the queue code does
// not log.
const log::Logger LOG("kestrovan.telemetry.transport");

// How long submit() may wait for the queue's lock: it is held only for a few
// list operations, so this bound matters only when a crash froze its holder.
constexpr std::chrono::milliseconds SUBMIT_LOCK_LIMIT{100};

// Set once by Worker::run on its own thread, so on_telemetry_thread() needs no lock. A thread that
// merely calls drain_sync() keeps false.
thread_local bool t_on_worker = false;

// Runs outside the queue's lock. A missing guard counts as a refusal, and an ordinary exception
// from the guard, the request or the success action ends here, so the worker loop goes on to the
// next send.
void process(const HttpFn& http, Send& send) {
    try {
        if (!send.guard || !send.guard()) return;
        const int status = http(send.method, send.url, send.body);
        // An injected HttpFn may return a status that http_post would throw for: 204 runs the
        // action, 302 or 500 does not.
        if (status >= 200 && status < 300 && send.on_success) send.on_success();
    } catch (const abi::__forced_unwind&) {
        // Thread cancellation unwinds the stack with this exception; glibc aborts the process if a
        // catch-all swallows it.
        throw;
    } catch (...) {
        // Telemetry is silent: nothing is logged, retried or queued again.
    }
}

void mark(const Send& send) {
    if (send.done) send.done->mark();
}

}  // namespace

// The flag is tested before the clock, so a send already done gives true even when the deadline
// has passed.
bool SendDone::wait_until(std::chrono::steady_clock::time_point deadline) const {
    while (!is_set()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        const timespec step{0, 2'000'000};  // 2 ms; nanosleep is async-signal-safe
        nanosleep(&step, nullptr);
    }
    return true;
}

// Owned jointly by the Transport and each worker's closure, so a worker that outlives its
// Transport still has a valid lock and queue. The first three fields are set before a worker
// exists and only read afterwards, hence need no lock.
struct Transport::State {
    HttpFn http;
    std::size_t capacity = CAPACITY;
    bool start_worker = true;

    std::timed_mutex lock;  // guards everything below
    // std::condition_variable works only with std::mutex; the timed mutex needs the _any form. It
    // signals both new items and the end of a send.
    std::condition_variable_any cv;
    std::deque<std::optional<Send>> queue;  // nullopt is the stop marker
    bool worker_alive = false;              // a worker takes items (false once it took a marker)
    bool marker_queued = false;             // one stop marker at most waits in the queue
    bool in_flight = false;                 // a send is being processed
    bool sealed = false;
    QThread* thread = nullptr;              // the current worker
    std::vector<QThread*> retired;          // earlier workers, deleted once finished
};

class Transport::Worker {
public:
    static void run(const std::shared_ptr<State>& st) {
        t_on_worker = true;
        // The OS keeps 15 bytes of a thread name.
        const QByteArray os_name = QByteArray(WORKER_NAME).left(15);
        // A longer name would be refused as a whole, not shortened, so the 19 characters are cut
        // to "kestrovan-telem" first.
        pthread_setname_np(pthread_self(), os_name.constData());
        for (;;) {
            std::unique_lock lk(st->lock);
            st->cv.wait(lk, [&] { return !st->queue.empty(); });
            std::optional<Send> item = std::move(st->queue.front());
            st->queue.pop_front();
            // Both flags change under the lock that took the marker, so the next submit() knows it
            // must start a new worker even if this thread has not quite ended.
            if (!item) {
                st->marker_queued = false;
                st->worker_alive = false;
                st->cv.notify_all();
                return;
            }
            // Sealed items are still taken and marked, otherwise a wait on their SendDone would
            // last until its deadline.
            if (st->sealed) {
                lk.unlock();
                mark(*item);
                continue;
            }
            // Raised before the lock is released, so wait_idle() cannot find the flag false
            // between taking an item and processing it.
            st->in_flight = true;
            lk.unlock();
            process(st->http, *item);
            lk.lock();
            st->in_flight = false;
            st->cv.notify_all();
            lk.unlock();
            // Marked last: whoever sees the mark can rely on in_flight having been cleared for
            // this send.
            mark(*item);
        }
    }
};

Transport::Transport() : Transport(Options{}) {}

Transport::Transport(Options options) : _state(std::make_shared<State>()) {
    _state->http = options.http ? std::move(options.http) : HttpFn(&http_post);
    _state->capacity = options.capacity;
    _state->start_worker = options.start_worker;
}

Transport::~Transport() {
    // Blocks for at most the default 1000 ms. The result is not needed, since every thread is
    // tested again below.
    stop();
    std::lock_guard lk(_state->lock);
    std::vector<QThread*> threads = std::move(_state->retired);
    if (_state->thread) threads.push_back(_state->thread);
    _state->thread = nullptr;
    for (QThread* t : threads) {
        // A running QThread must never be destroyed: one still busy is left to
        // end on its own, holding the shared state.
        if (t->isFinished()) delete t;
    }
}

void Transport::submit(Send send) {
    State& st = *_state;
    std::unique_lock lk(st.lock, std::defer_lock);
    // The order of the two tests matters: the queue's size may be read only once the lock is held.
    // A stop marker takes up a slot like a send. With 32 slots taken, the next send is dropped and
    // marked.
    if (!lk.try_lock_for(SUBMIT_LOCK_LIMIT) || st.queue.size() >= st.capacity) {
        if (lk.owns_lock()) lk.unlock();
        mark(send);
        return;
    }
    st.queue.push_back(std::move(send));
    st.cv.notify_one();
    // The item is already queued and the lock still held, so a new worker finds work on its first
    // wait and two callers cannot both start one.
    _ensure_worker();
}

// Called with the lock held.
void Transport::_ensure_worker() {
    State& st = *_state;
    if (!st.start_worker || st.worker_alive) return;
    std::erase_if(st.retired, [](QThread* t) {
        if (!t->isFinished()) return false;
        delete t;
        return true;
    });
    // The previous worker has taken its marker but its thread may still be ending, so it is kept
    // for a later sweep instead of being deleted here.
    if (st.thread) st.retired.push_back(st.thread);
    // The closure holds the state and not `this`, because the thread may outlive the Transport.
    std::shared_ptr<State> shared = _state;
    QThread* t = QThread::create([shared] { Worker::run(shared); });
    t->setObjectName(QString::fromLatin1(WORKER_NAME));
    st.thread = t;
    st.worker_alive = true;
    t->start();
}

void Transport::drain_sync() {
    State& st = *_state;
    for (;;) {
        std::unique_lock lk(st.lock);
        if (st.queue.empty()) return;
        std::optional<Send> item = std::move(st.queue.front());
        st.queue.pop_front();
        // Read while the lock is held, because the send is processed after its release; a seal()
        // that comes later affects the next item.
        const bool sealed = st.sealed;
        if (!item) st.marker_queued = false;
        lk.unlock();
        if (!item) continue;
        if (!sealed) process(st.http, *item);
        mark(*item);
    }
}

bool Transport::stop(std::chrono::milliseconds timeout) {
    State& st = *_state;
    QThread* t = nullptr;
    {
        std::lock_guard lk(st.lock);
        t = st.thread;
        if (!t || t->isFinished()) return true;
        // A second stop() while a marker waits adds no other one and only waits again. Sends
        // queued ahead of the marker are taken first, so the time-out covers them too.
        if (st.worker_alive && !st.marker_queued && st.queue.size() < st.capacity) {
            st.marker_queued = true;
            st.queue.push_back(std::nullopt);
            st.cv.notify_one();
        }
    }
    // Waited for without the lock, which the worker needs to reach its marker.
    return t->wait(QDeadlineTimer(timeout));
}

// Looks only at the send in progress, so true does not mean an empty queue. Called after seal(),
// true means the worker will make no further request.
bool Transport::wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock lk(_state->lock);
    return _state->cv.wait_for(lk, limit, [&] { return !_state->in_flight; });
}

void Transport::seal() {
    std::lock_guard lk(_state->lock);
    _state->sealed = true;
}

bool Transport::worker_running() const {
    std::lock_guard lk(_state->lock);
    // Earlier workers count as well, since one may still be ending after its successor has
    // started.
    if (_state->thread && !_state->thread->isFinished()) return true;
    for (QThread* t : _state->retired)
        if (!t->isFinished()) return true;
    return false;
}

bool on_telemetry_thread() { return t_on_worker; }

// ---- HTTPS ------------------------------------------------------------------

bool endpoint_set(const QString& url) {
    if (!url.startsWith(QLatin1String("https://"))) return false;
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) return false;
    const QString host = parsed.host();
    return !host.isEmpty() && host != QLatin1String("invalid") && !host.endsWith(QLatin1String(".invalid"));
}

namespace {

void check_address(const QString& url) {
    // Tested apart from endpoint_set() so that a wrong scheme and an unset host give different
    // messages.
    if (!url.startsWith(QLatin1String("https://"))) throw ValueError(std::string("telemetry transport is HTTPS-only"));
    if (!endpoint_set(url)) {
        LOG.debug("telemetry endpoint not set in this build: nothing sent");
        throw ValueError(std::string("telemetry endpoint is not set"));
    }
}

struct Reply {
    int status = 0;
    QByteArray body;
};

// One request on a manager of the calling thread, waited for in a local loop.
Reply perform(const QByteArray& method, const QString& url, const std::optional<QByteArray>& body, bool read_body) {
    check_address(url);
    if (!QCoreApplication::instance()) throw TransportError("telemetry transport needs a QCoreApplication");

    // Local, so that it belongs to the calling thread, as Qt requires of a manager that is used
    // there.
    QNetworkAccessManager nam;
    nam.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkRequest request{QUrl(url, QUrl::StrictMode)};
    // Qt restarts this limit whenever bytes arrive: it bounds a stall, not the whole transfer.
    request.setTransferTimeout(static_cast<int>(HTTP_TIMEOUT.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
    if (!read_body) request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("User-Agent", USER_AGENT);
    // Qt would send the UI locale; the disclosure promises version and OS
    // only, and an empty value is replaced by Qt's own.
    request.setRawHeader("Accept-Language", "*");

    // An absent body uses the overload without data, which differs from sending an empty one.
    QNetworkReply* reply = body ? nam.sendCustomRequest(request, method, *body) : nam.sendCustomRequest(request, method);
    bool too_big = false;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        if (!read_body) {
            reply->skip(reply->bytesAvailable());  // a POST's reply is never read
        } else if (reply->bytesAvailable() > MAX_GET_BODY) {
            too_big = true;
            reply->abort();
        }
    });
    // Stops a body declared as too long before it is downloaded. The length may be missing, so the
    // readyRead check is needed as well.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (read_body && length.isValid() && length.toLongLong() > MAX_GET_BODY) {
            too_big = true;
            reply->abort();
        }
    });
    // A reply that has already finished would emit no later signal to end the loop.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }

    Reply out;
    // All results are copied before the reply is deleted. Without an HTTP answer the attribute is
    // invalid and toInt() gives 0.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    const QString error_text = reply->errorString();
    if (read_body && !too_big) out.body = reply->readAll();
    delete reply;
    // Comes before the network error because abort() sets one too, which would hide the real
    // cause.
    if (too_big || out.body.size() > MAX_GET_BODY) throw TransportError("reply body too large", out.status);
    if (error != QNetworkReply::NoError) throw TransportError(error_text.toStdString(), out.status);
    // Qt reports 4xx and 5xx as errors itself; this catches what it accepts, such as 304.
    if (out.status < 200 || out.status >= 300)
        throw TransportError("HTTP status " + std::to_string(out.status), out.status);
    return out;
}

}  // namespace

int http_post(const QString& method, const QString& url, const std::optional<QByteArray>& body) {
    return perform(method.toLatin1(), url, body, false).status;
}

std::optional<QJsonObject> http_get_json(const QString& url) {
    return decode_json_body(perform("GET", url, std::nullopt, true).body);
}

std::optional<QJsonObject> decode_json_body(const QByteArray& body) {
    // Stateless makes a sequence cut off at the end an error. Decoding happens only on conversion
    // to QString, so hasError() must come after it.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    (void)QString(utf8.decode(body));
    if (utf8.hasError()) throw TransportError("reply body is not UTF-8");
    // Qt 6.4 refuses a scalar at the top level: read the body as the one
    // element of an array.
    QJsonParseError parse_error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &parse_error);
    // A body of 5 becomes [5] and passes, 1,2 becomes two elements and fails, and an empty body
    // gives none and fails.
    if (parse_error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        throw TransportError("reply body is not one JSON value");
    const QJsonValue value = doc.array().at(0);
    if (value.isObject()) return value.toObject();
    return std::nullopt;
}

}  // namespace kestrovan::telemetry
