// Title and hero records.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_TITLES = 48;
constexpr uint32_t CONST_HEROES = 38;

struct ConstTitleData {
    uint32_t id;
    uint32_t name;
};

struct ConstHeroData {
    uint32_t id;
    uint32_t price;
    uint32_t value; // 157942 in every hero row
    uint32_t name;
    uint32_t text2;
    uint32_t text3;
};

// Assert "index < arrsize(s_titleClientData)" and "index < arrsize(s_heroClientData)".
const ConstTitleData* ConstTitleGetClientData(uint32_t title);
const ConstHeroData* ConstHeroGetClientData(uint32_t hero);
