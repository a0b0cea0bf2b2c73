// The first-run telemetry disclosure: an in-window overlay over its host that
// deletes itself when it closes. GUI thread.
#pragma once

#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

#include "kestrovan/ui/consent_bus.h"

namespace kestrovan::ui {

class FirstRunDialog final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FirstRunDialog)

public:
    struct Options {
        bool update_on = true;
        bool crash_on = true;
        bool analytics_on = false;
        ConsentBus* consent_bus = nullptr;
    };
    FirstRunDialog(QWidget* host, Options options);

    // Channel name and switch as shown, in the order update, crash, analytics.
    std::vector<std::pair<QString, bool>> choices() const;

    // Covers the host, shows the overlay, raises it and takes the focus.
    void show_centered();

Q_SIGNALS:
    // At most once: the start button, Escape, Return or Enter; the dialog
    // closes itself right after.
    void completed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _complete();

    Options _options;
    bool _done = false;
};

}  // namespace kestrovan::ui
