// The developer sample set: thirteen devices of one small site network, to look
// at the device table and the status strip without scanning.
#pragma once

#include <vector>

#include "kestrovan/models.h"

namespace kestrovan::ui {

// A new list of new records on every call (no MACs; statuses final, conflicts
// included; every record enriched).
std::vector<DeviceEntry> villa_devices();

// True exactly when KESTROVAN_DEV is "1"; read on every call. The same switch
// turns on the developer scan trace.
bool dev_mode();

}  // namespace kestrovan::ui
