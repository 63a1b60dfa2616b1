// The mission client's tournament entry record: what the constant tables read of it.
#pragma once

#include <cstdint>

struct TournamentEntry {
    uint32_t kind;
    uint32_t count1;
    uint32_t count2;
};
