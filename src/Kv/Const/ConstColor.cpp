/*
 * Looks up team colours, names and shifts, and turns a guild colour into a shift or a single byte.
 * The team getters pass their id through one shared index helper and read parallel tables, which
 * must keep the same order. A guild colour pairs a table row with a brightness step, and its
 * packed form is unpacked first and then takes the same path.
 */
#include "Kv/Const/ConstColor.h"

#include "Base/Rtl/Err.h"

namespace {

// Entry 0 is what id 0 yields past its assertion.
const uint32_t s_constTeamArgb[COLOR_COUNT_TEAM + 1] = {
    0, 0xFF0000FF, 0xFFFF0000, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFF00FF00, 0xFF606060,
};
const uint32_t s_constTeamArgbLight[COLOR_COUNT_TEAM + 1] = {
    0xFF606060, 0xFF99CCFF, 0xFFFF9999, 0xFFFFFF99, 0xFF99FFFF, 0xFFFF99FF, 0xFF99FF99, 0xFFCCCCCC,
};
const uint32_t s_constTeamNames[COLOR_COUNT_TEAM + 1] = {
    2173, 2174, 2175, 2176, 2177, 2178, 2179, 2180,
};
const ConstColorShift s_constTeamShifts[COLOR_COUNT_TEAM + 1] = {
    {0, 0, 0, 0, 0},          {0, 1, 3.89f, 0.59f, 1},     {0, 1, 0, 1.01f, 1},
    {0, 1, 1.05f, 1.18f, 1.08f}, {0, 1, 3.0f, 0.73f, 1},   {0, 1, 4.68f, 0.66f, 1.09f},
    {0, 1, 1.89f, 0.73f, 1},  {0, 1, 0, 0, 1},
};

struct ConstGuildColorRow {
    float hue, saturation, lightness;
    float minimum, maximum; // brightness range
};
const ConstGuildColorRow s_constGuildColors[COLOR_COUNT_GUILD] = {
    {0.0f, 1.0f, 1.0f, -0.4f, 0.4f},    {0.6f, 1.0f, 1.0f, -0.1f, 0.3f},
    {0.73f, 0.8f, 0.7f, -0.15f, 0.3f},  {0.96f, 1.0f, 0.5f, -0.1f, 0.7f},
    {1.41f, 1.0f, 0.2f, -1.0f, 0.1f},   {1.8f, 0.6f, 1.0f, -0.1f, 0.3f},
    {0.9f, 1.0f, 1.0f, 0.1f, 0.5f},     {2.78f, 0.8f, 0.8f, -0.1f, 0.35f},
    {4.16f, 1.0f, 1.0f, -0.3f, 0.3f},   {3.84f, 0.9f, 0.8f, -0.5f, 0.0f},
    {3.42f, 1.0f, 1.0f, -0.1f, 0.6f},   {5.32f, 0.8f, 0.4f, -0.3f, 0.3f},
    {4.83f, 0.8f, 0.69f, -0.1f, 0.5f},  {5.55f, 1.0f, 0.15f, -0.4f, 0.7f},
    {5.9f, 0.8f, 0.6f, -0.05f, 0.5f},   {0.0f, 0.0f, 1.0f, -0.2f, 0.6f},
};

uint32_t ConstColorTeamIndex(uint32_t id) {
    ASSERT_MSG(id, "colorId");
    // Only the top needs clamping, because the tables hold COLOR_COUNT_TEAM + 1 entries and index
    // 0 is therefore readable too.
    return id > COLOR_COUNT_TEAM ? COLOR_COUNT_TEAM : id;
}

} // namespace

void ConstColorGetTeamArgb(uint32_t* out, uint32_t id) {
    *out = s_constTeamArgb[ConstColorTeamIndex(id)];
}

void ConstColorGetTeamArgbLight(uint32_t* out, uint32_t id) {
    *out = s_constTeamArgbLight[ConstColorTeamIndex(id)];
}

uint32_t ConstColorGetTeamName(uint32_t id) {
    return s_constTeamNames[ConstColorTeamIndex(id)];
}

const ConstColorShift* ConstColorGetTeamShift(uint32_t id) {
    return &s_constTeamShifts[ConstColorTeamIndex(id)];
}

// The colour id takes the high four bits and the brightness the low four, so id 5 with brightness
// 9 packs to 0x59. A brightness of 16 or more would spill into the id bits.
uint8_t ConstColorGuildPack(const ConstColorGuild& color) {
    ASSERT_MSG(color.colorId < COLOR_COUNT_GUILD, "colorGuild.colorId < COLOR_COUNT_GUILD");
    ASSERT_MSG(color.brightness < COLOR_COUNT_GUILD_BRIGHTNESS,
               "colorGuild.brightness < COLOR_COUNT_GUILD_BRIGHTNESS");
    return uint8_t(color.colorId << 4 | color.brightness);
}

ConstColorGuild ConstColorGuildUnpack(uint32_t packed) {
    // The limit keeps the shifted id below 16, so an accepted value always names a row of the
    // guild table.
    ASSERT_MSG(packed < 256, "packed < 256");
    return {packed >> 4, packed & 0xF};
}

void ConstColorGuildGetShift(const ConstColorGuild& color, ConstColorShift* out) {
    ASSERT_MSG(color.brightness < COLOR_COUNT_GUILD_BRIGHTNESS,
               "color.brightness < COLOR_COUNT_GUILD_BRIGHTNESS");
    ASSERT_MSG(color.colorId < COLOR_COUNT_GUILD, "color.colorId < COLOR_COUNT_GUILD");
    ASSERT_MSG(out, "result");
    const ConstGuildColorRow& row = s_constGuildColors[color.colorId];
    // Dividing by 15 rather than 16 lets brightness 15 reach the row's maximum. Colour 9 runs from
    // -0.5 to 0, so brightness 3 gives a step of 0.2 and a first shift value of -0.4.
    float step = float(color.brightness) / float(COLOR_COUNT_GUILD_BRIGHTNESS - 1);
    *out = {row.minimum + step * (row.maximum - row.minimum), 1.0f, row.hue, row.saturation,
            row.lightness};
}

void ConstColorGuildGetShiftPacked(uint32_t packed, ConstColorShift* out) {
    ASSERT_MSG(packed < 256, "packed < 256");
    ConstColorGuildGetShift(ConstColorGuildUnpack(packed), out);
}
