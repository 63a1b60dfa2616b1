/*
 * Maps observer categories, game types and ticket types to text ids, and a tournament entry to a
 * finished coded string. Out-of-range categories and tickets assert, while unknown game types and
 * formats fall back to a default text.
 */
#include "Kv/Const/ConstObserve.h"

#include "Kv/Const/ConstText.h"

#include "Engine/Text/Text.h"

#include "Base/Rtl/Err.h"

namespace {

const uint32_t s_categoryName[10] = {2663, 2664, 2665, 2666, 2667, 2668, 2669, 65454, 69103, 69104};
const uint32_t s_observeTypeName[24] = {2684, 2685, 2686,  2687,  2688,  2689,  2690,  2691,
                                        2692, 2693, 2694,  2695,  2696,  34457, 59961, 59960,
                                        59959, 59958, 59957, 59966, 59965, 59964, 59963, 59962};
const uint32_t s_observeTypeName100[3] = {2697, 2698, 31743};
const uint32_t s_tournamentFormat[5] = {73504, 73499, 73500, 73501, 73497};
constexpr uint32_t CONST_TOURNAMENT_FORMAT_OTHER = 73496;
constexpr uint32_t CONST_TOURNAMENT_TICKETS = 32;

} // namespace

uint32_t ConstObserveGetCategoryName(uint32_t category) {
    ASSERT_MSG(category < 10, "category < arrsize(s_categoryName)");
    return s_categoryName[category];
}

// Type numbers start at 1, with a second run from 100: type 14 reads index 13 and gives 34457,
// type 102 gives 31743, and type 0 or 25 gives the empty text.
uint32_t ConstObserveGetTypeName(uint32_t type) {
    if (type >= 1 && type <= 24)
        return s_observeTypeName[type - 1];
    if (type >= 100 && type <= 102)
        return s_observeTypeName100[type - 100];
    return CONST_TEXT_EMPTY;
}

uint32_t ConstTournamentGetTicketName(uint32_t ticketType) {
    ASSERT_MSG(ticketType < CONST_TOURNAMENT_TICKETS, "ticketType < arrsize(s_ticketName)");
    if (ticketType == 0)
        return 59135;
    if (ticketType == 1)
        return 75506;
    // Ticket types 2 to 31 have consecutive texts, 81892 to 81921.
    return 81892 + ticketType - 2;
}

const char16_t* ConstTournamentGetFormatText(const TournamentEntry& entry) {
    uint32_t id = entry.kind < 5 ? s_tournamentFormat[entry.kind] : CONST_TOURNAMENT_FORMAT_OTHER;
    const TextParam params[] = {TextParamNumber(1, entry.count1), TextParamNumber(2, entry.count2),
                                TEXT_PARAM_END};
    return TextEncodeIdParams(id, params);
}
