#include "kestrovan/scan/enrichment/name_pool.h"

namespace kestrovan::scan {

NamePool& NAME_EXECUTOR() {
    // Never destroyed: its threads may outlive main(); the application ends
    // them with shutdown_name_executor().
    static NamePool* pool = new NamePool(NAME_RESOLVE_WORKERS, NAME_THREAD_PREFIX);
    return *pool;
}

void shutdown_name_executor() { NAME_EXECUTOR().shutdown(); }

}  // namespace kestrovan::scan
