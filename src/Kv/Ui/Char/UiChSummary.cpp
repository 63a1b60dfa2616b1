#include "Kv/Ui/Char/UiChSummary.h"

#include "Kv/Const/ConstMission.h"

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

UiChSummary::UiChSummary() : m_fields{0, 0, CONST_MISSIONS, 0, {}, 0, 0, {}} {}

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
    out->bytes = 0;
}
