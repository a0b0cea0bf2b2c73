/*
 * Gives the discovery tier as a constant; no privilege or library check feeds into the choice.
 */
#include "kestrovan/scan/privileges.h"

#include "kestrovan/log.h"

namespace kestrovan::scan {
namespace {
const log::Logger logger("kestrovan.scan.privileges");
}  // namespace

ScanMode scan_mode() {
    logger.info("scan_mode=sendarp: Windows per-IP SendARP (no admin/Npcap needed)");
    return mode::SENDARP;
}

}  // namespace kestrovan::scan
