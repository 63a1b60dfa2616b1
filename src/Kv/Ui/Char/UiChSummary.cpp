/*
 * Moves a character's summary between plain fields and its stored blob, and decides when a new
 * state differs enough to be kept. Decode and Encode both pass through one flat array of words
 * that the mission codec reads and writes, so the two must use the same word for the same field.
 * Update compares the new values in the form they would be stored in, and writes nothing when they
 * match. Init sets the defaults that a new object starts from and that a refused blob falls back
 * to.
 */
#include "Kv/Ui/Char/UiChSummary.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Mission/Cli/MsCliSummary.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"

#include <cstring>

namespace {

// Whether a mission may become the stored place.
bool IUiChSummaryTakesPlace(uint32_t mission) {
    // The range test comes first, so the flag lookup sees only ids below CONST_MISSIONS. An id at
    // or above that count is accepted as a place.
    return mission >= CONST_MISSIONS ||
           !(ConstMissionGetClientData(mission)->word[MISSION_WORD_FLAGS] &
             CHAR_SUMMARY_MISSION_NO_PLACE);
}

// The chapter as stored: PvP characters have no chapter 1.
uint32_t IUiChSummaryStoredChapter(uint32_t isPvp, uint32_t chapter) {
    // For a PvP character chapter 1 becomes 0 and chapter 3 stays 3; for others the chapter passes
    // through unchanged.
    return isPvp && chapter == 1 ? 0 : chapter;
}

} // namespace

// The copy constructor is built on this operator and the plain fields have no initializers, so a
// new field must be copied here too or it stays uninitialized in copies.
CCharSummary& CCharSummary::operator=(const CCharSummary& other) {
    // Without this test a self-assignment would empty m_items below before copying from it.
    if (this == &other)
        return *this;
    m_appearance = other.m_appearance;
    m_chapter = other.m_chapter;
    std::memcpy(m_guildHallKey, other.m_guildHallKey, sizeof(m_guildHallKey));
    // Add appends, so the old items have to go first.
    m_items.SetCount(0);
    m_items.Add(other.m_items.Ptr(), other.m_items.Count());
    m_level = other.m_level;
    m_mission = other.m_mission;
    m_locationCode = other.m_locationCode;
    m_pvp = other.m_pvp;
    m_secondaryProfession = other.m_secondaryProfession;
    m_visibility = other.m_visibility;
    return *this;
}

void CCharSummary::Init() {
    m_appearance = 0;
    m_chapter = CHAR_SUMMARY_CHAPTER_DEFAULT;
    std::memset(m_guildHallKey, 0, sizeof(m_guildHallKey));
    m_items.SetCount(0);
    m_level = 0;
    m_mission = 0;
    m_locationCode = CHAR_SUMMARY_LOCATION_DEFAULT;
    m_pvp = 0;
    m_secondaryProfession = 0;
    m_visibility = 0;
}

// Three outcomes: the short form sets just the looks and the place, a blob the codec refuses
// resets the object, and a full blob replaces every field.
uint32_t CCharSummary::Decode(uint32_t dataBytes, const void* data, uint32_t* converted) {
    ASSERT_MSG(converted, "converted");
    *converted = 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // The blob comes from the server; the client API caps it, but a record from anywhere
    // else is checked before a byte is read.
    if (dataBytes > CHAR_SUMMARY_DATA_MAX || (dataBytes && !bytes)) {
        LogMsg(LOG_ERROR, "CCharSummary::Decode: blob of %u bytes refused", dataBytes);
        // A refused blob is not rejected here: with length 0 it goes on to the codec as an empty
        // one with a null pointer, and none of its bytes are read.
        dataBytes = 0;
    }
    // Of the eight bytes the first four are the appearance; a single zero byte stands for
    // appearance 0. Chapter, level, items, secondary profession and both flags keep what the
    // object held before.
    if (dataBytes == CHAR_SUMMARY_SHORT_BYTES || (dataBytes == 1 && !bytes[0])) {
        uint32_t appearance = 0;
        if (dataBytes == CHAR_SUMMARY_SHORT_BYTES)
            std::memcpy(&appearance, bytes, sizeof(appearance));
        m_appearance = appearance;
        m_mission = 0;
        m_locationCode = CHAR_SUMMARY_LOCATION_DEFAULT;
        std::memset(m_guildHallKey, 0, sizeof(m_guildHallKey));
        return 1;
    }
    uint32_t words[MISSION_SUMMARY_WORDS];
    bool upgraded = false;
    if (!MissionCliSummaryDecode(dataBytes, dataBytes ? bytes : nullptr, words, &upgraded)) {
        // Init zeroes these two as well, so they are saved around it.
        const uint32_t pvp = m_pvp, visibility = m_visibility;
        Init();
        m_pvp = pvp;
        m_visibility = visibility;
        return 0;
    }
    *converted = upgraded ? 1 : 0;
    m_appearance = words[MISSION_SUMMARY_APPEARANCE0];
    // The key fills four consecutive words starting at APPEARANCE1; Encode writes them back the
    // same way.
    std::memcpy(m_guildHallKey, &words[MISSION_SUMMARY_APPEARANCE1], sizeof(m_guildHallKey));
    m_mission = words[MISSION_SUMMARY_HEADER_VALUE];
    m_locationCode = words[MISSION_SUMMARY_HEADER_WORD];
    m_chapter = words[MISSION_SUMMARY_FIELD0];
    m_level = words[MISSION_SUMMARY_FIELD1];
    m_pvp = words[MISSION_SUMMARY_FIELD2];
    m_secondaryProfession = words[MISSION_SUMMARY_FIELD3];
    m_visibility = words[MISSION_SUMMARY_FIELD4];
    // The codec refuses more than five.
    const uint32_t count = words[MISSION_SUMMARY_COUNT];
    m_items.SetCount(count);
    for (uint32_t i = 0; i < count; ++i)
        m_items[i] = {words[MISSION_SUMMARY_ENTRY_ID + i], words[MISSION_SUMMARY_ENTRY_COLOR + i],
                      words[MISSION_SUMMARY_ENTRY_THIRD + i]};
    return 1;
}

void CCharSummary::Encode(TArray<uint8_t>* out) const {
    ASSERT_MSG(out, "out");
    // The limit bounds i in the three runs of entry words filled below.
    ASSERT_MSG(m_items.Count() <= CHAR_SUMMARY_ITEMS_MAX, "itemCount <= 5");
    // Zeroed so that the entry words of absent items go to the codec as 0.
    uint32_t words[MISSION_SUMMARY_WORDS] = {};
    words[MISSION_SUMMARY_APPEARANCE0] = m_appearance;
    std::memcpy(&words[MISSION_SUMMARY_APPEARANCE1], m_guildHallKey, sizeof(m_guildHallKey));
    words[MISSION_SUMMARY_HEADER_VALUE] = m_mission;
    words[MISSION_SUMMARY_HEADER_WORD] = m_locationCode;
    words[MISSION_SUMMARY_FIELD0] = m_chapter;
    words[MISSION_SUMMARY_FIELD1] = m_level;
    words[MISSION_SUMMARY_FIELD2] = m_pvp;
    words[MISSION_SUMMARY_FIELD3] = m_secondaryProfession;
    words[MISSION_SUMMARY_FIELD4] = m_visibility;
    words[MISSION_SUMMARY_COUNT] = m_items.Count();
    for (uint32_t i = 0; i < m_items.Count(); ++i) {
        words[MISSION_SUMMARY_ENTRY_ID + i] = m_items[i].compositeId;
        words[MISSION_SUMMARY_ENTRY_COLOR + i] = m_items[i].color;
        words[MISSION_SUMMARY_ENTRY_THIRD + i] = m_items[i].third;
    }
    MissionCliSummaryEncode(words, out);
}

uint32_t CCharSummary::Update(uint32_t isPvp, uint32_t updateLocation, uint32_t mission,
                              uint32_t locationCode, const uint32_t guildHallKey[4],
                              uint32_t appearance, uint32_t chapter, uint32_t itemCount,
                              const uint32_t* compositeIds, const uint32_t* colors,
                              const uint32_t* thirds, uint32_t secondaryProfession,
                              uint32_t level, uint32_t visibility) {
    ASSERT_MSG(itemCount <= CHAR_SUMMARY_ITEMS_MAX, "itemCount <= 5");
    ASSERT_MSG(!itemCount || (compositeIds && colors && thirds), "compositeIds && colors && thirds");
    const uint32_t zeroKey[4] = {};
    // A null key is compared and stored as four zero words.
    const uint32_t* key = guildHallKey ? guildHallKey : zeroKey;
    const uint32_t storedChapter = IUiChSummaryStoredChapter(isPvp, chapter);
    // The place counts only where it would be stored, and the chapter as it would be
    // stored: otherwise the same character would be sent again on every call.
    const bool takesPlace = updateLocation && IUiChSummaryTakesPlace(mission);
    if (m_pvp == isPvp && m_appearance == appearance && m_level == level &&
        m_chapter == storedChapter && m_secondaryProfession == secondaryProfession &&
        m_visibility == visibility) {
        // When the place would not be stored, a different one is no change: entering a mission
        // flagged CHAR_SUMMARY_MISSION_NO_PLACE with all else equal returns 0.
        const bool samePlace = !takesPlace ||
                               (m_mission == mission && m_locationCode == locationCode &&
                                !std::memcmp(m_guildHallKey, key, sizeof(m_guildHallKey)));
        // Equal counts are required before the loop indexes both sides. With no items the loop
        // never touches the three arrays, which may then be null. Order matters: the same items in
        // another order are a change.
        bool sameItems = samePlace && m_items.Count() == itemCount;
        for (uint32_t i = 0; sameItems && i < itemCount; ++i)
            sameItems = m_items[i].compositeId == compositeIds[i] &&
                        m_items[i].color == colors[i] && m_items[i].third == thirds[i];
        if (sameItems)
            return 0;
    }
    // Key, mission and location code are written together, so the key stays the one given with
    // that mission. Otherwise the earlier place is kept.
    if (takesPlace) {
        std::memcpy(m_guildHallKey, key, sizeof(m_guildHallKey));
        m_mission = mission;
        m_locationCode = locationCode;
    }
    m_appearance = appearance;
    m_level = level;
    m_secondaryProfession = secondaryProfession;
    m_chapter = storedChapter;
    m_pvp = isPvp;
    m_visibility = visibility;
    m_items.SetCount(itemCount);
    for (uint32_t i = 0; i < itemCount; ++i)
        m_items[i] = {compositeIds[i], colors[i], thirds[i]};
    return 1;
}

bool CCharSummary::GetItem(uint32_t n, uint32_t* compositeId, uint32_t* color,
                           uint32_t* third) const {
    ASSERT_MSG(compositeId, "compositeId");
    ASSERT_MSG(color, "color");
    // The outputs are written on failure too, so a caller that ignores the result reads zeroes.
    if (n >= m_items.Count()) {
        *compositeId = *color = 0;
        if (third)
            *third = 0;
        return false;
    }
    *compositeId = m_items[n].compositeId;
    *color = m_items[n].color;
    if (third)
        *third = m_items[n].third;
    return true;
}

// The primary profession has no field of its own; it follows whatever appearance was last stored.
uint32_t CCharSummary::GetProfession() const {
    return CharCliAppearanceDecode(CHAR_APPEARANCE_PROFESSION, m_appearance);
}

bool CCharSummary::HasGuildHallKey() const {
    return m_guildHallKey[0] || m_guildHallKey[1] || m_guildHallKey[2] || m_guildHallKey[3];
}
