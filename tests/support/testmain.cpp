#include <gtest/gtest.h>

#include <cstring>

#include "support/testhome.h"

namespace
{
    bool IsDeathTestChild(int argc, char** argv)
    {
        for (int i = 1; i < argc; ++i)
            if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) return true;
        return false;
    }
}

int main(int argc, char** argv)
{
    // Static, so that it is removed on every normal way out, std::exit included.
    static Orvane::TestHome home(IsDeathTestChild(argc, argv));
    // Death tests fork; the threadsafe style re-executes the binary so the child
    // starts clean even when the parent has started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
