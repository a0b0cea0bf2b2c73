// The reachability check: gateway, Internet and DNS probed one after the other
// on a pool thread, and the bus that runs at most one check at a time and keeps
// every reachability card in step.
#pragma once

#include <functional>
#include <memory>

#include <QMap>
#include <QObject>
#include <QRunnable>
#include <QString>
#include <QStringList>

#include "kestrovan/ui/toolkit/probes.h"

namespace kestrovan::ui {

namespace detail {

// Signal carrier of one check. Made parentless on the GUI thread, emitted from
// the pool thread, deleted by deleteLater() once its last signal is queued.
class ReachSignals final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void started(const QString& key);
    void resolved(const QString& key, bool reachable);
    void done(bool all_ok);
};

// One check. Made on the GUI thread, run once on a pool thread (auto-deleted
// there); it touches nothing but its carrier and the probes. Its owner keeps a
// flag, never a pointer to it.
class ReachabilityTask final : public QRunnable {
public:
    explicit ReachabilityTask(std::shared_ptr<const ToolkitProbes> probes = toolkit_probes());

    // The receivers connect with themselves as context before the task starts.
    ReachSignals* const signals;

    void run() override;
    // Emits started(key), runs probe_fn, holds until MIN_VISIBLE_S has
    // passed, emits resolved(key, ok) and returns ok. A probe that throws is
    // unreachable.
    bool _step(const QString& key, const std::function<bool()>& probe_fn);

private:
    // Each step is shown in progress at least this long, in seconds.
    static constexpr double MIN_VISIBLE_S = 0.45;

    const std::shared_ptr<const ToolkitProbes> _probes;
};

}  // namespace detail

// GUI thread only. One per main window, shared by the rail's and the toolkit
// page's reachability cards; a card without one makes its own.
class ReachabilityBus final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReachabilityBus)
public:
    static inline const QStringList KEYS{QStringLiteral("gw"), QStringLiteral("inet"), QStringLiteral("dns")};

    explicit ReachabilityBus(QObject* parent = nullptr);

    // Starts one check; ignored while one runs.
    void run();
    // Step key -> "idle", "wait", "ok" or "fail".
    QMap<QString, QString> states() const { return _states; }
    // A completed check in which all three steps were reachable.
    bool verdict_visible() const { return _has_result && _verdict; }
    bool is_running() const { return _running; }

Q_SIGNALS:
    void run_started();
    void step_started(const QString& key);
    void step_resolved(const QString& key, bool reachable);
    void finished(bool all_ok);

private:
    void _on_started(const QString& key);
    void _on_resolved(const QString& key, bool reachable);
    void _on_done(bool all_ok);

    bool _running = false;
    QMap<QString, QString> _states;
    bool _verdict = false;
    bool _has_result = false;
};

}  // namespace kestrovan::ui
