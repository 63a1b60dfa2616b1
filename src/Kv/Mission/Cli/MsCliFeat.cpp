/*
 * Collects feat entries that arrive one message at a time into lists keyed by feat id and
 * category, and tells the UI when a list is complete. A request is answered from a recently
 * completed list or else sent to the server. Entries of a new run replace the old ones: the first
 * entry after a completion empties the list. The lists live in the mission context, which owns
 * them and their entries.
 */
#include "Kv/Mission/Cli/MsCliFeat.h"

#include "Kv/Mission/Cli/MsCliContext.h"
#include "Kv/Mission/Cli/MsCliSlots.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"

#include <new>

namespace {

struct MsFeatEntryMsg {
    uint32_t id;
    uint32_t featId, value, category, index, value32;
    char16_t text[64];
    uint32_t nameCount;
    char16_t names[MS_FEAT_NAMES][20];
};
struct MsFeatCompleteMsg {
    uint32_t id;
    uint32_t featId, category;
};

// Feat id 3 with category 5 gives 0x30005. Keys stay distinct as long as both values fit in 16
// bits.
uint32_t IMsFeatKey(uint32_t featId, uint32_t category) {
    return featId << 16 | category;
}

MissionCliFeatList* IMsFeatFind(uint32_t featId, uint32_t category) {
    const uint32_t key = IMsFeatKey(featId, category);
    for (MissionCliFeatList* list : IMsCliGet()->feats)
        if (list->key == key)
            return list;
    return nullptr;
}

void IMsFeatEmpty(MissionCliFeatList* list) {
    for (MissionCliFeatEntry* entry : list->entries) {
        // Entries are stored by index, so a slot can be null when its index was not received.
        if (entry) {
            MemFree(entry->block);
            MemFree(entry);
        }
    }
    list->entries.Clear();
}

void IMsFeatAnnounce(uint32_t featId, uint32_t category) {
    const MissionCliFeatMsg msg = {featId, category};
    FrameBroadcast(UI_MSG_FEATS, &msg, nullptr);
}

} // namespace

void IMsCliFeatFree(MissionCliContext* context) {
    for (MissionCliFeatList* list : context->feats) {
        IMsFeatEmpty(list);
        // The list was built with placement new, so its entry array is released by this explicit
        // call before the memory goes.
        list->~MissionCliFeatList();
        MemFree(list);
    }
    context->feats.Clear();
}

// The entry stays owned by the list: a resent index, a new run or a reset frees it, so callers
// must not keep the pointer.
const MissionCliFeatEntry* MissionCliFeatGet(uint32_t featId, uint32_t category, uint32_t index) {
    const MissionCliFeatList* list = IMsFeatFind(featId, category);
    return list ? IMsCliSlotGet(list->entries, index) : nullptr;
}

void MissionCliFeatRequest(uint32_t featId, uint32_t category) {
    const MissionCliFeatList* list = IMsFeatFind(featId, category);
    // A list completed at 10000 ms answers a request at 69999 ms; at 70000 ms the request goes to
    // the server.
    if (list && list->completedMs && TimeGetMs() - list->completedMs < MS_FEAT_FRESH_MS) {
        IMsFeatAnnounce(featId, category);
        return;
    }
    const uintptr_t fields[] = {0x8c, featId, category};
    IMsCliNet().send(fields, 3);
}

uint32_t IMsCliOnFeatEntry(const void* msg, void*) {
    const auto& m = *static_cast<const MsFeatEntryMsg*>(msg);
    const uint32_t featId = m.featId, category = m.category;
    MissionCliFeatList* list = IMsFeatFind(featId, category);
    if (!list) {
        list = new (MemAlloc(sizeof(MissionCliFeatList))) MissionCliFeatList{};
        list->key = IMsFeatKey(featId, category);
        list->featId = featId;
        list->category = category;
        IMsCliGet()->feats.Add(list);
    } else if (list->complete) {
        IMsFeatEmpty(list);
        list->complete = false;
    }
    const uint32_t nameCount = m.nameCount < MS_FEAT_NAMES ? m.nameCount : MS_FEAT_NAMES;
    // Sizes one block for all strings with their terminators: text "ab" and one name "cde" need 3
    // + 4 = 7 characters, with the name starting at offset 3. The copies below must use the same
    // clamped nameCount.
    uint32_t chars = StrLen(m.text) + 1;
    for (uint32_t n = 0; n < nameCount; ++n)
        chars += StrLen(m.names[n]) + 1;
    auto* entry = static_cast<MissionCliFeatEntry*>(MemAlloc(sizeof(MissionCliFeatEntry)));
    *entry = {featId, m.value, category, m.index, m.value32, nullptr, nameCount, {}, nullptr};
    entry->block = static_cast<char16_t*>(MemAlloc(chars * sizeof(char16_t)));
    char16_t* at = entry->block;
    const auto place = [&at](const char16_t* source) {
        const uint32_t bytes = (StrLen(source) + 1) * sizeof(char16_t);
        MemCopy(at, source, bytes);
        const char16_t* placed = at;
        at += bytes / sizeof(char16_t);
        return placed;
    };
    entry->text = place(m.text);
    for (uint32_t n = 0; n < nameCount; ++n)
        entry->names[n] = place(m.names[n]);
    MissionCliFeatEntry*& slot = IMsCliSlotAt(list->entries, m.index);
    // A repeated index replaces the earlier entry, whose strings and struct are freed here.
    if (slot) {
        MemFree(slot->block);
        MemFree(slot);
    }
    slot = entry;
    return 1;
}

uint32_t IMsCliOnFeatComplete(const void* msg, void*) {
    const auto& m = *static_cast<const MsFeatCompleteMsg*>(msg);
    MissionCliFeatList* list = IMsFeatFind(m.featId, m.category);
    if (!list)
        return 1;
    // Still complete means that no entry came since the last completion, so the new answer is an
    // empty list and the old entries must go.
    if (list->complete)
        IMsFeatEmpty(list);
    list->complete = true;
    list->completedMs = TimeGetMs();
    IMsFeatAnnounce(m.featId, m.category);
    return 1;
}
