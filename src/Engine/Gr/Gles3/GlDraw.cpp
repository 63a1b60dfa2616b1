/*
 * Turns the packets of a draw batch into a linked array of draws, then runs along it and keeps the
 * context's selection in step, asking for a texture list only where the shader or texture packet
 * differs from the current selection. GlDrawBatch drives both steps through one static array, so a
 * batch must finish before another starts. Items and selection hold pointers into the batch, which
 * therefore has to stay in memory for the whole call.
 */
#include "Base/Rtl/Err.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/Gles3/GlDdi.h"

namespace {

// One draw record of a batch with the sub-packets in force before it.
struct GlDrawItem {
    const DdiDraw* record;
    const DdiSetTextures* textures;
    const DdiSetShader* shader;
    int32_t next; // -1 after the last
};
static_assert(sizeof(GlDrawItem) == 4 * sizeof(void*));

// Reused by every batch; only GlDrawBatch touches it.
TArray<GlDrawItem> s_glDrawItems{256};

const GrDdiPacket* GlDrawNext(const GrDdiPacket* packet) {
    return reinterpret_cast<const GrDdiPacket*>(reinterpret_cast<const uint8_t*>(packet) + packet->size);
}

// The batch's items in packet order; answers their count.
uint32_t GlDrawBuildItems(const DdiDrawBatch* batch) {
    s_glDrawItems.Shrink(0);
    const auto* base = reinterpret_cast<const uint8_t*>(batch);
    const auto* curr = reinterpret_cast<const GrDdiPacket*>(base + sizeof(DdiDrawBatch));
    const auto* term = reinterpret_cast<const GrDdiPacket*>(base + batch->length);
    const DdiSetShader* shader = nullptr;
    const DdiSetTextures* textures = nullptr;
    while (curr < term) {
        // The header must fit before its size can be read, and a size of at least one header makes
        // the walk advance; a size of 0 would loop for ever.
        ASSERT_MSG(uint32_t(reinterpret_cast<const uint8_t*>(term) - reinterpret_cast<const uint8_t*>(curr)) >=
                           sizeof(GrDdiPacket) &&
                       curr->size >= sizeof(GrDdiPacket) && GlDrawNext(curr) <= term,
                   "curr->size <= term - curr");
        switch (curr->type) {
        case DDI_SET_SHADER:
            shader = reinterpret_cast<const DdiSetShader*>(curr);
            ASSERT_MSG(GlDrawNext(curr) != term, "curr != term");
            break;
        case DDI_SET_TEXTURES:
            textures = reinterpret_cast<const DdiSetTextures*>(curr);
            ASSERT_MSG(GlDrawNext(curr) != term, "curr != term");
            break;
        case DDI_DRAW_DYNASET:
        case DDI_DRAW_GEOSET: {
            // With two items stored, the last gets next = 2, which is the index the new item is
            // about to take.
            if (s_glDrawItems.Count())
                s_glDrawItems.Top()->next = int32_t(s_glDrawItems.Count());
            s_glDrawItems.Add(GlDrawItem{reinterpret_cast<const DdiDraw*>(curr), textures, shader, -1});
            break;
        }
        default:
            break;
        }
        curr = GlDrawNext(curr);
    }
    return s_glDrawItems.Count();
}

} // namespace

void GlDrawResetSelection(GlContext* context) {
    static const GlDrawSelection s_glDrawTemplate = {nullptr, nullptr, nullptr};
    context->selected = s_glDrawTemplate;
}

uint32_t GlDrawBatch(GlContext* context, const DdiDrawBatch* batch) {
    ASSERT_MSG(context->devContext, "context->devContext");
    if (!GlDrawBuildItems(batch))
        return DDI_RESULT_OK;
    const GrDdiCallbacks& callbacks = GlDdiGetCallbacks();
    GlDrawSelection* selected = &context->selected;
    uint32_t draws = 0, reads = 0;
    for (int32_t index = 0; index != -1; index = s_glDrawItems[uint32_t(index)].next) {
        const GlDrawItem& item = s_glDrawItems[uint32_t(index)];
        selected->item = item.record;
        ASSERT_MSG(selected->item, "selected->item");
        bool changed = false;
        // Packet addresses are compared, not ids, so a repeated packet for the same shader counts
        // as a change.
        if (item.shader != selected->shader) {
            selected->shader = item.shader;
            ASSERT_MSG(selected->shader, "selected->shader");
            changed = true;
        }
        // A new shader forces the list to be read again even under the same texture packet: shader
        // A, textures T, draw, draw, shader B, draw gives 3 draws and 2 reads.
        if (changed || item.textures != selected->textures) {
            selected->textures = item.textures;
            // A draw with no texture packet before it in its batch has no list to read.
            if (item.textures) {
                uint32_t count = 0;
                const uint32_t* ids = nullptr;
                callbacks.DdiTextureListGet(item.textures->listId, &count, &ids);
                ++reads;
            }
        }
        ++draws;
    }
    // These point into this batch; once cleared, they cannot match a packet of a later batch that
    // lies at the same address.
    selected->textures = nullptr;
    selected->shader = nullptr;
    if (callbacks.GrPerfAddCounter) {
        callbacks.GrPerfAddCounter(GR_COUNTER_DRAW_CALLS, draws);
        callbacks.GrPerfAddCounter(GR_COUNTER_MATERIALS, reads);
        callbacks.GrPerfAddCounter(GR_COUNTER_MATERIAL_PASSES, reads);
    }
    return DDI_RESULT_OK;
}
