/*
 * Maps account features and promotions to fixed text and image ids. A feature goes through a
 * switch, with the empty text for those it does not list. A promotion starts from its table row,
 * whose message and name a kind code may then replace.
 */
#include "Kv/Const/ConstAccount.h"

#include "Kv/Const/ConstText.h"

#include "Base/Rtl/Err.h"

namespace {

const ConstPromotion s_constPromotions[ACCOUNT_PROMOTIONS] = {
    {91, 164429, 73491},    {92, 164431, 73491},    {51763, 205456, 73491}, {91, 164429, 73491},
    {91, 164429, 73491},    {92, 164431, 73491},    {51763, 205456, 73491}, {57877, 326477, 73491},
    {82798, 257830, 73491}, {82798, 257830, 73491},
};

} // namespace

uint32_t ConstAccountGetFeatureName(uint32_t feature) {
    ASSERT_MSG(feature < ACCOUNT_FEATURES, "accountFeature < ACCOUNT_FEATURES");
    switch (feature) {
    case 1: return 2073;
    case 2: case 44: return 2074;
    case 3: case 45: return 2075;
    case 4: return 2077;
    case 5: return 2076;
    case 36: return 78987;
    default: return CONST_TEXT_EMPTY;
    }
}

const ConstPromotion* ConstAccountGetPromotion(uint32_t promotion) {
    ASSERT_MSG(promotion < ACCOUNT_PROMOTIONS, "promotion < ACCOUNT_PROMOTIONS");
    return &s_constPromotions[promotion];
}

// Promotion 0 with kind 81 gives format 82405, message 88083, name 91 and kindImage 359267: the
// name still comes from the row. Kind 79 replaces both name and message. The row's own image is
// not passed on; ConstAccountGetPromotion gives it.
void ConstAccountGetPromotionTexts(uint32_t promotion, uint32_t kind, ConstPromotionTexts* out) {
    const ConstPromotion* p = ConstAccountGetPromotion(promotion);
    out->format = kind == 78 ? 82404 : (kind >= 79 && kind <= 97) ? 82405 : 81955;
    out->format2 = kind == 78 ? 82799 : 81953;
    out->format3 = kind == 78 ? 82800 : 81954;
    switch (kind) {
    case 79: out->message = 82766; break;
    case 81: out->message = 88083; break;
    case 82: out->message = 88082; break;
    default: out->message = p->message; break;
    }
    out->name = kind == 79 ? 82764 : p->name;
    switch (kind) {
    case 79: out->kindImage = 345011; break;
    case 80: out->kindImage = 344388; break;
    case 81: out->kindImage = 359267; break;
    case 82: out->kindImage = 359265; break;
    default: out->kindImage = 0; break;
    }
}
