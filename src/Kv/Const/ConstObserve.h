// Observer category and game-type names, tournament ticket names and formats.
#pragma once

#include "Kv/Mission/MissionTournament.h"

#include <cstdint>

uint32_t ConstObserveGetCategoryName(uint32_t category);
// The empty text for any type without a name.
uint32_t ConstObserveGetTypeName(uint32_t type);
uint32_t ConstTournamentGetTicketName(uint32_t ticketType);
const char16_t* ConstTournamentGetFormatText(const TournamentEntry& entry);
