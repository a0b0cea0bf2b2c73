// Fakes for the shell's tests: a telemetry service that records its calls and
// a page factory that records what the window hands its pages.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

#include "kestrovan/ui/shell/main_window.h"
#include "kestrovan/ui/shell/telemetry_port.h"

namespace kestrovan::test {

// Writes down each call as text, the name followed by any arguments, in order of arrival. Calls
// can come from several threads, so the list is kept under a mutex; the public fields are not, so
// tests set them before the boot starts.
class RecordingTelemetry final : public ui::TelemetryPort {
public:
    bool disclosure_due = false;
    QHash<QString, bool> enabled{{"update", true}, {"crash", true}, {"analytics", false}};
    std::optional<telemetry::UpdateInfo> update;
    bool check_throws = false;

    // Returns a copy, so the caller can read it while more calls are recorded.
    QStringList calls() const {
        std::lock_guard lock(_m);
        return _calls;
    }
    // The prefix is used as a regular expression anchored at the start: "set_enabled" counts
    // "set_enabled crash 1" but not "is_enabled crash".
    int count(const QString& prefix) const { return calls().filter(QRegularExpression("^" + prefix)).size(); }

    void install_crash_reporting() override { record("install_crash_reporting"); }
    bool should_show_disclosure() override {
        record("should_show_disclosure");
        return disclosure_due;
    }
    bool is_enabled(const QString& channel) override {
        record("is_enabled " + channel);
        // A channel missing from the table reads as off.
        return enabled.value(channel);
    }
    void set_enabled(const QString& channel, bool on) override {
        // Only recorded: `enabled` keeps its value, so later is_enabled() answers do not change.
        record(QString("set_enabled %1 %2").arg(channel, on ? "1" : "0"));
    }
    void mark_disclosure_completed() override { record("mark_disclosure_completed"); }
    void run_startup_tasks() override { record("run_startup_tasks"); }
    std::optional<telemetry::UpdateInfo> check_for_updates() override {
        record("check_for_updates");
        // Recorded before throwing, so a test can still wait for the failed call.
        if (check_throws) throw std::runtime_error("offline");
        return update;
    }
    void shutdown() noexcept override { record("shutdown"); }

private:
    void record(const QString& call) {
        std::lock_guard lock(_m);
        _calls << call;
    }
    mutable std::mutex _m;
    QStringList _calls;
};

// Pages that are plain widgets; the collaborators they were given are kept.
struct PageRecorder {
    // Empty until a window calls the factory; a later window overwrites it.
    std::optional<ui::PageCollaborators> seen;
    std::function<bool(int)> stop = [](int) { return true; };

    ui::PageFactory factory() {
        return [this](const ui::PageCollaborators& c) {
            seen = c;
            ui::Pages pages;
            for (QWidget** page : {&pages.scan, &pages.sites, &pages.toolkit, &pages.settings}) *page = new QWidget;
            pages.scan->setObjectName("fakeScanPage");
            // Reads `stop` through the recorder at each call instead of copying it, so a test may
            // replace it after the window exists.
            pages.stop_and_wait_for_close = [this](int ms) { return stop(ms); };
            return pages;
        };
    }
};

}  // namespace kestrovan::test
