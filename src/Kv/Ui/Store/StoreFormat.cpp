/*
 * Turns an amount into a coded text by printing it with two decimals and putting the number into
 * the text of its currency. StorePriceFormat builds on StoreCurrencyFormat, calling it once for a
 * plain price and twice for a joined or reduced one.
 */
#include "Kv/Ui/Store/StoreFormat.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"

const char16_t* StoreCurrencyFormat(uint32_t currency, float amount) {
    char16_t number[128];
    StrPrintf(number, 128, u"%.2f", double(amount));
    uint32_t id = STORE_TEXT_CURRENCY;
    if (currency == 2) {
        id = STORE_TEXT_CURRENCY_2;
        // Currency 2 is written with a decimal comma: 9.99 is printed as "9.99" and becomes
        // "9,99".
        for (char16_t* c = number; *c; ++c)
            if (*c == u'.')
                *c = u',';
    } else if (currency == 3) {
        id = STORE_TEXT_CURRENCY_3;
    }
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, number),
                                TEXT_PARAM_END};
    return TextEncodeIdParams(id, params);
}

const char16_t* StorePriceFormat(const StorePriceRecord* record) {
    // Currency 0 shows the amounts of currencies 2 and 3 joined in one text.
    if (record->currency == 0) {
        const char16_t* first = StoreCurrencyFormat(2, record->price[2]);
        const char16_t* joined = TextConcatId(first, STORE_TEXT_PRICE_AND);
        return TextConcatCoded(joined, StoreCurrencyFormat(3, record->price[3]));
    }
    float amount = 0.0f;
    if (record->currency < NET_SHOP_CURS)
        amount = record->price[record->currency];
    else
        LogMsg(LOG_ERROR, "Store: price in unknown currency %u shown as 0", record->currency);
    const char16_t* price = StoreCurrencyFormat(record->currency, amount);
    // Written as a negated comparison so that zero, negative and NaN values all count as no
    // regular price.
    if (!(record->regular > 0.0f))
        return price;
    const char16_t* regular = StoreCurrencyFormat(record->currency, record->regular);
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, regular),
                                TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST + 1, price),
                                TEXT_PARAM_END};
    return TextEncodeIdParams(STORE_TEXT_PRICE_REGULAR, params);
}
