/*
 * Owns the single GmContext and passes reset and destroy on to the contexts of the other game
 * windows, which it does not create; create must come before get and reset, as both assert that
 * the object exists.
 */
#include "Kv/Ui/Game/GmContext.h"

#include "Kv/Ui/Game/AutoTourn/AtnContext.h"
#include "Kv/Ui/Game/GmHelpGuide.h"
#include "Kv/Ui/Game/Guild/GuildContext.h"
#include "Kv/Ui/Game/Observe/ObContext.h"
#include "Kv/Ui/Game/Person/PersonContext.h"

#include "Base/Rtl/Err.h"

namespace {
GmContext* s_context;
} // namespace

GmContext::GmContext()
    : heroCommanders(GM_CONTEXT_HERO_GROW),
      partyBattleName{TArray<char16_t>(GM_CONTEXT_NAME_GROW), TArray<char16_t>(GM_CONTEXT_NAME_GROW)} {
    heroCommanders.SetAlloc(GM_CONTEXT_HERO_SLOTS, 0);
    GmContextClear(this);
}

void GmContextClear(GmContext* context) {
    for (uint32_t& word : context->deckBuilderState)
        word = 0;
    context->heroCommanders.SetCount(0);
    for (uint32_t& slot : context->heroCommanderSlot)
        slot = 0;
    context->mapWindowZoom = GM_CONTEXT_MAP_ZOOM;
    context->partyBattleType = GM_CONTEXT_PARTY_BATTLE_TYPE;
    // An empty name still holds one element, the terminator, so its count is 1 after a clear and
    // its data can be read as a string.
    for (TArray<char16_t>& name : context->partyBattleName) {
        name.SetCount(0);
        name.Add(u'\0');
    }
    context->partySearchTab = 0;
}

void GmContextCreate() {
    ASSERT_MSG(!s_context, "!s_context");
    s_context = new GmContext();
}

void GmContextReset() {
    AtnContextReset();
    GuildContextReset();
    HelpGuideContextReset();
    ObContextReset();
    PersonContextReset();
    ASSERT_MSG(s_context, "s_context");
    GmContextClear(s_context);
}

void GmContextDestroy() {
    AtnContextDestroy();
    GuildContextDestroy();
    HelpGuideContextDestroy();
    ObContextDestroy();
    PersonContextDestroy();
    // This check covers only the own object; HelpGuideContextDestroy above asserts that its
    // context still exists.
    if (!s_context)
        return;
    s_context->partyBattleName[1].Clear();
    s_context->partyBattleName[0].Clear();
    s_context->heroCommanders.Clear();
    delete s_context;
    // Back to null, so that GmContextCreate passes its assert again.
    s_context = nullptr;
}

GmContext* GmContextGet() {
    ASSERT_MSG(s_context, "s_context");
    return s_context;
}
