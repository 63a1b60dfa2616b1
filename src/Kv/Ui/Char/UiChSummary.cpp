#include "Kv/Ui/Char/UiChSummary.h"

#include "Kv/Const/ConstMission.h"
#include "Kv/Mission/Cli/MsCliSummary.h"

#include "Base/Rtl/Err.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t UI_CH_SUMMARY_MISSION_KEEPS_PLACE = 0x400;

bool IUiChSummaryTakesPlace(const UiChSummaryFields& fields) {
    if (!fields.flag)
        return false;
    return fields.mission >= CONST_MISSIONS ||
           !(ConstMissionGetClientData(fields.mission)->word[MISSION_WORD_FLAGS] &
             UI_CH_SUMMARY_MISSION_KEEPS_PLACE);
}

} // namespace

UiChSummary::UiChSummary() : m_fields{0, 0, CONST_MISSIONS, 0, {}, 0, 0, {}}, m_words{} {}

uint32_t UiChSummary::Word(uint32_t index) const {
    ASSERT_MSG(index < MISSION_SUMMARY_WORDS, "index < MISSION_SUMMARY_WORDS");
    return m_words[index];
}

bool UiChSummary::GetEntry(uint32_t index, uint32_t* compositeId, uint32_t* color,
                           uint32_t* third) const {
    ASSERT_MSG(compositeId, "compositeId");
    ASSERT_MSG(color, "color");
    if (index >= m_equipment.Count())
        return false;
    *compositeId = m_equipment[index].compositeId;
    *color = m_equipment[index].color;
    if (third)
        *third = m_equipment[index].third;
    return true;
}

void UiChSummary::CopyFrom(const UiChSummary& other) {
    m_fields = other.m_fields;
    std::memcpy(m_words, other.m_words, sizeof(m_words));
    m_equipment.SetCount(0);
    m_equipment.Add(other.m_equipment.Ptr(), other.m_equipment.Count());
}

uint32_t UiChSummary::Set(const UiChSummaryFields& fields,
                          const TArray<UiChSummaryEntry>& equipment) {
    UiChSummaryFields next = fields;
    if (!IUiChSummaryTakesPlace(fields)) {
        next.mission = m_fields.mission;
        next.value = m_fields.value;
        std::memcpy(next.key, m_fields.key, sizeof(next.key));
    }
    const bool sameEquipment =
        equipment.Count() == m_equipment.Count() &&
        (!equipment.Count() || !std::memcmp(equipment.Ptr(), m_equipment.Ptr(),
                                            equipment.Count() * sizeof(UiChSummaryEntry)));
    if (sameEquipment && !std::memcmp(&next, &m_fields, sizeof(next)))
        return 0;
    m_fields = next;
    m_equipment.SetCount(0);
    m_equipment.Add(equipment.Ptr(), equipment.Count());
    return 1;
}

void UiChSummary::Encode(UiChSummaryRecord* out) const {
    uint32_t words[MISSION_SUMMARY_WORDS] = {};
    words[MISSION_SUMMARY_APPEARANCE0] = m_fields.appearance;
    std::memcpy(&words[MISSION_SUMMARY_APPEARANCE1], m_fields.key, sizeof(m_fields.key));
    words[MISSION_SUMMARY_HEADER_VALUE] = m_fields.mission;
    words[MISSION_SUMMARY_HEADER_WORD] = m_fields.value;
    words[MISSION_SUMMARY_FIELD0] = m_fields.professions[0];
    words[MISSION_SUMMARY_FIELD1] = m_fields.level;
    words[MISSION_SUMMARY_FIELD2] = m_fields.pvp;
    words[MISSION_SUMMARY_FIELD3] = m_fields.professions[1];
    words[MISSION_SUMMARY_FIELD4] = m_fields.flag;
    // The record holds the first five entries.
    const uint32_t count = std::min(m_equipment.Count(), MISSION_SUMMARY_ENTRIES_MAX);
    words[MISSION_SUMMARY_COUNT] = count;
    for (uint32_t i = 0; i < count; ++i) {
        words[MISSION_SUMMARY_ENTRY_ID + i] = m_equipment[i].compositeId;
        words[MISSION_SUMMARY_ENTRY_COLOR + i] = m_equipment[i].color;
        words[MISSION_SUMMARY_ENTRY_THIRD + i] = m_equipment[i].third;
    }
    TArray<uint8_t> record;
    MissionCliSummaryEncode(words, &record);
    ASSERT_MSG(record.Count() <= sizeof(out->data), "record.Count() <= sizeof(out->data)");
    out->bytes = record.Count();
    std::memcpy(out->data, record.Ptr(), record.Count());
}

bool UiChSummary::Decode(uint32_t bytes, const uint8_t* data, bool* upgraded) {
    uint32_t words[MISSION_SUMMARY_WORDS];
    const bool ok = MissionCliSummaryDecode(bytes, data, words, upgraded);
    m_fields = UiChSummary().m_fields;
    m_equipment.SetCount(0);
    std::memcpy(m_words, words, sizeof(m_words));
    if (!ok)
        return false;
    m_fields.appearance = words[MISSION_SUMMARY_APPEARANCE0];
    std::memcpy(m_fields.key, &words[MISSION_SUMMARY_APPEARANCE1], sizeof(m_fields.key));
    m_fields.mission = words[MISSION_SUMMARY_HEADER_VALUE];
    m_fields.value = words[MISSION_SUMMARY_HEADER_WORD];
    m_fields.professions[0] = words[MISSION_SUMMARY_FIELD0];
    m_fields.level = words[MISSION_SUMMARY_FIELD1];
    m_fields.pvp = words[MISSION_SUMMARY_FIELD2];
    m_fields.professions[1] = words[MISSION_SUMMARY_FIELD3];
    m_fields.flag = words[MISSION_SUMMARY_FIELD4];
    for (uint32_t i = 0; i < words[MISSION_SUMMARY_COUNT]; ++i)
        m_equipment.Add({words[MISSION_SUMMARY_ENTRY_ID + i],
                         words[MISSION_SUMMARY_ENTRY_COLOR + i],
                         words[MISSION_SUMMARY_ENTRY_THIRD + i]});
    return true;
}
