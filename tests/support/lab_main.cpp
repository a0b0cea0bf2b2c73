// main() of the lab test binary: as root, the process first moves into a
// private network namespace, so every test process is the scanner host of its
// own isolated network and nothing it sends reaches the machine's network.
#include <gtest/gtest.h>

#include "support/lab.h"

int main(int argc, char** argv) {
    if (!kestrovan::test::enter_private_network_namespace_as_root()) return 1;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
