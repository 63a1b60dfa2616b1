// Account-feature and promotion texts.
#pragma once

#include <cstdint>

constexpr uint32_t ACCOUNT_FEATURES = 132;
constexpr uint32_t ACCOUNT_PROMOTIONS = 10;

struct ConstPromotion {
    uint32_t name;
    uint32_t image;
    uint32_t message;
};

// The texts a promotion is shown with, its kind code applied.
struct ConstPromotionTexts {
    uint32_t format;
    uint32_t format2;
    uint32_t format3;
    uint32_t message;
    uint32_t name;
    uint32_t kindImage; // 0: none
};

// Asserts "accountFeature < ACCOUNT_FEATURES".
uint32_t ConstAccountGetFeatureName(uint32_t feature);
// Assert "promotion < ACCOUNT_PROMOTIONS".
const ConstPromotion* ConstAccountGetPromotion(uint32_t promotion);
void ConstAccountGetPromotionTexts(uint32_t promotion, uint32_t kind, ConstPromotionTexts* out);
