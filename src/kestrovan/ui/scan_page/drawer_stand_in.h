// A stand-in for the device drawer until it exists: an in-window panel over
// the host window that keeps the list it was opened with and calls the
// page's label callback on save. GUI thread only.
#pragma once

#include <functional>
#include <vector>

#include <QWidget>

#include "kestrovan/models.h"

namespace kestrovan::ui {

using LabelChangeFn = std::function<void(const QString& mac, const QString& label)>;

class _DrawerStandIn final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(_DrawerStandIn)
public:
    // `host` is the top-level window and becomes the parent; hidden until opened.
    explicit _DrawerStandIn(QWidget* host, LabelChangeFn on_label_change = {});

    // Keeps `devices`, clamps `index` into them and shows over the host; an
    // empty list does nothing.
    void open_for(std::vector<DeviceRef> devices, int index);
    // Steps down (+1) or up (-1) through the kept list, without wrapping.
    void step(int delta);
    // The drawer's Save: nothing without a MAC; else the callback with the
    // stripped text. A failing callback's error propagates to the caller.
    void save_label(const QString& text);

    const std::vector<DeviceRef>& devices() const { return _devices; }
    int index() const { return _index; }
    DeviceRef current_device() const;
    int open_count() const { return _opens; }

private:
    LabelChangeFn _on_label_change;
    std::vector<DeviceRef> _devices;
    int _index = 0;
    int _opens = 0;
};

}  // namespace kestrovan::ui
