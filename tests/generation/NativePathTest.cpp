#include "generation/NativePath.h"

#include <gtest/gtest.h>

namespace {

using namespace kestrelbay::NativePath;

// Whatever bytes a file name holds, they come back unchanged; valid UTF-8 reads as itself.
TEST(NativePath, EveryNameGoesBackToTheSystemUnchanged) {
    std::string everyByte;
    for (int byte = 1; byte < 256; ++byte)
        everyByte += static_cast<char>(byte);
    for (const std::string& name :
         {everyByte, std::string("caf\xE9.png"), std::string("\xED\xA0\x80"),
          std::string("Z\xC3\xBCrich/\xF0\x9F\x98\x80.png"), std::string("\xFF\xFE")})
        EXPECT_EQ(toNative(fromNative(name)), name);
    EXPECT_EQ(fromNative("Z\xC3\xBCrich.png"), QStringLiteral("Zürich.png"));
    EXPECT_EQ(readable(fromNative("caf\xE9\n.png")), QStringLiteral("café_.png"));
}

} // namespace
