#include "Kv/Param/Param.h"

#include <gtest/gtest.h>

#include <string>

TEST(Param, IdsKeepTheirOwnKindsAndStartUnset) {
    ParamReset();
    EXPECT_FALSE(ParamGetFlag(PARAM_FLAG_FQDN));
    EXPECT_EQ(ParamGetValue(PARAM_VALUE_PORTAL_PORT), 0u);
    char16_t text[PARAM_STRING_CHARS] = u"x";
    ParamGetString(PARAM_STRING_PORTAL, text, PARAM_STRING_CHARS);
    EXPECT_EQ(text[0], u'\0');

    ParamSetFlag(PARAM_FLAG_NOFQDN, true);
    ParamSetValue(PARAM_VALUE_PORTAL_PORT, 4242);
    ParamSetString(PARAM_STRING_PORTAL, u"portal.example:443");
    EXPECT_TRUE(ParamGetFlag(PARAM_FLAG_NOFQDN));
    EXPECT_FALSE(ParamGetFlag(PARAM_FLAG_FQDN));
    EXPECT_FALSE(ParamGetFlag(PARAM_FLAG_GLES));
    EXPECT_EQ(ParamGetValue(PARAM_VALUE_PORTAL_PORT), 4242u);
    EXPECT_EQ(ParamGetValue(PARAM_FLAG_NOFQDN), 0u);
    ParamGetString(PARAM_STRING_PORTAL, text, PARAM_STRING_CHARS);
    EXPECT_EQ(std::u16string(text), u"portal.example:443");

    ParamReset();
    EXPECT_FALSE(ParamGetFlag(PARAM_FLAG_NOFQDN));
    EXPECT_EQ(ParamGetValue(PARAM_VALUE_PORTAL_PORT), 0u);
}

TEST(Param, TextsAreCutToTheirCapacityAndToTheReader) {
    ParamReset();
    std::u16string longText(400, u'a');
    ParamSetString(PARAM_STRING_PORTAL, longText.c_str());
    char16_t text[PARAM_STRING_CHARS + 10];
    ParamGetString(PARAM_STRING_PORTAL, text, PARAM_STRING_CHARS + 10);
    EXPECT_EQ(std::u16string(text), std::u16string(PARAM_STRING_CHARS - 1, u'a'));
    char16_t small[5];
    ParamGetString(PARAM_STRING_PORTAL, small, 5);
    EXPECT_EQ(std::u16string(small), u"aaaa");
    ParamSetString(PARAM_STRING_PORTAL, nullptr);
    ParamGetString(PARAM_STRING_PORTAL, text, PARAM_STRING_CHARS);
    EXPECT_EQ(text[0], u'\0');
    ParamReset();
}
