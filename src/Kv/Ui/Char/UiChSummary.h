// A character's summary: what the pregame screens show of a character without a game
// server (looks and worn items, chapter, level, professions, PvP kind, last place), kept
// with each character by the auth server as a small blob of at most 64 bytes. Decoded
// and encoded through the mission client's summary codec; the Game frame keeps one for
// the playing character and sends it when it changed. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t CHAR_SUMMARY_CHAPTER_DEFAULT = 1;
constexpr uint32_t CHAR_SUMMARY_LOCATION_DEFAULT = 0x6E657762;
// The blob's room in a character record.
constexpr uint32_t CHAR_SUMMARY_DATA_MAX = 64;
constexpr uint32_t CHAR_SUMMARY_ITEMS_MAX = 5;
// The short form: only the appearance word.
constexpr uint32_t CHAR_SUMMARY_SHORT_BYTES = 8;
// A mission whose client record has this flag never becomes the stored place.
constexpr uint32_t CHAR_SUMMARY_MISSION_NO_PLACE = 0x400;

struct CharSummaryItem {
    uint32_t compositeId; // 16 bits stored
    uint32_t color;       // 16 bits stored
    uint32_t third;       // 8 bits stored
};

class CCharSummary {
public:
    CCharSummary() { Init(); }
    CCharSummary(const CCharSummary& other) { *this = other; }
    CCharSummary& operator=(const CCharSummary& other);

    void Init();
    // 1 when usable, 0 when not (every field back to its default but the PvP and
    // visibility flags). converted: 0 first, then whether the codec upgraded an older
    // record (the screens do not trust such a summary).
    uint32_t Decode(uint32_t dataBytes, const void* data, uint32_t* converted);
    // Appends the version-6 blob.
    void Encode(TArray<uint8_t>* out) const;
    // 1 when anything changed and was stored, 0 when the summary already held these
    // values. The place (key, mission, location code) is taken only with updateLocation
    // and a mission whose client record lets it be one; a PvP character of chapter 1 is
    // stored in chapter 0.
    uint32_t Update(uint32_t isPvp, uint32_t updateLocation, uint32_t mission,
                    uint32_t locationCode, const uint32_t guildHallKey[4], uint32_t appearance,
                    uint32_t chapter, uint32_t itemCount, const uint32_t* compositeIds,
                    const uint32_t* colors, const uint32_t* thirds, uint32_t secondaryProfession,
                    uint32_t level, uint32_t visibility);

    // False with zeroes past the last item; asserts "compositeId" and "color".
    bool GetItem(uint32_t n, uint32_t* compositeId, uint32_t* color, uint32_t* third) const;
    uint32_t GetItemCount() const { return m_items.Count(); }
    // The appearance's profession field (the primary profession).
    uint32_t GetProfession() const;
    bool HasGuildHallKey() const;

    uint32_t GetAppearance() const { return m_appearance; }
    uint32_t GetChapter() const { return m_chapter; }
    const uint32_t* GetGuildHallKey() const { return m_guildHallKey; }
    uint32_t GetLevel() const { return m_level; }
    uint32_t GetMission() const { return m_mission; }
    uint32_t GetLocationCode() const { return m_locationCode; }
    uint32_t IsPvp() const { return m_pvp; }
    uint32_t GetSecondaryProfession() const { return m_secondaryProfession; }
    uint32_t GetVisibility() const { return m_visibility; }

private:
    uint32_t m_appearance;
    uint32_t m_chapter;
    uint32_t m_guildHallKey[4];
    TArray<CharSummaryItem> m_items{21};
    uint32_t m_level;
    uint32_t m_mission;
    uint32_t m_locationCode;
    uint32_t m_pvp;
    uint32_t m_secondaryProfession;
    uint32_t m_visibility;
};
