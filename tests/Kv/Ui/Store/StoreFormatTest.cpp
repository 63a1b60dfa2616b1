/*
 * Checks the coded texts that the store builds for amounts and for price records. Each expectation
 * is encoded by the test from a text id and a literal number, then compared as a string with what
 * StoreCurrencyFormat or StorePriceFormat returns. The fixture starts the text system and gives
 * each test a property context of its own.
 */
#include "Kv/Ui/Store/StoreFormat.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies the coded text so two results can be compared by value; null becomes an empty string.
std::u16string StoreTestText(const char16_t* coded) {
    return coded ? std::u16string(coded, StrLen(coded)) : std::u16string();
}

// The coded text of an id with one literal parameter.
std::u16string StoreTestLiteral(uint32_t id, const char16_t* literal) {
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, literal),
                                TEXT_PARAM_END};
    return StoreTestText(TextEncodeIdParams(id, params));
}

class StoreFormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        TextStartup();
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        // The earlier context is put back before ours is destroyed, so the current context is
        // never a dead one.
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};

TEST_F(StoreFormatTest, CurrencyTextsAndDecimalSigns) {
    // Currency 2 writes a decimal comma, the others a point. Amounts are rounded to two decimals
    // without grouping: 1234.567 gives 1234,57 and 5.999 gives 6.00. Currencies 0 and 4 fall back
    // to text 33142, the one currency 1 uses.
    const struct {
        uint32_t currency;
        float amount;
        uint32_t id;
        const char16_t* number;
    } rows[] = {
        {2, 12.5f, 34889, u"12,50"}, {1, 12.5f, 33142, u"12.50"}, {3, 12.5f, 34891, u"12.50"},
        {0, 0.0f, 33142, u"0.00"},   {2, 1234.567f, 34889, u"1234,57"},
        {4, 8.99f, 33142, u"8.99"},  {3, 5.999f, 34891, u"6.00"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(StoreTestText(StoreCurrencyFormat(row.currency, row.amount)),
                  StoreTestLiteral(row.id, row.number))
            << row.currency << " " << row.amount;
}

TEST_F(StoreFormatTest, PriceRecords) {
    // Currency 0 shows currencies 2 and 3 joined by text 2, whatever price[0] holds.
    StorePriceRecord both = {{99.0f, 1.0f, 2.5f, 3.25f}, 0, 7.0f};
    std::u16string joined = StoreTestLiteral(34889, u"2,50");
    joined = StoreTestText(TextConcatId(joined.c_str(), 2));
    joined = StoreTestText(TextConcatCoded(joined.c_str(), StoreTestLiteral(34891, u"3.25").c_str()));
    EXPECT_EQ(StoreTestText(StorePriceFormat(&both)), joined);

    StorePriceRecord sale = {{0.0f, 4.99f, 0.0f, 0.0f}, 1, 0.0f};
    EXPECT_EQ(StoreTestText(StorePriceFormat(&sale)), StoreTestLiteral(33142, u"4.99"));

    // A regular price other than zero switches to text 78936, with the regular price as parameter
    // 10 and the current one as 11. With zero, as above, the price stands alone.
    sale.regular = 9.99f;
    const std::u16string regular = StoreTestLiteral(33142, u"9.99");
    const std::u16string price = StoreTestLiteral(33142, u"4.99");
    const TextParam params[] = {TextParamText(10, regular.c_str()), TextParamText(11, price.c_str()),
                                TEXT_PARAM_END};
    EXPECT_EQ(StoreTestText(StorePriceFormat(&sale)), StoreTestText(TextEncodeIdParams(78936, params)));

    // A currency past the four shows 0 rather than reading past the prices.
    StorePriceRecord odd = {{1.0f, 2.0f, 3.0f, 4.0f}, 7, 0.0f};
    EXPECT_EQ(StoreTestText(StorePriceFormat(&odd)), StoreTestLiteral(33142, u"0.00"));
    odd.currency = 3;
    EXPECT_EQ(StoreTestText(StorePriceFormat(&odd)), StoreTestLiteral(34891, u"4.00"));
}

} // namespace
