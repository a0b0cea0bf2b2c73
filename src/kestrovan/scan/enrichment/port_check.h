// Quick TCP port check: a plain connect to every port at once on the scan task
// loop, each with its own deadline; nothing is sent and every connection is
// closed at once.
#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "kestrovan/scan/loop.h"

namespace kestrovan::scan {

// The ports of `ports` (the quick-check catalogue when none) that accepted a
// connection within `timeout` seconds, in input order, repeats kept. Never
// fails; a stop of the awaiting task cancels every pending probe.
Task<std::vector<int>> tcp_port_check(QString ip, std::optional<std::vector<int>> ports = std::nullopt,
                                      double timeout = 0.5);

}  // namespace kestrovan::scan
