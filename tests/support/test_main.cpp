#include "tests/support/test_env.h"

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    // Death tests fork; "threadsafe" re-executes the binary so the child sees
    // a clean process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test_support::install_temp_home_listener();
    return RUN_ALL_TESTS();
}
