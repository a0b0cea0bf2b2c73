#include "support/ui/wait.h"

#include <memory>

#include <QThreadPool>
#include <QTimer>
#include <QtTest/QTest>

namespace kestrovan::test {

bool wait_for_queued_events(int passes, int limit_ms) {
    for (int i = 0; i < passes; ++i) {
        // A zero timer is a queued call: it runs after everything posted before it.
        auto passed = std::make_shared<bool>(false);
        QTimer::singleShot(0, [passed] { *passed = true; });
        if (!QTest::qWaitFor([&] { return *passed; }, limit_ms)) return false;
    }
    return true;
}

bool wait_for_background_work(int passes, int limit_ms) {
    // waitForDone(0) only looks: the pool's tasks may need this thread meanwhile.
    if (!QTest::qWaitFor([] { return QThreadPool::globalInstance()->waitForDone(0); }, limit_ms)) return false;
    return wait_for_queued_events(passes, limit_ms);
}

}  // namespace kestrovan::test
