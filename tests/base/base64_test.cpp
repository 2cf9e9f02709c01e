// Base64 both ways, and the strictness of the decoder: a signature has one
// spelling only.

#include "base/base64.h"

#include <gtest/gtest.h>

namespace orlato {
namespace {

TEST(Base64, EncodesWithPaddingAndDecodesBack) {
    struct Case {
        std::string_view bytes;
        std::string_view text;
    };
    const Case cases[] = {
        {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string_view("\xff\xfe\x00", 3), "//4A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base64_encode(c.bytes), c.text);
        EXPECT_EQ(base64_decode(c.text), std::string(c.bytes)) << c.text;
    }
}

TEST(Base64, DecodesOnlyTheCanonicalSpelling) {
    const char* refused[] = {
        "Zg",        // padding missing
        "Zg=",       // padding short
        "Zg===",     // padding long
        "Zh==",      // unused bits set
        "Zm9=",      // unused bits set with one "="
        "Zg==Zg==",  // padding before the end
        "Z===",      // three "="
        "Zm 9v",     // white space
        "Zm9v\n",    // a line break
        "-_8A",      // the URL-safe alphabet
        "Zm=v",      // "=" inside a group
        "====",
    };
    for (const char* text : refused) EXPECT_EQ(base64_decode(text), std::nullopt) << text;
}

}  // namespace
}  // namespace orlato
