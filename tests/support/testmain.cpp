#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/testhome.h"

namespace
{
    bool IsDeathTestChild(int argc, char** argv)
    {
        for (int i = 1; i < argc; ++i)
            if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) return true;
        return false;
    }

    // scripts/test runs one virtual display per parallel slot and ctest hands
    // each display test one of them as "id:<display number>,slots:1".
    void UseAssignedDisplay()
    {
        const char* assigned = std::getenv("CTEST_RESOURCE_GROUP_0_DISPLAYS");
        if (assigned == nullptr || std::strncmp(assigned, "id:", 3) != 0) return;
        std::string id(assigned + 3);
        id = id.substr(0, id.find(','));
        setenv("DISPLAY", (":" + id).c_str(), 1);
    }
}

int main(int argc, char** argv)
{
    // Static, so that it is removed on every normal way out, std::exit included.
    static Orvane::TestHome home(IsDeathTestChild(argc, argv));
    UseAssignedDisplay();
    // Tests make no sound on the machine's device and pass without one.
    setenv("ALSOFT_DRIVERS", "null", 0);
    // Death tests fork; the threadsafe style re-executes the binary so the child
    // starts clean even when the parent has started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
