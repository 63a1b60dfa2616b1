/*
 * Runs two text helpers of the store over tables of inputs: one picks the last digits of a card
 * number, the other pads and cuts an expiry date.
 */
#include "Kv/Net/Cli/KcApiStore.h"

#include <gtest/gtest.h>

#include <string>

TEST(KcApiStore, CardTextsSentInClear) {
    struct Case {
        const char16_t* in;
        std::u16string lastDigits;
    } cards[] = {
        {u"4111111111111234", u"1234"},
        {u"4111 1111 1111 5678", u"5678"}, // separators are no digits
        {u"4111-1111-1111-9012", u"9012"},
        {u"123", u"123"},
        {u"", u""},
        {nullptr, u""},
    };
    for (const Case& c : cards) {
        // Room for four digits and the terminator; shorter, empty and null inputs yield fewer
        // digits.
        char16_t out[5];
        EXPECT_EQ(KcStoreCardLastDigits(c.in, out), c.lastDigits.size());
        EXPECT_EQ(std::u16string(out), c.lastDigits);
    }

    struct Expiry {
        const char16_t* in;
        std::u16string out;
    } expiries[] = {
        {u"5/27", u"05/27"},   {u"12/27", u"12/27"}, {u"5/2027", u"05/2027"},
        {u"1/2/2027", u"01/2/20"}, // cut to the field
        {u"/27", u"/27"},      {u"", u""},
    };
    for (const Expiry& e : expiries) {
        // Holds seven characters and the terminator: 1/2/2027 is padded to 01/2/2027 and then cut
        // to 01/2/20.
        char16_t out[8];
        KcStoreNormaliseExpiry(e.in, out);
        EXPECT_EQ(std::u16string(out), e.out);
    }
}
