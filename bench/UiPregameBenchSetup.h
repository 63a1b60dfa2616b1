// Shared by the pregame benchmarks: a file client that takes every request and has
// nothing to wait for, and the characters the scene lists.
#pragma once

#include "Engine/Frame/FrameObject.h"
#include "Kv/Composite/Data/CpsData.h"
#include "Kv/Download/DnTrack.h"
#include "Kv/Mission/Cli/MsCliSummary.h"
#include "Kv/Ui/Char/UiChSelect.h"
#include "Kv/Ui/Char/UiChSelector.h"
#include "Kv/Ui/Char/UiChModel.h"
#include "Kv/Ui/UiPregame.h"

#include "cpsdata/CpsDataGen.h"

#include <cstring>
#include <string>

inline const DnFileCliProcs s_uiBenchIdleFileCli = {
    [] { return 0u; },
    [](uint32_t* programFileId) {
        *programFileId = 0;
        return 2u;
    },
    [](FileCliProgress*) { return 2u; },
    [](const uint32_t*, uint32_t, uint32_t) { return 1u; },
    [](uint32_t) {},
    [](uint32_t) { return 2u; },
    [](uint32_t) {},
    [] { return 0u; },
    [] {},
};

// The composite data a shown character is dressed from (the archive's, as the offline
// servers seed it).
inline bool UiBenchLoadComposites() {
    const std::vector<uint8_t> bytes = cpsgen::Write(cpsgen::Default());
    return CompositeDataParse(bytes.data(), uint32_t(bytes.size()));
}

// A character of chapter 1 with a model of its own, added to the pregame's list.
inline void UiBenchAddCharacter(FrameId pregame, const char16_t* name) {
    uint32_t words[MISSION_SUMMARY_WORDS] = {};
    words[MISSION_SUMMARY_FIELD0] = 1;
    TArray<uint8_t> bytes;
    MissionCliSummaryEncode(words, &bytes);
    NetCharacterSummary record = {};
    std::memcpy(record.name, name, std::char_traits<char16_t>::length(name) * 2);
    record.summaryBytes = bytes.Count();
    std::memcpy(record.summary, bytes.Ptr(), bytes.Count());
    CCharModel* model = CCharModel::Create();
    model->AddRef();
    const UiChSelectorAdd add = {&record, model};
    FrameNotifyParent(FrameGetChild(pregame, UI_PREGAME_CHILD_CHAR_SELECT),
                      UI_CH_SELECT_NOTIFY_CARD, &add, nullptr);
    model->Release();
}
