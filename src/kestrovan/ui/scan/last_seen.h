// The last-seen merge: rows of the previous scan that did not answer this
// time come back as "offline" (a "conflict" stays "conflict"). Pure functions
// over the table's shared records; the merge changes the prior records in place.
//
// Threads: GUI thread (the records belong to the device table model).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include "kestrovan/models.h"

namespace kestrovan::ui {

// Identity key (MAC, else IP) to record, in the model's row order.
using PriorDevices = std::vector<std::pair<QString, DeviceRef>>;

// Where the table's rows came from. Only rows a scan streamed in count as a
// previous sighting; restored snapshots, sample data and an emptied table do not.
struct RowsOrigin {
    bool scanned = false;
    std::optional<std::int64_t> site_id;  // the site current when that scan was launched

    bool operator==(const RowsOrigin&) const = default;
};

// The prior rows of a launch for `launch_site`: the table's rows keyed by MAC,
// else IP (rows with neither are left out; a later row with a key already
// seen takes the first one's place), or none when the rows were not scanned
// for that same site.
PriorDevices prior_devices_for_launch(const std::vector<DeviceRef>& rows, const RowsOrigin& origin,
                                      const std::optional<std::int64_t>& launch_site);

// Decides for each prior record, in order, whether this scan's `live` rows
// hold the same device: by MAC, or for a record without a MAC by IP, or by the
// IP of a live row without a MAC. Every absent one is changed in place to
// "offline" ("conflict" kept), no latency, no ports, and returned in order for
// the caller to append. Only records whose address lies inside
// `scanned_subnet` take part: the scan never asked the others, and they are
// left out unchanged. A subnet that does not parse limits nothing.
std::vector<DeviceRef> merge_last_seen(const PriorDevices& prior, const std::vector<DeviceRef>& live,
                                       const QString& scanned_subnet);

}  // namespace kestrovan::ui
