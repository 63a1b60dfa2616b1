// The character summary the account screens keep for the playing character: what the
// character list shows of it (appearance, level, professions, equipment) and where it
// was last. The Game frame keeps one from program start and sends it to the auth server
// when it changed, encoded as the version-6 summary record.
#pragma once

#include "Base/Rtl/Array.h"
#include "Kv/Mission/Cli/MsCliSummary.h"

#include <cstdint>

struct UiChSummaryEntry {
    uint32_t compositeId;
    uint32_t color;
    uint32_t third;
};

struct UiChSummaryFields {
    uint32_t pvp;
    uint32_t flag; // the place words count
    uint32_t mission;
    uint32_t value;
    uint8_t key[16];
    uint32_t appearance;
    uint32_t level;
    uint32_t professions[2];
};

struct UiChSummaryRecord {
    uint32_t bytes;
    uint8_t data[64];
};

class UiChSummary {
public:
    UiChSummary();
    // 0 when every field equals the stored one, else stores them and returns 1. The place
    // words (key, mission, value) are taken only with the flag set and a mission past the
    // table or one whose client record lacks flag 0x400.
    uint32_t Set(const UiChSummaryFields& fields, const TArray<UiChSummaryEntry>& equipment);
    // Appearance word 0 is the appearance, words 1..4 the key, the header value the mission,
    // the header word the value; the packed fields 0..4 are the first profession, the
    // level, the PvP flag, the second profession and the flag; the first five entries.
    void Encode(UiChSummaryRecord* out) const;
    // Takes a stored record as Encode lays it out; false (and the defaults of an empty
    // summary) when the record does not decode. `upgraded`: it came from version 3.
    bool Decode(uint32_t bytes, const uint8_t* data, bool* upgraded);
    const UiChSummaryFields& Fields() const { return m_fields; }
    // A decoded word (MISSION_SUMMARY_*) of the last Decode; 0 before one or after a failed one.
    uint32_t Word(uint32_t index) const;
    // Entry `index`: false past the last one.
    bool GetEntry(uint32_t index, uint32_t* compositeId, uint32_t* color, uint32_t* third) const;
    void CopyFrom(const UiChSummary& other);

private:
    UiChSummaryFields m_fields;
    TArray<UiChSummaryEntry> m_equipment;
    uint32_t m_words[MISSION_SUMMARY_WORDS];
};
