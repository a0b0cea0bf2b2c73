/*
 * Claims the platform's marker paths one at a time and keeps each handle in a heap list that is
 * never destroyed, so the markers stay held through static destruction.
 */
#include "kestrovan/app_mutex.h"

namespace kestrovan {

std::vector<std::intptr_t>& APP_MUTEX_HANDLES() {
    static auto* handles = new std::vector<std::intptr_t>;  // never released
    return *handles;
}

void _claim_app_mutex() noexcept {
    QStringList paths;
    try {
        paths = platform::app_mutex_paths();
    } catch (...) {
        return;
    }
    for (const QString& path : paths) {
        try {
            const std::intptr_t handle = platform::claim_app_marker(path);
            if (handle >= 0) APP_MUTEX_HANDLES().push_back(handle);
        } catch (...) {
        }
    }
}

}  // namespace kestrovan
