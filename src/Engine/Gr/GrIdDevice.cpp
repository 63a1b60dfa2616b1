// Which ids each device's back end holds resources for, so that releases, rectangle
// updates and preloads reach only those devices. Game thread only.
#include "Engine/Gr/GrId.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"

#include <cstring>

namespace {

struct GrIdDeviceRec {
    TArray<uint32_t> bits[DDI_IDS]; // bit id % 32 of word id / 32: the back end holds it
    TArray<uint32_t> preload;       // texture ids to create ahead of use; keeps its length
    uint32_t marked = 0;            // ids newly marked since the last submit
};

// Never destroyed: id objects released during static destruction still look here.
TArray<GrIdDeviceRec*>& s_grIdDevices = *new TArray<GrIdDeviceRec*>;
bool s_grIdKindCreated[DDI_IDS];

GrIdDeviceRec* IGrIdDeviceFind(uint32_t deviceId) {
    return deviceId < s_grIdDevices.Count() ? s_grIdDevices[deviceId] : nullptr;
}

GrIdDeviceRec* IGrIdDeviceGrow(uint32_t deviceId) {
    ASSERT_MSG(deviceId != DDI_INVALID_ID, "deviceId != DDI_INVALID_ID");
    uint32_t old = s_grIdDevices.Count();
    if (deviceId >= old) {
        s_grIdDevices.SetCount(deviceId + 1);
        for (uint32_t index = old; index <= deviceId; ++index)
            s_grIdDevices[index] = nullptr;
    }
    GrIdDeviceRec*& rec = s_grIdDevices[deviceId];
    if (!rec)
        rec = new GrIdDeviceRec;
    return rec;
}

// Sets a bit, growing the words zero-filled; answers whether it was clear.
bool IGrIdBitSet(TArray<uint32_t>& words, uint32_t bit) {
    uint32_t word = bit >> 5;
    uint32_t old = words.Count();
    if (word >= old) {
        words.SetCount(word + 1);
        memset(words.Ptr() + old, 0, size_t(word + 1 - old) * 4);
    }
    uint32_t mask = 1u << (bit & 31);
    bool wasClear = !(words[word] & mask);
    words[word] |= mask;
    return wasClear;
}

bool IGrIdBitTest(const TArray<uint32_t>& words, uint32_t bit) {
    uint32_t word = bit >> 5;
    return word < words.Count() && (words[word] >> (bit & 31) & 1);
}

} // namespace

void DdiIdSetBit(uint32_t deviceId, uint32_t kind, uint32_t id) {
    ASSERT_MSG(kind < DDI_IDS, "type < DDI_IDS");
    IGrIdBitSet(IGrIdDeviceGrow(deviceId)->bits[kind], id);
    s_grIdKindCreated[kind] = true;
}

void GrIdRelease(uint32_t kind, uint32_t id) {
    ASSERT_MSG(kind < DDI_IDS, "type < DDI_IDS");
    if (!s_grIdKindCreated[kind])
        return;
    for (uint32_t deviceId = s_grIdDevices.Count(); deviceId-- > 1;) {
        GrIdDeviceRec* rec = s_grIdDevices[deviceId];
        if (!rec || !IGrIdBitTest(rec->bits[kind], id))
            continue;
        rec->bits[kind].ClearBit(id);
        auto* packet = static_cast<DdiRelease*>(
            IGrDeviceAllocCommandById(deviceId, 0, uint32_t(sizeof(DdiRelease))));
        packet->hdr.type = DDI_RELEASE;
        packet->kind = kind;
        packet->id = id;
    }
}

void GrIdNotifyTextureUpdate(uint32_t textureId, const uint32_t rect[4]) {
    if (!s_grIdKindCreated[DDI_ID_TEXTURE])
        return;
    for (uint32_t deviceId = s_grIdDevices.Count(); deviceId-- > 1;) {
        GrIdDeviceRec* rec = s_grIdDevices[deviceId];
        if (!rec || !IGrIdBitTest(rec->bits[DDI_ID_TEXTURE], textureId))
            continue;
        auto* packet = static_cast<DdiUpdateTex*>(
            IGrDeviceAllocCommandById(deviceId, 1, uint32_t(sizeof(DdiUpdateTex))));
        packet->hdr.type = DDI_UPDATE_TEX;
        packet->textureId = textureId;
        packet->left = rect[0];
        packet->top = rect[1];
        packet->right = rect[2];
        packet->bottom = rect[3];
    }
}

uint32_t GrIdPreloadTextures(uint32_t deviceId, uint32_t count, const uint32_t ids[],
                             uint32_t mask, float depth) {
    ASSERT(depth >= 0);
    GrIdDeviceRec* rec = IGrIdDeviceGrow(deviceId);
    for (uint32_t index = 0; index < count; ++index) {
        if (ids[index] == DDI_INVALID_ID)
            continue;
        // A short list is filtered by the mask; 32 or more ids are all taken.
        if (count < 32 && !(mask >> index & 1))
            continue;
        if (IGrIdBitSet(rec->preload, ids[index]))
            ++rec->marked;
    }
    return rec->marked;
}

void GrIdFlushPreload(uint32_t deviceId) {
    GrIdDeviceRec* rec = IGrIdDeviceFind(deviceId);
    // The words stay after a clear; with nothing marked since, they are all zero and
    // the back end would only be called for nothing.
    if (!rec || !rec->preload.Count() || !rec->marked)
        return;
    uint32_t words = rec->preload.Count();
    uint32_t bytes = DdiPreloadTexturesSize(words);
    auto* packet = static_cast<DdiPreloadTextures*>(IGrDeviceAllocCommandById(deviceId, 1, bytes));
    packet->hdr.type = DDI_PRELOAD_TEXTURES;
    packet->wordCount = words;
    uint32_t* out = DdiPreloadTexturesWords(packet);
    memcpy(out, rec->preload.Ptr(), size_t(words) * 4);
    // 64-bit packets are padded to 8 bytes.
    memset(out + words, 0, bytes - uint32_t(sizeof(DdiPreloadTextures)) - words * 4);
}

void GrIdClearPreload(uint32_t deviceId) {
    GrIdDeviceRec* rec = IGrIdDeviceFind(deviceId);
    if (!rec)
        return;
    if (rec->preload.Count())
        memset(rec->preload.Ptr(), 0, size_t(rec->preload.Count()) * 4);
    rec->marked = 0;
}

void GrIdDeviceDestroy(uint32_t deviceId) {
    GrIdDeviceRec* rec = IGrIdDeviceFind(deviceId);
    if (!rec)
        return;
    for (TArray<uint32_t>& bits : rec->bits)
        bits.Clear();
    rec->preload.Clear();
    rec->marked = 0;
}
