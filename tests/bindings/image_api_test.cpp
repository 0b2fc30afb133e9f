/*
 * Checks what scripts see of an image: a new iVec2 from GetSize on each call, and refused calls
 * once the image is released.
 */
#include <string>
#include <vector>

#include "luafixture.h"
#include "window/image.h"

using namespace Orvane;

using ImageApiTest = LuaFixture;

TEST_F(ImageApiTest, GetSizeGivesAFreshSizeEachCall)
{
    // Three bytes for each of 5 x 2 pixels, 30 in all.
    const std::vector<unsigned char> pixels(3 * 5 * 2, 9);
    Image* image = Image::Create(5, 2, pixels.data(), 3);
    ASSERT_NE(image, nullptr);
    // As GUI:LoadImage and Widget:GetImage hand images over.
    ScriptLifetime::PushUserType(L, image, "Image");
    lua_setglobal(L, "image");
    EXPECT_EQ(EvalChunk("local a = image:GetSize() a.x = 99 local b = image:GetSize() "
                        "return tolua.type(image), tolua.type(b), b.x, b.y, a ~= b"),
        "Image,iVec2,5,2,true");
    EXPECT_NE(Run("image.GetSize()").find("'Image' expected"), std::string::npos);
    // The global stays in Lua after this, but its value no longer reaches an object.
    image->Release();
    EXPECT_EQ(Run("image:GetSize()"), "t:1: invalid 'self' in function 'GetSize'");
}
