/*
 * Mirrors a channel change onto a screen's own switch; an unknown channel and a destroyed switch
 * both come out of the lookup as null.
 */
#include "kestrovan/ui/shared/consent_bus.h"

#include <QAbstractButton>
#include <QSignalBlocker>

namespace kestrovan::ui {

ConsentBus::ConsentBus(QObject* parent) : QObject(parent) {}

void follow_channel_change(const ChannelToggles& toggles, const QString& channel, bool enabled) {
    QAbstractButton* toggle = toggles.value(channel);
    if (toggle == nullptr || toggle->isChecked() == enabled) {
        return;
    }
    const QSignalBlocker blocker(toggle);
    toggle->setChecked(enabled);
}

}  // namespace kestrovan::ui
