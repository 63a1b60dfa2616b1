// Doll calls for tests without composite data: a doll makes no composite and keeps only
// the word and the slots it was given (GmDollTestGet reads them).
#pragma once

#include "Kv/Ui/Game/Controls/GmDoll.h"

inline const GmDollCalls* GmDollTestNoComposite() {
    static const GmDollCalls s_calls = {
        [](uint32_t, uint32_t, uint32_t, const Coord3f*, HModel* model,
           float*) -> HCompositePlayer {
            *model = nullptr;
            return nullptr;
        },
        [](HCompositePlayer, uint32_t, float*) { return false; },
        [](HCompositePlayer, uint32_t, uint32_t, uint32_t) {},
        [](HCompositePlayer, uint32_t, uint32_t, uint32_t, uint32_t) {},
        [](HCompositePlayer, const GuildCliTabard*, uint32_t) {},
        [](HCompositePlayer, uint32_t) {},
        [](HCompositePlayer) {},
        [](HComposite, HModel, const uint32_t*, const uint32_t*, uint32_t, uint32_t) {},
        [](HComposite) -> HComposite { return nullptr; },
        [](HComposite) {},
        [](HComposite) -> HModel { return nullptr; },
        [](uint32_t) { return true; },
        [](HModel, uint32_t, Coord3f*, float*) { return false; },
    };
    return &s_calls;
}
