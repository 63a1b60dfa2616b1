// The store's promotion page (child "Promo", shown in the promotion state): pictures and
// twelve lines of text, two of which name prices in the shop's currency; clicking the
// headline returns to the start page (notification 6).
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr int32_t STORE_PROMO_CHILD_HEADLINE = 5;
constexpr int32_t STORE_PROMO_TEXTS_FIRST = 5;
constexpr int32_t STORE_PROMO_TEXTS_LAST = 16;
constexpr uint32_t STORE_PROMO_NOTIFY_HOME = 6;
// The text id of text child code (5..16) for the cart's currency (0..3).
uint32_t StorePromoTextId(int32_t code, uint32_t currency);

int StorePromoProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The arrow art behind two of the promotion's texts, mirrored.
int StorePromoArrowProc(const FrameMsgHdr* hdr, const void* param, void* result);
