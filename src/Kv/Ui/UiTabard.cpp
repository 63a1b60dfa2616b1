/*
 * Draws a guild cape inside a frame and shares the painted material among views whose capes are
 * equal. A view turns its parameter and frame style into a key and trades it in s_tabards for the
 * id of a counted record. Painting asks for the record's material, which is built on demand and
 * cached there. Every UiTabardRegister must be matched by one UiTabardRelease; the last release
 * closes the material and frees the record.
 */
#include "Kv/Ui/UiTabard.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/IdMgr.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/MemHash.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Kv/Composite/CpsApi.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t TABARD_MATERIAL_FLAGS = 0x3E0;
// Serves both as the layer given to FrameContentAddMaterial and as the bit tested in the paint
// message, 1 << 5 = 0x20, so both uses must keep the same number.
constexpr uint32_t TABARD_CONTENT_LAYER = 5;

// Lives for the whole run; records are freed when their last view lets go.
struct UiTabardRegistry {
    THash<UiTabardRecord, CUiTabardKey> m_hash{
        LinkOffset<UiTabardRecord>(&UiTabardRecord::m_link), 8};
    TIdMgr<UiTabardRecord> m_idMgr;
};
UiTabardRegistry s_tabards;

// The cape at full or half size, painted, with the second layer for two-layer keys:
// a two-stage pass where the device takes it, else two texture layers.
HGrMaterial IUiTabardBuildMaterial(const UiTabardKey& key) {
    const uint32_t resolution = (key.flags & UI_TABARD_KEY_FULL_SIZE) ? 0 : 1;
    HGrTexture textures[2] = {CompositeCreateCapeTexture(resolution), nullptr};
    CompositeRenderCape(textures[0], resolution,
                        (key.flags & UI_TABARD_KEY_NO_DESIGN) ? nullptr : &key.design, key.color);
    GrTextureUnpack(textures[0], 1);

    const int32_t texTransform[2] = {0, 0};
    const uint32_t layerWords[2] = {0x800, 0x800};
    HGrMaterial material = nullptr;
    uint32_t layers = 1;
    if (key.flags & UI_TABARD_KEY_TWO_LAYER) {
        layers = 2;
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(UI_TABARD_LAYER_FILE, path);
        textures[1] = GrTextureCreateFromFile(path, UI_TABARD_LAYER_TEXTURE_FLAGS);
        const uint32_t bufferOp = 7, stageCount = 2;
        const uint32_t stageValues[2] = {3, 3};
        const uint32_t ops[2] = {0, 13};
        material = GrMaterialCreatePasses(1, &bufferOp, &stageCount, 2, stageValues, textures, ops,
                                          ops, layerWords, nullptr, texTransform,
                                          TABARD_MATERIAL_FLAGS, 0);
        if (material && !GrDeviceValidateMaterial(nullptr, material)) {
            HandleClose(material);
            material = nullptr;
        }
    }
    // Reached by one-layer keys and by two-layer keys whose pass material failed or was rejected;
    // for the latter, layers is still 2, so both textures are used.
    if (!material) {
        const uint32_t texOps[2] = {7, 13};
        material = GrMaterialCreate(layers, textures, texOps, layerWords, nullptr, texTransform,
                                    TABARD_MATERIAL_FLAGS, 0);
    }
    // Closes this function's own handles on either path; textures[1] is null for a one-layer key,
    // hence the checked close.
    HandleCloseIfValid(textures[1]);
    HandleClose(textures[0]);
    return material;
}

class CUiTabard final : public UiCtlInstance {
public:
    // Gives back the view's one reference; id 0 means no cape was ever set, and UiTabardRelease
    // would assert on it.
    ~CUiTabard() {
        if (m_tabardId)
            UiTabardRelease(m_tabardId);
    }

    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        (void)result;
        *answer = 0;
        switch (hdr.msgId) {
        case FRAME_MSG_CLASS_INIT:
        case FRAME_MSG_CLASS_SHUTDOWN:
            return true;
        case UI_TABARD_MSG_SET:
            static_cast<CUiTabard*>(Ptr(hdr))->Set(*static_cast<const TabardParam*>(param));
            return true;
        case UI_MSG_GUILD_133:
            static_cast<CUiTabard*>(Ptr(hdr))->SetOwnGuild();
            return true;
        default:
            return false;
        }
    }

    // param points to the pointer the creator passed. The own-guild style ignores that pointer;
    // otherwise null leaves the view without a cape until UI_TABARD_MSG_SET arrives.
    void OnCreate(const void* param) override {
        if (FrameGetStyle(m_frameId) & UI_TABARD_STYLE_OWN_GUILD) {
            FrameSubscribe(m_frameId, UI_MSG_GUILD_133);
            SetOwnGuild();
        } else if (auto create = static_cast<const TabardParam*>(
                       *static_cast<const void* const*>(param))) {
            Set(*create);
        }
        FrameSetMouseInputMask(m_frameId, 0, 0xFFFFFFFFu);
    }

    // Keeps width to height at 1 : 2, limited first by width, then by height. With 100 x 100
    // available, the width starts at 64 and the height at 128, which is too tall, so the result is
    // 50 x 100.
    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        float width = std::min(measure->availWidth, UI_TABARD_IDEAL_WIDTH);
        float height = width * 2;
        if (height > measure->availHeight) {
            width = width * measure->availHeight / height;
            height = measure->availHeight;
        }
        *measure->desired = {width, height};
    }

    void OnPaintDone(const void* param) override {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if (!(done->layers & (1u << TABARD_CONTENT_LAYER)) || !m_tabardId)
            return;
        // The largest 1 : 2 rectangle centred in the frame.
        const float w = done->width, h = done->height;
        if (!(w > 0 && h > 0))
            return; // an empty frame has no aspect to keep
        // a and b are the shares of the frame's width and height that the picture covers. A 200 x
        // 100 frame has q = 2, so a = 0.25, b = 1 and x runs from 75 to 125; a 100 x 400 frame has
        // q = 0.25, so a = 1, b = 0.5 and y runs from 100 to 300.
        const float q = w / h;
        const float a = q > 0.5f ? 0.5f / q : 1.0f;
        const float b = q > 0.5f ? 1.0f : 2.0f * q;
        const float x0 = (1.0f - a) * w / 2, y0 = (1.0f - b) * h / 2;
        HGrMaterial material = UiTabardGetMaterial(m_tabardId);
        HGrModel model = nullptr;
        FrameContentAddMaterial(m_frameId, {x0, y0, x0 + a * w, y0 + b * h}, material, {1, 1},
                                {0, 0}, TABARD_CONTENT_LAYER, &model);
        HandleClose(material);
        // The cape texture lies on its side: a quarter turn stands it up.
        static constexpr GrMatrixRows s_quarterTurn = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
        GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformMultiply(GR_TRANSFORM_TEXTURE, s_quarterTurn);
        GrModelSetTextureTransform(model, 0);
        HandleClose(model);
    }

private:
    void Set(const TabardParam& param) {
        // Zeroing the whole key matters because keys are compared as bytes: without a design those
        // bytes stay zero, so such capes of one colour and style share a record.
        UiTabardKey key = {};
        key.color = param.color;
        if (param.design)
            key.design = *param.design;
        else
            key.flags |= UI_TABARD_KEY_NO_DESIGN;
        const uint32_t style = FrameGetStyle(m_frameId);
        if (style & UI_TABARD_STYLE_TWO_LAYER)
            key.flags |= UI_TABARD_KEY_TWO_LAYER;
        if (style & UI_TABARD_STYLE_FULL_SIZE)
            key.flags |= UI_TABARD_KEY_FULL_SIZE;
        // Registering first keeps a record (and its material) alive when the key is the
        // one already shown.
        const uint32_t id = UiTabardRegister(key);
        if (m_tabardId)
            UiTabardRelease(m_tabardId);
        m_tabardId = id;
        FrameContentClear(m_frameId);
    }

    // With no tabard to fetch, the view keeps what it shows, which right after creation is
    // nothing.
    void SetOwnGuild() {
        if (const GuildCliTabard* design = GuildCliGuildGetTabard(0))
            Set({0, design});
    }

    uint32_t m_tabardId = 0;
};

} // namespace

uint32_t CUiTabardKey::GetHash() const {
    uint32_t hash;
    MemHash(&hash, &m_key, sizeof(m_key));
    return hash;
}

// Compares the same bytes that GetHash covers, so equal keys have equal hashes, as the lookup
// needs.
bool CUiTabardKey::operator==(const CUiTabardKey& other) const {
    return !std::memcmp(&m_key, &other.m_key, sizeof(m_key));
}

uint32_t UiTabardRegister(const UiTabardKey& key) {
    CUiTabardKey probe;
    probe.m_key = key;
    const uint32_t hash = probe.GetHash();
    if (UiTabardRecord* found = s_tabards.m_hash.Find(probe, hash)) {
        ++found->m_refCount;
        return found->m_tabardId;
    }
    auto record = new (MemAlloc(sizeof(UiTabardRecord), 0, __FILE__, __LINE__)) UiTabardRecord{};
    record->m_key = key;
    // The key must be set before this and stay unchanged while the record is linked, since lookups
    // match on it.
    s_tabards.m_hash.Add(record, hash);
    record->m_tabardId = s_tabards.m_idMgr.Add(record);
    record->m_refCount = 1;
    return record->m_tabardId;
}

void UiTabardRelease(uint32_t tabardId) {
    UiTabardRecord* record = UiTabardGet(tabardId);
    ASSERT_MSG(record->m_refCount, "m_refCount");
    if (--record->m_refCount)
        return;
    // The record leaves both containers before its memory goes, so a later UiTabardRegister with
    // an equal key cannot find a freed record.
    s_tabards.m_idMgr.Release(tabardId);
    s_tabards.m_hash.Remove(record);
    HandleCloseIfValid(record->m_material);
    record->~UiTabardRecord();
    MemFree(record);
}

UiTabardRecord* UiTabardGet(uint32_t tabardId) {
    ASSERT_MSG(tabardId && s_tabards.m_idMgr.IsValid(tabardId), "m_idMgr.Validate(tabardId)");
    return s_tabards.m_idMgr.Get(tabardId);
}

HGrMaterial UiTabardGetMaterial(uint32_t tabardId) {
    ASSERT_MSG(tabardId, "m_tabardId");
    UiTabardRecord* record = UiTabardGet(tabardId);
    if (record->m_material)
        return HandleDuplicate(record->m_material);
    HGrMaterial material = IUiTabardBuildMaterial(record->m_key);
    ASSERT_MSG(material, "material");
    // Two handles exist now: the record keeps this duplicate until its last release, and the
    // caller gets the first one to close.
    record->m_material = HandleDuplicate(material);
    return material;
}

int UiTabardFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CUiTabard>(hdr, param, result);
}
