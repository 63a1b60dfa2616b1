/*
 * Shows the account's characters as cards in a strip and draws a live portrait for each card in
 * view. The frame keeps an array of cards in parallel with its child strip, and one index must
 * name the same character in both, so removing a character leaves an empty slot instead of closing
 * the gap. Class messages add, remove, rename and find cards by name, while the selection itself
 * lives in the strip. On each render message the figures in view are drawn into a rotating set of
 * off-screen targets, whose materials are then handed to the strip. Without working targets the
 * cards keep the empty picture and everything else still functions.
 */
#include "Kv/Ui/Char/UiChSelector.h"

#include "Kv/Const/ConstMission.h"
#include "Kv/Ui/Char/UiChModel.h"
#include "Kv/Ui/Char/UiChSummary.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/UiCardSelect.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/Model.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t CH_SELECTOR_STRIP_STYLE = 128;
constexpr uint32_t CH_SELECTOR_TARGET_MATERIAL_FLAGS = 384;
constexpr uint32_t CH_SELECTOR_BACKDROP_MATERIAL_FLAGS = 448;
constexpr uint32_t CH_SELECTOR_LAYER_FLAGS = 0x180;
// The portrait camera: above and behind the target point, looking down a little.
constexpr float CH_SELECTOR_EYE_Y = 77.077f;
constexpr float CH_SELECTOR_EYE_Z = 27.728f;
// Looked at when the model is absent or reports no link point, so the camera always has a target.
constexpr Coord3f CH_SELECTOR_TARGET_DEFAULT = {0, 0, -60};
// In radians, about 12 degrees. The eye is about 81.9 units from the target, so the portrait
// covers about 17.3 units there.
constexpr float CH_SELECTOR_FOV = 0.21055f;
constexpr float CH_SELECTOR_FAR = 48000.0f;
// Just inside the far limit of 1 of the backdrop's own projection.
constexpr float CH_SELECTOR_BACKDROP_DEPTH = 0.999f;
// The backdrop strip along the bottom: two end caps of this width and a stretched middle.
constexpr uint32_t CH_SELECTOR_STRIP_ART = 200570;
constexpr uint32_t CH_SELECTOR_STRIP_TEXTURE_FLAGS = 48;
constexpr uint32_t CH_SELECTOR_STRIP_TEX_OP = 7;
constexpr uint32_t CH_SELECTOR_STRIP_LAYER_FLAGS = 402;
constexpr uint32_t CH_SELECTOR_STRIP_MATERIAL_FLAGS = 992;
constexpr float CH_SELECTOR_STRIP_CAP = 502.0f;
constexpr float CH_SELECTOR_STRIP_HEIGHT = 256.0f;
constexpr float CH_SELECTOR_STRIP_U0 = 1.0f / 1024;
// This is 502 / 512, the cap's width over 512; a narrower cap scales it down in proportion.
constexpr float CH_SELECTOR_STRIP_U1 = 0.98046875f;
constexpr float CH_SELECTOR_STRIP_V0 = 1.0f / 512;
constexpr float CH_SELECTOR_STRIP_V1 = 511.0f / 512;
// The strip's record: card width and height, the path's depths, the text scale, eight cards.
const UiCardSelectParams s_chSelectorStrip = {0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8};

// Backdrop pictures by region.
constexpr uint32_t s_chSelectorBackdrop[UI_CH_SELECTOR_REGIONS] = {
    164400, 164406, 164414, 164418, 164410, 164402, 164422, 164404, 164420,
    164408, 164416, 164412, 256676, 256674, 256670, 256672, 256678, 283980,
    283986, 283982, 283984, 293931, 256674, 283984, 164412, 164400, 164400,
};

// All bits set means ask the device; any other value, zero included, replaces the device's answer.
uint32_t s_chSelectorCaps = 0xFFFFFFFF;

// Builds a material with one layer. Callers that need the texture no further close their own
// handle right after this; MakeTargets keeps its handle because it draws into the texture again.
HGrMaterial IChSelectorMaterial(HGrTexture texture, uint32_t flags) {
    const uint32_t texOp = GR_TEXOP_LOAD, layerFlags = CH_SELECTOR_LAYER_FLAGS;
    return GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr, flags, 0);
}

HGrTexture IChSelectorTexture(uint32_t fileId) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    return GrTextureCreateFromFile(path, 0);
}

// Owns a reference to the model and the handle of the backdrop quad. The list is kept between
// renders to be refilled, not to carry models over.
struct CCharCard {
    HGrModel quad = nullptr;
    CCharModel* model = nullptr;
    NetCharacterSummary info = {};
    TArray<HGrModel> list;
    TArray<HGrModel> second{21};
};

// The card must go back through ICardRelease, which pairs with the AddRef and the MemAlloc here. A
// null model is allowed and gives a portrait of the backdrop alone.
CCharCard* ICardCreate(const NetCharacterSummary& info, CCharModel* model) {
    auto* card = new (MemAlloc(sizeof(CCharCard))) CCharCard();
    card->info = info;
    card->model = model;
    if (model)
        model->AddRef();
    HGrTexture texture =
        IChSelectorTexture(UiChSelectorGetBackdrop(info.summaryBytes, info.summary));
    HGrMaterial material = IChSelectorMaterial(texture, CH_SELECTOR_BACKDROP_MATERIAL_FLAGS);
    HandleCloseIfValid(texture);
    // The backdrop fills the portrait behind the figure.
    for (uint32_t t : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW, GR_TRANSFORM_WORLD}) {
        GrTransformPush(t);
        GrTransformSetIdentity(t);
    }
    // The projection spans -1 to 1 both ways, exactly the quad's corners, so the quad fills the
    // target wherever the portrait camera stands. The quad takes its world transform and frustum
    // while these transforms are in force, so both calls must come before the pops.
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, {-1, -1, 1, 1}, 1);
    card->quad = GrBuildQuad({-1, -1, 1, 1}, CH_SELECTOR_BACKDROP_DEPTH, 1, material);
    if (card->quad) {
        GrModelSetWorldTransform(card->quad, 0);
        GrModelSetFrustumList(1, &card->quad);
    }
    // Each transform kind is popped once for its push above, which gives the caller its own
    // transforms back.
    for (uint32_t t : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW, GR_TRANSFORM_WORLD})
        GrTransformPop(t, 1);
    HandleCloseIfValid(material);
    return card;
}

// Accepts null because removed characters leave null slots. The destructor is called by hand since
// the card was placed in memory from MemAlloc; without it the arrays inside would leak.
void ICardRelease(CCharCard* card) {
    if (!card)
        return;
    if (card->model)
        card->model->Release();
    HandleCloseIfValid(card->quad);
    card->~CCharCard();
    MemFree(card);
}

// The strip's model over the frame's width and its bottom 256 units: a left cap, a
// middle stretched between the caps and a mirrored right cap; caps narrow to half the
// width each on a frame narrower than two caps.
HGrModel IChSelectorStripModel(const Rect2f& frame) {
    const float width = frame.x1 - frame.x0;
    // A frame 1600 wide gets caps of 502 and a middle of 596; one 800 wide gets two caps of 400
    // that meet in the centre.
    const float cap = width < 2 * CH_SELECTOR_STRIP_CAP ? width / 2 : CH_SELECTOR_STRIP_CAP;
    // Narrowing a cap crops its picture instead of squeezing it: at 400 wide u1 is 400 / 512 =
    // 0.78125.
    const float u1 = CH_SELECTOR_STRIP_U1 * cap / CH_SELECTOR_STRIP_CAP;
    const float xs[4] = {frame.x0, frame.x0 + cap, frame.x1 - cap, frame.x1};
    // Both ends of the middle share u1, so it stretches a single column of the art. Running back
    // to U0 on the right is what mirrors that cap.
    const float us[4] = {CH_SELECTOR_STRIP_U0, u1, u1, CH_SELECTOR_STRIP_U0};
    float vertices[8 * 5];
    float* out = vertices;
    // Row 0 lies on the frame's lower edge and takes the larger v, row 1 lies 256 higher and takes
    // the smaller, so v runs against y.
    for (uint32_t row = 0; row < 2; ++row) {
        for (uint32_t i = 0; i < 4; ++i) {
            *out++ = xs[i];
            *out++ = frame.y0 + (row ? CH_SELECTOR_STRIP_HEIGHT : 0.0f);
            *out++ = 0.0f;
            *out++ = us[i];
            *out++ = row ? CH_SELECTOR_STRIP_V0 : CH_SELECTOR_STRIP_V1;
        }
    }
    // Bottom row 0..3, top row 4..7: three quads.
    static constexpr uint16_t s_indices[18] = {0, 4, 1, 1, 4, 5, 1, 5, 2, 2, 5, 6, 2, 6, 3, 3, 6, 7};
    // Each vertex is five floats, three for position and two for texture, in the order written
    // above; the format flags and the loop must change together.
    HGrGeoset geoset = GrGeosetCreate(8, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), vertices, 18, s_indices, 0);
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(CH_SELECTOR_STRIP_ART, path);
    HGrTexture texture = GrTextureCreateFromFile(path, CH_SELECTOR_STRIP_TEXTURE_FLAGS);
    const uint32_t texOp = CH_SELECTOR_STRIP_TEX_OP, layerFlags = CH_SELECTOR_STRIP_LAYER_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr,
                                            CH_SELECTOR_STRIP_MATERIAL_FLAGS, 0);
    // If the geometry or the material failed, the result is null. The three local handles are
    // closed either way, and the caller closes the model.
    HGrModel model = geoset && material ? GrModelCreate(1, &geoset, &material, nullptr, nullptr)
                                        : nullptr;
    HandleCloseIfValid(geoset);
    HandleCloseIfValid(material);
    HandleCloseIfValid(texture);
    return model;
}

class CCharSelectorFrame final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result,
                             int* answer);
    ~CCharSelectorFrame();
    void OnCreate(const void* param) override;
    void OnNotify(const void* param) override;
    void OnRender(const void* param) override;
    void OnShow(const void* param) override;
    void OnPaintDone(const void* param) override;
    void GetState(UiChSelectorState* state) const;

private:
    void MakeTargets();
    void ReleaseTargets();
    FrameId Strip() const { return FrameGetChild(m_frameId, UI_CH_SELECTOR_CHILD_STRIP); }
    // Returns a slot number valid for both m_cards and the strip, or UI_CARD_SELECT_NONE.
    uint32_t IndexOf(const char16_t* name) const;
    void Add(const UiChSelectorAdd* add);
    void Clear();
    void Remove(const char16_t* name);
    void Render(uint32_t index, uint32_t target);

    // Null entries are removed characters or ones added without data. Entries are never shifted,
    // because the strip goes on using the old indices.
    TArray<CCharCard*> m_cards{64};
    HGrMaterial m_emptyMaterial = nullptr;
    uint32_t m_nextTarget = 0;
    // Material i shows render target i, so the two arrays are filled and released together.
    HGrMaterial m_materials[UI_CH_SELECTOR_TARGETS] = {};
    HGrTexture m_targets[UI_CH_SELECTOR_TARGETS] = {};
    // Either 1 with every target and its material attempted, or 0 with no portraits drawn at all.
    uint32_t m_available = 0;
    // Counts every portrait drawn since creation; it is only reported through GetState.
    uint32_t m_portraits = 0;
};

// Accepts the ids from add to index-of once the instance exists. An id in that range without its
// own case reaches the default and is read as a rename, so a new message needs a case.
bool CCharSelectorFrame::ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result,
                                      int* answer) {
    if (hdr.msgId < UI_CH_SELECTOR_MSG_ADD || hdr.msgId > UI_CH_SELECTOR_MSG_INDEX_OF ||
        !hdr.param || !*hdr.param)
        return false;
    auto* self = static_cast<CCharSelectorFrame*>(Ptr(hdr));
    *answer = 0;
    switch (hdr.msgId) {
    case UI_CH_SELECTOR_MSG_ADD:
        self->Add(static_cast<const UiChSelectorAdd*>(param));
        break;
    case UI_CH_SELECTOR_MSG_CLEAR:
        self->Clear();
        break;
    // A null name and an unknown name both end as none, so neither disturbs the current selection.
    case UI_CH_SELECTOR_MSG_SELECT: {
        const uint32_t index =
            param ? self->IndexOf(static_cast<const char16_t*>(param)) : UI_CARD_SELECT_NONE;
        ASSERT_MSG(index == UI_CARD_SELECT_NONE || index < self->m_cards.Count(),
                   "index == (unsigned)-1 || index < m_cards.Count()");
        // The strip has no selection to clear: none leaves it as it is.
        if (index != UI_CARD_SELECT_NONE)
            FrameSendMessage(self->Strip(), UI_CARD_SELECT_MSG_SELECT,
                             reinterpret_cast<const void*>(uintptr_t(index)), nullptr);
        break;
    }
    // The answer is preset to none, which stands if the strip writes nothing.
    case UI_CH_SELECTOR_MSG_GET_SELECTED:
        ASSERT_MSG(result, "result");
        *static_cast<uint32_t*>(result) = UI_CARD_SELECT_NONE;
        FrameSendMessage(self->Strip(), UI_CARD_SELECT_MSG_GET_SELECTED, nullptr, result);
        break;
    case UI_CH_SELECTOR_MSG_INDEX_OF: {
        ASSERT_MSG(result, "result");
        uint32_t index = param ? self->IndexOf(static_cast<const char16_t*>(param))
                               : UI_CARD_SELECT_NONE;
        // A null name asks for the first empty slot: with cards A, null, B the answer is 1. The
        // loop stops at the first hole and leaves none when every slot is filled.
        for (uint32_t i = 0; !param && index == UI_CARD_SELECT_NONE && i < self->m_cards.Count();
             ++i)
            index = self->m_cards[i] ? index : i;
        *static_cast<uint32_t*>(result) = index;
        break;
    }
    case UI_CH_SELECTOR_MSG_REMOVE:
        ASSERT_MSG(param, "name");
        self->Remove(static_cast<const char16_t*>(param));
        break;
    default: {
        const auto* rename = static_cast<const UiChSelectorRename*>(param);
        ASSERT_MSG(rename && rename->oldName && rename->newName, "rename");
        // An unknown old name is ignored. Only the stored name changes; the slot, model and
        // backdrop stay.
        const uint32_t index = self->IndexOf(rename->oldName);
        if (index != UI_CARD_SELECT_NONE) {
            char16_t* name = self->m_cards[index]->info.name;
            // Zeroing the whole field first clears the tail of a longer old name.
            std::memset(name, 0, sizeof(self->m_cards[index]->info.name));
            // Longer names are cut at NET_CHARACTER_NAME_CHARS. A name of exactly that length has
            // no terminator in the field, so readers must limit themselves to that count.
            const uint32_t chars = StrLen(rename->newName);
            std::memcpy(name, rename->newName,
                        (chars < NET_CHARACTER_NAME_CHARS ? chars : NET_CHARACTER_NAME_CHARS) * 2);
        }
        break;
    }
    }
    return true;
}

// Releases the cards directly and sends the strip nothing, unlike Clear.
CCharSelectorFrame::~CCharSelectorFrame() {
    for (CCharCard* card : m_cards)
        ICardRelease(card);
    ReleaseTargets();
    HandleCloseIfValid(m_emptyMaterial);
}

// Compares at most NET_CHARACTER_NAME_CHARS, which the unterminated full-length name needs. With
// duplicate names the first slot wins.
uint32_t CCharSelectorFrame::IndexOf(const char16_t* name) const {
    for (uint32_t i = 0; i < m_cards.Count(); ++i)
        if (m_cards[i] && !StrCmp(m_cards[i]->info.name, name, NET_CHARACTER_NAME_CHARS))
            return i;
    return UI_CARD_SELECT_NONE;
}

// Works on partly filled arrays and leaves them null, so it can run after a failed MakeTargets and
// again from the destructor. Clearing m_available is what stops OnRender.
void CCharSelectorFrame::ReleaseTargets() {
    for (uint32_t i = 0; i < UI_CH_SELECTOR_TARGETS; ++i) {
        HandleCloseIfValid(m_materials[i]);
        HandleCloseIfValid(m_targets[i]);
        m_materials[i] = m_targets[i] = nullptr;
    }
    m_available = 0;
}

// Each target is tried on the device before it is kept: a device that takes the first
// few and fails the next has none usable.
void CCharSelectorFrame::MakeTargets() {
    const uint32_t caps = s_chSelectorCaps != 0xFFFFFFFF ? s_chSelectorCaps
                                                         : GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    m_available = caps & UI_CH_SELECTOR_CAPS_TARGETS ? 1 : 0;
    // A device without the capability is an ordinary case and gets no log entry; only a failed
    // attempt below does.
    if (!m_available)
        return;
    bool failed = false;
    for (uint32_t i = 0; i < UI_CH_SELECTOR_TARGETS && !failed; ++i) {
        m_targets[i] =
            GrTextureCreateRenderTarget({UI_CH_SELECTOR_TARGET_SIDE, UI_CH_SELECTOR_TARGET_SIDE}, true);
        if (!m_targets[i]) {
            failed = true;
            break;
        }
        // Binding alone proves nothing here: the flush makes the device act on it, and its result
        // decides whether the target counts.
        GrDeviceSetRenderTarget(nullptr, m_targets[i], true);
        if (!GrDeviceFlush(nullptr)) {
            failed = true;
            break;
        }
        m_materials[i] = IChSelectorMaterial(m_targets[i], CH_SELECTOR_TARGET_MATERIAL_FLAGS);
    }
    // Both failure exits come through here too, so the default target is back in place before
    // ReleaseTargets closes the one that was bound.
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    GrDeviceFlush(nullptr);
    if (failed) {
        LogMsg(LOG_ERROR, "UiChSelector: the device refused a portrait target; cards without portraits");
        ReleaseTargets();
    }
}

// The empty material comes first because every added card starts with it. The strip exists before
// any card message can arrive to be forwarded.
void CCharSelectorFrame::OnCreate(const void*) {
    HGrTexture empty = IChSelectorTexture(UI_CH_SELECTOR_EMPTY_CARD);
    m_emptyMaterial = IChSelectorMaterial(empty, CH_SELECTOR_TARGET_MATERIAL_FLAGS);
    HandleCloseIfValid(empty);
    MakeTargets();
    FrameCreate(m_frameId, CH_SELECTOR_STRIP_STYLE, UI_CH_SELECTOR_CHILD_STRIP,
                UiCardSelectFrameProc, &s_chSelectorStrip, nullptr);
    // OnRender is driven by this message, so portraits are redrawn while the frame is visible
    // instead of once per change.
    FrameSubscribe(m_frameId, FRAME_MSG_RENDER);
}

void CCharSelectorFrame::Add(const UiChSelectorAdd* add) {
    CCharCard* card = add && add->info ? ICardCreate(*add->info, add->model) : nullptr;
    // A null card is added as well, and the strip gets its entry in either case, which keeps the
    // two index spaces equal. The empty picture shows until the first render that finds the card
    // in view.
    m_cards.Add(card);
    UiCardSelectAdd strip = {1, m_emptyMaterial, 0.0f, 0.0f, 1.0f, 1.0f};
    FrameSendMessage(Strip(), UI_CARD_SELECT_MSG_ADD, &strip, nullptr);
}

// Both sides are emptied in one call, so the next card added is index 0 in the strip and in
// m_cards.
void CCharSelectorFrame::Clear() {
    FrameSendMessage(Strip(), UI_CARD_SELECT_MSG_CLEAR, nullptr, nullptr);
    for (CCharCard* card : m_cards)
        ICardRelease(card);
    m_cards.SetCount(0);
}

void CCharSelectorFrame::Remove(const char16_t* name) {
    const uint32_t index = IndexOf(name);
    if (index == UI_CARD_SELECT_NONE)
        return;
    ICardRelease(m_cards[index]);
    // The slot stays as a hole, so later characters keep their indices. The strip is given the
    // empty picture explicitly because OnRender skips null cards and would leave the last portrait
    // standing.
    m_cards[index] = nullptr;
    const UiCardSelectPicture picture = {index, m_emptyMaterial};
    FrameSendMessage(Strip(), UI_CARD_SELECT_MSG_SET_PICTURE, &picture, nullptr);
}

// Turns the strip's index into a character's name for the parent. Notifications from other
// children, of other kinds or without data are dropped.
void CCharSelectorFrame::OnNotify(const void* param) {
    const auto* notify = static_cast<const FrameNotifyMsg*>(param);
    if (!notify || notify->childCode != UI_CH_SELECTOR_CHILD_STRIP ||
        notify->notifyId != UI_CARD_SELECT_NOTIFY_SELECT || !notify->data)
        return;
    const auto* choice = static_cast<const UiCardSelectNotify*>(notify->data);
    ASSERT_MSG(choice->index < m_cards.Count(), "index < m_cards.Count()");
    const CCharCard* card = m_cards[choice->index];
    // One character longer than the stored name, so a name that fills its field still ends in
    // zero. The buffer is on the stack, so the parent must copy the name if it needs it after the
    // notification.
    char16_t name[NET_CHARACTER_NAME_CHARS + 1] = {};
    if (card)
        std::memcpy(name, card->info.name, sizeof(card->info.name));
    // An empty slot is reported with a null name and its index, which lets the parent tell it from
    // a character.
    const UiChSelectorChoose choose = {card ? name : nullptr, choice->flag, choice->index};
    FrameNotifyParent(m_frameId, UI_CH_SELECTOR_NOTIFY_CHOOSE, &choose, nullptr);
}

void CCharSelectorFrame::OnShow(const void* param) {
    // Only becoming visible restarts the fade; a null param, for hiding, does nothing.
    if (param)
        FrameSendMessage(Strip(), UI_CARD_SELECT_MSG_RESTART_FADE_IN, nullptr, nullptr);
}

void CCharSelectorFrame::OnPaintDone(const void* param) {
    const auto* done = static_cast<const FramePaintDoneMsg*>(param);
    if (!done || !(done->layers & 1))
        return;
    // The model is built anew for each paint of the first layer, since its shape depends on the
    // frame's width. The local handle is closed once the content has been given the model.
    if (HGrModel strip = IChSelectorStripModel(done->frame)) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(strip, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        FrameContentAddModels(m_frameId, 1, &strip, 0);
        HandleClose(strip);
    }
}

void CCharSelectorFrame::OnRender(const void*) {
    if (!m_available || !FrameIsVisible(m_frameId))
        return;
    for (uint32_t i = 0; i < m_cards.Count(); ++i) {
        if (!m_cards[i])
            continue;
        // Starts at zero so that a card counts as out of view unless the strip says otherwise.
        uint32_t needed = 0;
        FrameSendMessage(Strip(), UI_CARD_SELECT_MSG_IS_IN_VIEW,
                         reinterpret_cast<const void*>(uintptr_t(i)), &needed);
        if (!needed)
            continue;
        // A target keeps its picture only until its turn comes again. If more cards were in view
        // than there are targets, two of them would share one material and show the later
        // portrait.
        m_nextTarget = (m_nextTarget + 1) % UI_CH_SELECTOR_TARGETS;
        Render(i, m_nextTarget);
        const UiCardSelectPicture picture = {i, m_materials[m_nextTarget]};
        FrameSendMessage(Strip(), UI_CARD_SELECT_MSG_SET_PICTURE, &picture, nullptr);
    }
}

// Draws one card into one target. Everything pushed or bound on the way is undone before it
// returns, so the rest of the frame's rendering keeps its own camera and target.
void CCharSelectorFrame::Render(uint32_t index, uint32_t target) {
    CCharCard* card = m_cards[index];
    TArray<Coord3f> points, second;
    if (card->model)
        card->model->QueryLinkPoints(UI_CH_SELECTOR_LINK_KEY, &points, &second);
    // The camera follows the first link point, so the portrait stays framed on it as the figure
    // moves or differs in height.
    const Coord3f at = points.Count() ? points[0] : CH_SELECTOR_TARGET_DEFAULT;
    const Coord3f eye = {at.x, at.y + CH_SELECTOR_EYE_Y, at.z + CH_SELECTOR_EYE_Z};
    // Half the field of view either way, at unit distance.
    const float extent = std::tan(CH_SELECTOR_FOV / 2);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, {-extent, -extent, extent, extent},
                       CH_SELECTOR_FAR);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, at, {0, 0, -1});
    // Turns the viewing direction into a unit vector. The eye's offset is fixed, so the length is
    // about 81.9 and the division never meets zero.
    const float length = std::sqrt((at.x - eye.x) * (at.x - eye.x) +
                                   (at.y - eye.y) * (at.y - eye.y) +
                                   (at.z - eye.z) * (at.z - eye.z));
    // The model system gets the same eye and direction as the graphics transforms above; change
    // both together.
    ModelViewPush();
    ModelViewSet(eye.x, eye.y, eye.z, (at.x - eye.x) / length, (at.y - eye.y) / length,
                 (at.z - eye.z) / length);
    // Drops the models of the previous pass, among them the quad added at its end.
    card->list.SetCount(0);
    if (card->model)
        card->model->GetModels(&card->list);
    if (card->list.Count())
        GrModelSetFrustumList(card->list.Count(), card->list.Ptr());
    // Added after the frustum call on purpose: the quad keeps the flat projection from
    // ICardCreate, while the figure takes the portrait camera.
    if (card->quad)
        card->list.Add(card->quad);
    GrDeviceSetRenderTarget(nullptr, m_targets[target], true);
    const uint32_t clear = 0;
    // The target still holds the portrait of whichever card used it last, so both colour and depth
    // are cleared.
    GrDeviceClear(nullptr, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &clear);
    if (card->list.Count())
        GrDeviceRenderModels(nullptr, card->list.Count(), card->list.Ptr(), 0);
    // The target is released before its texture is shown through the strip's material.
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    GrDeviceFlush(nullptr);
    ModelViewPop();
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    ++m_portraits;
}

void CCharSelectorFrame::GetState(UiChSelectorState* state) const {
    uint32_t targets = 0;
    for (HGrTexture t : m_targets)
        targets += t ? 1 : 0;
    *state = {m_cards.Count(), targets, m_available, m_nextTarget, m_portraits};
}

// Answered in UiChSelectorFrameProc before the class dispatch, so ClassMessage does not know it.
constexpr uint32_t CH_SELECTOR_MSG_STATE = FRAME_MSG_EX + 40;

} // namespace

// Decodes the character's summary to find its mission, then the mission's region, then the
// picture. Each index is checked before it is used, and any failure gives the default backdrop.
// Region 1, for example, gives file 164406.
uint32_t UiChSelectorGetBackdrop(uint32_t dataBytes, const uint8_t* data) {
    CCharSummary summary;
    uint32_t converted = 0;
    if (!summary.Decode(dataBytes, data, &converted))
        return UI_CH_SELECTOR_BACKDROP_DEFAULT;
    const uint32_t mission = summary.GetMission();
    if (mission >= CONST_MISSIONS)
        return UI_CH_SELECTOR_BACKDROP_DEFAULT;
    const uint32_t region = ConstMissionGetClientData(mission)->word[MISSION_WORD_REGION];
    return region < UI_CH_SELECTOR_REGIONS ? s_chSelectorBackdrop[region]
                                           : UI_CH_SELECTOR_BACKDROP_DEFAULT;
}

int UiChSelectorFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // Without an instance or a place for the answer, the message takes the normal route and the
    // state stays unwritten.
    if (hdr->msgId == CH_SELECTOR_MSG_STATE && hdr->param && *hdr->param && result) {
        static_cast<CCharSelectorFrame*>(UiCtlInstance::Ptr(*hdr))
            ->GetState(static_cast<UiChSelectorState*>(result));
        return 1;
    }
    return UiCtlInstance::FrameProc<CCharSelectorFrame>(hdr, param, result);
}

bool UiChSelectorGetState(FrameId frameId, UiChSelectorState* state) {
    ASSERT_MSG(state, "state");
    *state = {};
    // A real answer is 0 or 1, so this value surviving the call means that no selector replied and
    // the function returns false.
    state->available = 0xFFFFFFFF;
    FrameSendMessage(frameId, CH_SELECTOR_MSG_STATE, nullptr, state);
    return state->available != 0xFFFFFFFF;
}

// Read only while a frame is being created, so it must be set before that; 0xFFFFFFFF returns to
// the device's own answer.
void UiChSelectorTestSetCaps(uint32_t caps) {
    s_chSelectorCaps = caps;
}
