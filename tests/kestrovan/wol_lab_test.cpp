// The Wake-on-LAN broadcast where no route leads anywhere: the test process's
// own namespace, which holds only loopback.
#include <filesystem>

#include <gtest/gtest.h>

#include "kestrovan/wol.h"
#include "support/lab.h"

namespace kestrovan::test {
namespace {

std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST(WolLab, SendWithoutRouteRaisesSystemErrorAndClosesTheSocket) {
    if (!in_private_network_namespace()) GTEST_SKIP() << "needs root: runs in a namespace of its own";
    const std::size_t before = open_descriptors();
    try {
        send_magic_packet(QStringLiteral("AA:BB:CC:DD:EE:FF"));
        ADD_FAILURE() << "the broadcast was accepted without a route";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENETUNREACH) << e.what();
    }
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace kestrovan::test
