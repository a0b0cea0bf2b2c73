// Carries flips of the telemetry channel switches between the screens that
// show them (the first-run disclosure and the settings page's privacy card).
// The consent store stays the single source of truth; the bus only notifies.
//
// Threads: GUI thread only; listeners run inside the emission.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractButton;

namespace kestrovan::ui {

class ConsentBus final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConsentBus)

public:
    explicit ConsentBus(QObject* parent = nullptr);

Q_SIGNALS:
    // `channel` is "update", "crash" or "analytics"; `enabled` the switch's new state.
    void channel_changed(const QString& channel, bool enabled);
};

// A screen's switches by channel name.
using ChannelToggles = QHash<QString, QPointer<QAbstractButton>>;

// The listener's side of channel_changed: sets the channel's toggle to
// `enabled` with its signals blocked, so the receiving screen neither stores
// the change nor emits it again. A channel without a (live) toggle, or a
// toggle already in that state, is left alone.
void follow_channel_change(const ChannelToggles& toggles, const QString& channel, bool enabled);

}  // namespace kestrovan::ui
