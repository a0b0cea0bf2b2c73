// Keeps the readers' warnings off standard error while fuzzing.
#pragma once

#include "kestrovan/log.h"

namespace kestrovan::fuzz {

inline void silence_logs() {
    static const int id = log::add_sink([](const log::Record&) {}, log::Level::Error);
    (void)id;
}

}  // namespace kestrovan::fuzz
