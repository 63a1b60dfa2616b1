// The cape's doll in the match tests: the composites are the composite module's, so the
// doll makes placeholders and records the colours it was given.
#pragma once

#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Ui/Game/Controls/GmDoll.h"

#include "Engine/Model/Model.h"

#include <utility>
#include <vector>

namespace gm_match {

struct GmMatchCape {
    std::vector<std::pair<uint32_t, uint32_t>> tabards; // {first tabard word, team colour}
    std::vector<uint32_t> teams;
};
inline GmMatchCape g_gmCape;

inline HModel GmMatchCapeModel() {
    const Coord3f at = {0, 0, 0};
    return ModelCreate(u"\\missing\\cape", &at);
}

inline const GmDollCalls s_gmMatchDollCalls = {
    [](uint32_t, uint32_t, uint32_t, const Coord3f*, HModel* model, float* scale) {
        *model = GmMatchCapeModel();
        *scale = 1;
        return reinterpret_cast<HCompositePlayer>(uintptr_t(0x1000));
    },
    [](HCompositePlayer, uint32_t, float*) { return true; },
    [](HCompositePlayer, uint32_t, uint32_t, uint32_t) {},
    [](HCompositePlayer, uint32_t, uint32_t, uint32_t, uint32_t) {},
    [](HCompositePlayer, const GuildCliTabard* tabard, uint32_t team) {
        g_gmCape.tabards.push_back({tabard ? tabard->word[0] : 0, team});
    },
    [](HCompositePlayer, uint32_t team) { g_gmCape.teams.push_back(team); },
    [](HCompositePlayer) {},
    [](HComposite, HModel, const uint32_t*, const uint32_t*, uint32_t, uint32_t) {},
    [](HComposite composite) { return composite; },
    [](HComposite) {},
    [](HComposite) { return GmMatchCapeModel(); },
    [](uint32_t) { return true; },
    [](HModel, uint32_t, Coord3f*, float*) { return false; },
};

} // namespace gm_match
