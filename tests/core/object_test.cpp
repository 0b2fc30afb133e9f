#include <gtest/gtest.h>

#include "core/object.h"

using namespace Orvane;

TEST(Object, NewObjectDefaults)
{
    Object* o = new Object();
    EXPECT_EQ(o->GetRefCount(), 1);
    EXPECT_EQ(o->GetClass(), 0);
    EXPECT_EQ(o->GetClassName(), "Object");
    EXPECT_EQ(o->Debug(), "{}");
    EXPECT_EQ(o->Release(), 0);
}
