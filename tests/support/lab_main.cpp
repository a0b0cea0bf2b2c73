// main() of the lab test binary: as root, the process first moves into a
// private network namespace, so every test process is the scanner host of its
// own isolated network and nothing it sends reaches the machine's network.
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "support/lab.h"

int main(int argc, char** argv) {
    if (geteuid() == 0) {
        std::string why;
        if (!kestrovan::test::enter_private_network_namespace(&why)) {
            std::fprintf(stderr, "cannot enter a private network namespace: %s\n", why.c_str());
            return 1;
        }
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
