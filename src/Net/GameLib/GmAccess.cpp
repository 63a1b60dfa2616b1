/*
 * Copies both sets out as they come, then, if A holds bit 62, adds bits, which for kinds 10 and 12
 * go to A alone.
 */
#include "Net/GameLib/GmAccess.h"

void GmAccessFlagsWiden(uint64_t accessA, uint64_t accessB, uint32_t accountKind, uint64_t* wideA,
                        uint64_t* wideB) {
    *wideA = accessA;
    *wideB = accessB;
    if (!(accessA & GM_ACCESS_ALL_BIT))
        return;
    // Kinds 10 and 12 get the smaller grant.
    if (accountKind == 10 || accountKind == 12) {
        *wideA |= 0x2D;
    } else {
        *wideA |= 0x3F;
        *wideB |= 0x20000 | (uint64_t(1) << 32);
    }
}
