/*
 * Implements the frame procedures of the effects laid over a skill image. Those that draw from
 * image lists create them in the class init message and share them among their frames until class
 * shutdown, while each frame keeps its own small instance from create to destroy. Setter messages
 * and time steps change that instance and, where the picture depends on it, clear the frame's
 * content, and the following paint message draws it from the new state. The recharge and duration
 * effects differ: one draws a clock model, the other drives a child progress bar.
 */
#include "Kv/Ui/Game/Controls/GmCtlSkImageEffect.h"

#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Controls/UiCtlProgress.h"
#include "Kv/Ui/Game/Controls/GmClock.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>
#include <limits>
#include <new>

namespace {

// One image list of the effects' art.
struct GmCtlSkEffectArt {
    // The file id of the art, used both to build the list and to draw from it.
    uint32_t art;
    Coord2u artDims;
    // The size of one cell. The cells must fit the art: 256 by 256 cut into 64 by 64 gives the
    // adrenaline's 16 images, and 128 by 128 cut into 21 by 64 has room for 12, of which the
    // weapon list takes 9.
    Coord2u imgDims;
    uint32_t images;
    uint32_t format;
    uint32_t materialWord;
    uint32_t flags;
};

constexpr GmCtlSkEffectArt SK_EFFECT_ART_OVERLAY_A = {157942, {64, 64}, {32, 32}, 4, 0, 7, 0x19A};
constexpr GmCtlSkEffectArt SK_EFFECT_ART_ADRENALINE = {143772, {256, 256}, {64, 64}, 16,
                                                       15,     13,         0x18A};
constexpr GmCtlSkEffectArt SK_EFFECT_ART_SELECTED = {265557, {64, 64}, {56, 56}, 1, 2, 7, 0x180};
// The 22 images are indices 0 to 21, exactly the range GmCtlSkEffectKeyImage can return.
constexpr GmCtlSkEffectArt SK_EFFECT_ART_KEY = {143032, {128, 128}, {24, 24}, 22, 17, 7, 0xA};
constexpr GmCtlSkEffectArt SK_EFFECT_ART_PENDING = {257172, {64, 64}, {56, 56}, 1, 19, 7, 0x19A};
constexpr GmCtlSkEffectArt SK_EFFECT_ART_HOVER = {144753, {64, 64}, {64, 64}, 1, 21, 14, 0x100180};
// The image count must equal SK_EFFECT_LOOP_IMAGES, since the loop steps through every index; the
// same holds for the adrenaline art.
constexpr GmCtlSkEffectArt SK_EFFECT_ART_ANIMATED = {143774, {256, 256}, {64, 64}, 16,
                                                     21,     14,         0x100180};
constexpr GmCtlSkEffectArt SK_EFFECT_ART_READY = {143776, {64, 64}, {64, 64}, 1, 21, 14, 0x100180};
constexpr GmCtlSkEffectArt SK_EFFECT_ART_HIGHLIGHT = {265562, {64, 64}, {56, 56}, 1, 2, 7, 0x19A};
constexpr GmCtlSkEffectArt SK_EFFECT_ART_PROVIDED_COMBO = {164476, {128, 64}, {32, 32}, 6,
                                                           0,      7,         0x19A};
constexpr GmCtlSkEffectArt SK_EFFECT_ART_REQUIRED_COMBO = {164477, {128, 64}, {32, 32}, 6,
                                                           0,      7,         0x19A};
constexpr GmCtlSkEffectArt SK_EFFECT_ART_WEAPON = {158160, {128, 128}, {21, 64}, 9, 19, 7, 0x19A};
constexpr GmCtlSkEffectArt SK_EFFECT_ART_FAILED = {158162, {64, 64}, {56, 56}, 1, 0, 7, 0x19A};

// The unavailable overlay copies a texture file into a one-image list.
constexpr uint32_t SK_EFFECT_UNAVAILABLE_TEXTURE = 122685;
constexpr uint32_t SK_EFFECT_UNAVAILABLE_TEXTURE_FLAGS = 16;
// Art id and art size stay zero because the list is filled by copying a texture, not cut from an
// art file.
constexpr GmCtlSkEffectArt SK_EFFECT_ART_UNAVAILABLE = {0, {0, 0}, {56, 56}, 1, 15, 7, 0x19A};
constexpr uint32_t SK_EFFECT_UNAVAILABLE_COLOR = 0x80FFFFFF;

constexpr uint32_t SK_EFFECT_LAYER = 0;
// A layer number is used as a bit in the layers mask: layer 0 is bit value 1, layer 5 is 32.
// Badges have their own layer, apart from the failed image on layer 0.
constexpr uint32_t SK_EFFECT_BADGE_LAYER = 5;
// Has to be a power of two, because the loop wraps its index with this value minus one as a mask.
constexpr uint32_t SK_EFFECT_LOOP_IMAGES = 16;
// Seconds each image stays at least, so a full round of 16 takes a second or more.
constexpr float SK_EFFECT_LOOP_STEP = 0.0625f;
constexpr float SK_EFFECT_BLINK_START = 4.0f;
// Limits of the time between two blink changes. An eighth of the remaining time lies between them
// from about 2.67 down to 0.5 seconds left; outside that span a limit applies.
constexpr float SK_EFFECT_BLINK_MIN = 0.0625f;
constexpr float SK_EFFECT_BLINK_MAX = 0.3333333f;
constexpr uint32_t SK_EFFECT_PENDING_TIMER = 0;
constexpr float SK_EFFECT_KEY_SIDE = 24.0f;
constexpr float SK_EFFECT_BAR_WIDTH = 0.85f;
constexpr float SK_EFFECT_BAR_Y = 0.04f;
// The badge fractions fit a 56 unit side: 4/7 of it is 32, 8/7 is 64 and 0.375 is 21, which are
// the cell sizes of the combo and weapon art.
constexpr float SK_EFFECT_BADGE_SMALL = 0.5714286f; // 4/7
constexpr float SK_EFFECT_BADGE_TALL = 1.1428572f;  // 8/7
constexpr float SK_EFFECT_BADGE_WEAPON_WIDTH = 0.375f;

HFrameImageList IGmCtlSkEffectListCreate(const GmCtlSkEffectArt& a) {
    return UiCtlImageListFromArt(a.format, a.materialWord, a.flags, a.imgDims, a.artDims, a.art,
                                 a.images);
}

// Requires an empty slot, as overwriting a live handle would leak the list. The text is what the
// assertion reports.
void IGmCtlSkEffectListInit(HFrameImageList* list, const GmCtlSkEffectArt& a, const char* absent) {
    ASSERT_MSG(!*list, absent);
    *list = IGmCtlSkEffectListCreate(a);
}

void IGmCtlSkEffectListShutdown(HFrameImageList* list, const char* present) {
    ASSERT_MSG(*list, present);
    // The slot is set back to null after the close, so a later class init passes its check again.
    HandleClose(*list);
    *list = nullptr;
}

// The list must be the one made from the given art, since the art's id and size are passed along
// with it. A caller that asks for the model receives a handle it has to close.
void IGmCtlSkEffectDrawImage(FrameId id, const Rect2f& rect, HFrameImageList list,
                             const GmCtlSkEffectArt& a, uint32_t index, uint32_t layer,
                             HGrModel* modelOut = nullptr) {
    UiCtlContentAddImage(id, rect, list, a.art, index, layer, modelOut, a.artDims);
}

// Null when the header has no instance slot or the slot is empty; the destroy paths rely on this
// to do nothing then.
template <class T> T* IGmCtlSkEffectGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<T*>(*hdr->param) : nullptr;
}

// For messages that need an instance: the same lookup, but a missing one is an assertion.
template <class T> T* IGmCtlSkEffectPtr(const FrameMsgHdr* hdr) {
    T* ptr = IGmCtlSkEffectGet<T>(hdr);
    ASSERT_MSG(ptr, "ptr");
    return ptr;
}

// Allocates the instance with the frame id first.
template <class T> T* IGmCtlSkEffectCreate(const FrameMsgHdr* hdr) {
    // A second create on the same frame would lose the first instance.
    ASSERT_MSG(!*hdr->param, "!*hdr.param");
    T* ptr = new (MemAlloc(sizeof(T), MEM_FLAG_ZERO, __FILE__)) T;
    // Every instance type used here therefore needs a frameId member.
    ptr->frameId = hdr->frameId;
    *hdr->param = ptr;
    return ptr;
}

template <class T> void IGmCtlSkEffectFree(const FrameMsgHdr* hdr) {
    if (T* ptr = IGmCtlSkEffectGet<T>(hdr)) {
        // Counterpart of the placement new in the create helper: destruct first, then give the
        // block back, then empty the slot.
        ptr->~T();
        MemFree(ptr);
        *hdr->param = nullptr;
    }
}

// Returns the message only if the given layer is among those painted, otherwise null, so callers
// add their content just for a layer that needs it.
const FramePaintDoneMsg* IGmCtlSkEffectPaint(const FrameMsgHdr* hdr, const void* param,
                                             uint32_t layer) {
    auto done = static_cast<const FramePaintDoneMsg*>(param);
    return done->layers & (1u << layer) ? done : nullptr;
}

float IGmCtlSkEffectElapsed(const void* param) {
    const float elapsed = static_cast<const FrameUpdateMsg*>(param)->elapsed;
    // The comparison is false for a negative value and for not a number alike, so both count as no
    // time passed and the counters never run backwards.
    return elapsed > 0.0f ? elapsed : 0.0f;
}

// ---- Static overlays ----

struct GmCtlSkEffectFrame {
    FrameId frameId;
};

// What sets one static overlay apart from another: the art and the image within it.
struct GmCtlSkEffectStaticRow {
    const GmCtlSkEffectArt* art;
    uint32_t image;
};
// The row index is the constant that each public wrapper passes, so the order here must follow
// those constants.
constexpr GmCtlSkEffectStaticRow s_gmCtlSkEffectStatics[GM_CTL_SK_EFFECT_STATICS] = {
    {&SK_EFFECT_ART_OVERLAY_A, 3}, {&SK_EFFECT_ART_SELECTED, 0}, {&SK_EFFECT_ART_HOVER, 0},
    {&SK_EFFECT_ART_OVERLAY_A, 1}, {&SK_EFFECT_ART_READY, 0},    {&SK_EFFECT_ART_HIGHLIGHT, 0},
};
// One list per row, even for the two rows that share the same art, so each class can create and
// close its own without regard to the other.
HFrameImageList sm_staticImageLists[GM_CTL_SK_EFFECT_STATICS];

// The procedure of the static overlay family, by row.
int GmCtlSkEffectStaticProc(uint32_t row, const FrameMsgHdr* hdr, const void* param, void* result) {
    const GmCtlSkEffectStaticRow& r = s_gmCtlSkEffectStatics[row];
    HFrameImageList& list = sm_staticImageLists[row];
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // The row's list is a reference into the shared array, so init and shutdown of one class
        // touch only its own entry.
        IGmCtlSkEffectListInit(&list, *r.art, "!sm_imageList");
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        IGmCtlSkEffectListShutdown(&list, "sm_imageList");
        break;
    case FRAME_MSG_CREATE:
        IGmCtlSkEffectCreate<GmCtlSkEffectFrame>(hdr);
        break;
    case FRAME_MSG_DESTROY:
        IGmCtlSkEffectFree<GmCtlSkEffectFrame>(hdr);
        break;
    case FRAME_MSG_PAINT_DONE:
        if (auto done = IGmCtlSkEffectPaint(hdr, param, SK_EFFECT_LAYER))
            IGmCtlSkEffectDrawImage(IGmCtlSkEffectPtr<GmCtlSkEffectFrame>(hdr)->frameId,
                                    done->frame, list, *r.art, r.image, SK_EFFECT_LAYER);
        break;
    default:
        break;
    }
    // Each message handled above still goes on to the default procedure.
    return FrameDefProc(hdr, param, result);
}

// ---- Unavailable ----

HFrameImageList sm_unavailableImageList;

// ---- Animated loop (pending use, and the adrenaline charge's image) ----

struct GmCtlSkEffectLoop {
    // Always 0 to 15, kept there by the mask.
    uint32_t image;
    // Seconds the current image has been showing.
    float phase;
};

// Starts at a random image and a random point within its step, so that effects created together
// need not move in unison.
void IGmCtlSkEffectLoopStart(GmCtlSkEffectLoop* loop) {
    loop->image = RandomGet() & (SK_EFFECT_LOOP_IMAGES - 1);
    loop->phase = RandomFloatRange(0.0f, SK_EFFECT_LOOP_STEP);
}

void IGmCtlSkEffectLoopStep(FrameId id, GmCtlSkEffectLoop* loop, float elapsed) {
    loop->phase += elapsed;
    // Written as a negated comparison so that a phase that is not a number leaves the image alone
    // too.
    if (!(loop->phase >= SK_EFFECT_LOOP_STEP))
        return;
    // The mask wraps 15 back to 0.
    loop->image = (loop->image + 1) & (SK_EFFECT_LOOP_IMAGES - 1);
    // The remainder is dropped, so one call moves on by one image at most: an elapsed time of 0.2
    // seconds advances one image, not three. At 60 updates a second an image lasts four of them.
    loop->phase = 0.0f;
    // Clearing the layer is what gets the new image painted.
    FrameContentClearLayers(id, 1u << SK_EFFECT_LAYER);
}

struct GmCtlSkEffectAnimated {
    FrameId frameId;
    GmCtlSkEffectLoop loop;
};
HFrameImageList sm_animatedImageList;

// ---- Adrenaline ----

struct GmCtlSkEffectAdrenaline {
    FrameId frameId;
    // The part of the image shown, 0 to 1; the setter message keeps it in that range.
    float fraction;
    GmCtlSkEffectLoop loop;
    // Seconds left; infinity means that no timer runs.
    float timer;
    // The next blink change happens once the timer is down to this value.
    float blinkThreshold;
    // Kept as 0 or 1 because the blink flips it with an exclusive or.
    uint32_t blank;
};
HFrameImageList sm_adrenalineImageList;

// Runs the image loop and the blinking of a timer near its end. With 10 seconds set, nothing
// blinks until 4 are left. The image then goes blank, and the next change is due a third of a
// second later, at about 3.67. The gaps shorten as time runs out.
void IGmCtlSkEffectAdrenalineUpdate(GmCtlSkEffectAdrenaline* a, float elapsed) {
    IGmCtlSkEffectLoopStep(a->frameId, &a->loop, elapsed);
    // An infinite timer stays infinite under this subtraction, so without a timer neither the
    // expiry nor the blinking below is reached.
    if (a->timer > 0.0f)
        a->timer -= elapsed;
    if (a->timer <= 0.0f) {
        // Out of time: blank for good.
        if (!a->blank) {
            // Cleared only on the change to blank; later updates find the flag set and just
            // return. A new timer message lifts the state.
            a->blank = 1;
            FrameContentClearLayers(a->frameId, 1u << SK_EFFECT_LAYER);
        }
        return;
    }
    if (a->timer > a->blinkThreshold)
        return;
    // One change per update, however far the timer has dropped below the threshold.
    a->blank ^= 1;
    // At 4 seconds left an eighth is 0.5 and is cut to a third; at 1.6 it is 0.2 and stands; at
    // 0.4 it is 0.05 and is raised to 0.0625.
    float step = a->timer / 8.0f;
    step = step < SK_EFFECT_BLINK_MIN   ? SK_EFFECT_BLINK_MIN
           : step > SK_EFFECT_BLINK_MAX ? SK_EFFECT_BLINK_MAX
                                        : step;
    const float next = a->timer - step;
    // Held at zero at the least: with 0.04 seconds left the step of 0.0625 would otherwise make
    // the threshold negative.
    a->blinkThreshold = next > 0.0f ? next : 0.0f;
    FrameContentClearLayers(a->frameId, 1u << SK_EFFECT_LAYER);
}

void IGmCtlSkEffectAdrenalinePaint(const GmCtlSkEffectAdrenaline* a, const Rect2f& r) {
    Coord2f texDims = {}, texPos = {};
    HGrMaterial material =
        FrameImageListGetImage(sm_adrenalineImageList, a->loop.image, &texDims, &texPos);
    // For a rectangle 64 high starting at 0 and a fraction of 0.25, the fill edge is 16: a quarter
    // of the image covers 0 to 16 and the stretched row covers the rest. When blank the edge falls
    // on y0, and the stretched row covers everything.
    const float fill = a->blank ? r.y0 : r.y0 + (r.y1 - r.y0) * a->fraction;
    // Above the fill the image's first texel row, stretched; below it the image's part.
    FrameContentAddMaterial(a->frameId, {r.x0, fill, r.x1, r.y1}, material, {texDims.x, 0.0f},
                            texPos, SK_EFFECT_LAYER, nullptr);
    FrameContentAddMaterial(a->frameId, {r.x0, r.y0, r.x1, fill}, material,
                            {texDims.x, texDims.y * (a->blank ? 0.0f : a->fraction)}, texPos,
                            SK_EFFECT_LAYER, nullptr);
    // The material came with a handle of its own; it is released only after both pieces have used
    // it.
    HandleClose(material);
}

// ---- Recharge ----

struct GmCtlSkEffectRecharge {
    // The model draws from the clock beside it, so the two share a lifetime and the model is
    // closed before the clock is destroyed.
    FrameId frameId;
    GmClock clock;
    HGrModel model;
};

// ---- Duration ----

constexpr int32_t SK_EFFECT_DURATION_BAR = 0;
constexpr uint32_t SK_EFFECT_DURATION_BAR_STYLE = 0x100;

// Turns remaining and total seconds into a bar value and a speed, after which the bar runs down
// without further messages. With a maximum of 1000, 5 of 20 seconds left gives a value of 250 and
// a speed of -50 a second.
void IGmCtlSkEffectDurationSet(FrameId id, const GmCtlSkEffectSeconds& s) {
    FrameId bar = FrameGetChild(id, SK_EFFECT_DURATION_BAR);
    // Both values are read from the bar, so the scale follows the maximum it was given at create.
    uintptr_t oldValue = 0, maximum = 0;
    FrameSendMessage(bar, CTL_PROGRESS_MSG_GET_CURR, nullptr, &oldValue);
    FrameSendMessage(bar, CTL_PROGRESS_MSG_GET_MAX, nullptr, &maximum);
    // Not a number counts as nothing left; +infinity as a duration without end.
    const float remaining = s.remaining == std::numeric_limits<float>::infinity()
                                ? s.remaining
                                : GmCtlSkEffectSanitizeSeconds(s.remaining);
    const float total = GmCtlSkEffectSanitizeSeconds(s.total);
    uintptr_t value;
    float rate = 0.0f;
    if (remaining == std::numeric_limits<float>::infinity()) {
        // A duration without end shows a full bar, and the speed stays 0.
        value = maximum;
    } else if (!(total > 0.0f)) {
        // A total of zero would divide by zero below; the bar is empty and stands still instead.
        value = 0;
    } else {
        // Computed in double so that a large maximum keeps its precision in the product.
        const double units = std::floor(double(maximum) * remaining / total);
        // Remaining time above the total is held at a full bar, which also keeps the conversion to
        // an integer within range.
        value = units >= double(maximum) ? maximum : uintptr_t(units);
        rate = -(float(maximum) / total);
    }
    // The bar flashes only when the new value is above the one it shows, as when the effect is
    // renewed; an ordinary countdown update does not flash.
    if (oldValue < value)
        FrameSendMessage(bar, UI_CTL_PROGRESS_THIN_MSG_FLASH, nullptr, nullptr);
    // The value travels in the pointer itself, whereas the speed is passed by address. The speed
    // is sent in every case, because a zero has to replace the speed of an earlier duration.
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_CURR, reinterpret_cast<const void*>(value), nullptr);
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_SPEED, &rate, nullptr);
}

// ---- Key label ----

struct GmCtlSkEffectKey {
    FrameId frameId;
    // A key code up to FRAME_KEYS; that limit itself is the value before any key is set.
    uint32_t key;
};
HFrameImageList sm_keyImageList;

// ---- Pending download ----

struct GmCtlSkEffectPending {
    FrameId frameId;
    // Never zero once create has passed its assertion.
    uint32_t m_pendingFileId;
};
HFrameImageList sm_pendingImageList;

// Polled by the pending effect; true ends its waiting.
bool IGmCtlSkEffectFileArrived(uint32_t fileId) {
#if defined(_WIN32)
    return FileExistsId(nullptr, fileId, 0);
#else
    // False for every id, so off Windows the pending effect keeps polling and does not fade out by
    // itself.
    return fileId && false; // no data archive off Windows
#endif
}

// ---- Requirement badges ----

struct GmCtlSkEffectBadges {
    FrameId frameId;
    // What to show. In the first three fields a value equal to the count of its kind means none.
    GmCtlSkEffectRequirements req;
};
HFrameImageList sm_providedComboLinkImageList;
HFrameImageList sm_requiredComboLinkImageList;
HFrameImageList sm_requiredWeaponTypeImageList;
HFrameImageList sm_requirementsFailedImageList;

// Maps a combo state to its cell, as the cells are not in state order: state 0 is cell 3, while 1
// to 3 are cells 0 to 2. A value outside 0 to 5 asserts.
uint32_t IGmCtlSkEffectProvidedImage(uint32_t providedComboState) {
    switch (providedComboState) {
    case 0:
        return 3;
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        return 4;
    case 5:
        return 5;
    default:
        ASSERT_NO_VALID_CASE(providedComboState);
    }
    return 0;
}

uint32_t IGmCtlSkEffectWeaponImage(uint32_t requiredWeaponType) {
    // Indexed by weapon type; each of the nine cells appears exactly once. Type 2, for instance,
    // uses cell 4.
    static constexpr uint32_t images[SKILL_STIPULATIONS_WEAPON_TYPES] = {3, 0, 4, 2, 5, 7, 8, 6, 1};
    // Tested before the table is read. The value for no weapon equals the count and would land
    // here, so the caller has to filter it out first.
    if (requiredWeaponType >= SKILL_STIPULATIONS_WEAPON_TYPES)
        ASSERT_NO_VALID_CASE(requiredWeaponType);
    return images[requiredWeaponType];
}

// The same order as the provided states, but there are only five links, so 5 asserts here.
uint32_t IGmCtlSkEffectLinkImage(uint32_t requiredComboLink) {
    switch (requiredComboLink) {
    case 0:
        return 3;
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        return 4;
    default:
        ASSERT_NO_VALID_CASE(requiredComboLink);
    }
    return 0;
}

// Draws up to two badges: the provided combo at the x1 side, and at the left either the weapon or
// the required combo link.
void IGmCtlSkEffectBadgesPaint(const GmCtlSkEffectBadges* b, const Rect2f& r) {
    const float w = r.x1 - r.x0, h = r.y1 - r.y0;
    const GmCtlSkEffectRequirements& q = b->req;
    // The check keeps the value for none away from the image lookup, which would assert on it.
    if (q.providedComboState != GM_CTL_SK_EFFECT_COMBO_STATES)
        IGmCtlSkEffectDrawImage(
            b->frameId,
            {r.x1 - w * SK_EFFECT_BADGE_SMALL, r.y1 - h * SK_EFFECT_BADGE_SMALL, r.x1, r.y1},
            sm_providedComboLinkImageList, SK_EFFECT_ART_PROVIDED_COMBO,
            IGmCtlSkEffectProvidedImage(q.providedComboState), SK_EFFECT_BADGE_LAYER);
    if (q.requiredWeaponType != SKILL_STIPULATIONS_WEAPON_TYPES) {
        // The weapon badge leaves no room for the combo link.
        IGmCtlSkEffectDrawImage(
            b->frameId,
            {0.0f, r.y1 - h * SK_EFFECT_BADGE_TALL, SK_EFFECT_BADGE_WEAPON_WIDTH * w, r.y1},
            sm_requiredWeaponTypeImageList, SK_EFFECT_ART_WEAPON,
            IGmCtlSkEffectWeaponImage(q.requiredWeaponType), SK_EFFECT_BADGE_LAYER);
    } else if (q.requiredComboLink != GM_CTL_SK_EFFECT_COMBO_LINKS) {
        // Reached only without a required weapon. On a 56 by 56 frame this badge is 32 by 32,
        // while the weapon badge in the same corner is 21 by 64 and so reaches 8 units past the
        // frame.
        const Coord2f corner = {0.0f, r.y1 - h * SK_EFFECT_BADGE_SMALL};
        IGmCtlSkEffectDrawImage(b->frameId,
                                {corner.x, corner.y, corner.x + w * SK_EFFECT_BADGE_SMALL,
                                 corner.y + h * SK_EFFECT_BADGE_SMALL},
                                sm_requiredComboLinkImageList, SK_EFFECT_ART_REQUIRED_COMBO,
                                IGmCtlSkEffectLinkImage(q.requiredComboLink),
                                SK_EFFECT_BADGE_LAYER);
    }
}

} // namespace

// Makes any float usable as a time: negative values and not a number become 0, and larger values,
// infinity included, are cut to the maximum. A caller to whom infinity means something must test
// for it beforehand, as the duration effect does.
float GmCtlSkEffectSanitizeSeconds(float seconds) {
    if (!(seconds > 0.0f))
        return 0.0f;
    return seconds < GM_CTL_SK_EFFECT_MAX_SECONDS ? seconds : GM_CTL_SK_EFFECT_MAX_SECONDS;
}

// A frame procedure has no argument for a table row, so each static overlay gets a thin wrapper
// that supplies its own.
int GmCtlSkEffectOverlayAProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return GmCtlSkEffectStaticProc(GM_CTL_SK_EFFECT_OVERLAY_A, hdr, param, result);
}
int GmCtlSkEffectSelectedProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return GmCtlSkEffectStaticProc(GM_CTL_SK_EFFECT_SELECTED, hdr, param, result);
}
int GmCtlSkEffectHoverProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return GmCtlSkEffectStaticProc(GM_CTL_SK_EFFECT_HOVER, hdr, param, result);
}
int GmCtlSkEffectActivatingProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return GmCtlSkEffectStaticProc(GM_CTL_SK_EFFECT_ACTIVATING, hdr, param, result);
}
int GmCtlSkEffectReadyProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return GmCtlSkEffectStaticProc(GM_CTL_SK_EFFECT_READY, hdr, param, result);
}
int GmCtlSkEffectHighlightProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return GmCtlSkEffectStaticProc(GM_CTL_SK_EFFECT_HIGHLIGHT, hdr, param, result);
}

// Like a static overlay, except that its list is filled from a texture file and its model is
// tinted at every paint.
int GmCtlSkEffectUnavailableProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        ASSERT_MSG(!sm_unavailableImageList, "!sm_imageList");
        const GmCtlSkEffectArt& a = SK_EFFECT_ART_UNAVAILABLE;
        sm_unavailableImageList =
            FrameImageListCreate(a.format, a.materialWord, a.flags, a.imgDims, 0);
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(SK_EFFECT_UNAVAILABLE_TEXTURE, path);
        HGrTexture texture = GrTextureCreateFromFile(path, SK_EFFECT_UNAVAILABLE_TEXTURE_FLAGS);
        // Painting asks for image 0, so this has to stay the first image allocated in the list.
        const uint32_t index = FrameImageListAllocImage(sm_unavailableImageList);
        FrameImageListBltImage(sm_unavailableImageList, index, texture, {0, 0}, 0, 0);
        // Only the copy in the list is used from here on.
        HandleClose(texture);
        break;
    }
    case FRAME_MSG_CLASS_SHUTDOWN:
        IGmCtlSkEffectListShutdown(&sm_unavailableImageList, "sm_imageList");
        break;
    case FRAME_MSG_CREATE:
        IGmCtlSkEffectCreate<GmCtlSkEffectFrame>(hdr);
        break;
    case FRAME_MSG_DESTROY:
        IGmCtlSkEffectFree<GmCtlSkEffectFrame>(hdr);
        break;
    case FRAME_MSG_PAINT_DONE:
        if (auto done = IGmCtlSkEffectPaint(hdr, param, SK_EFFECT_LAYER)) {
            HGrModel model = nullptr;
            IGmCtlSkEffectDrawImage(IGmCtlSkEffectPtr<GmCtlSkEffectFrame>(hdr)->frameId,
                                    done->frame, sm_unavailableImageList, SK_EFFECT_ART_UNAVAILABLE,
                                    0, SK_EFFECT_LAYER, &model);
            // The tint is applied to the model just added, not to the shared list. The handle
            // received with it is closed afterwards, so repeated paints do not pile up handles.
            if (model) {
                GrModelSetColor(model, SK_EFFECT_UNAVAILABLE_COLOR);
                HandleClose(model);
            }
        }
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Plays the sixteen images in a loop: update messages move the index on, and the paint draws
// whichever one is current.
int GmCtlSkEffectAnimatedProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        IGmCtlSkEffectListInit(&sm_animatedImageList, SK_EFFECT_ART_ANIMATED, "!sm_imageList");
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        IGmCtlSkEffectListShutdown(&sm_animatedImageList, "sm_imageList");
        break;
    case FRAME_MSG_CREATE:
        IGmCtlSkEffectLoopStart(&IGmCtlSkEffectCreate<GmCtlSkEffectAnimated>(hdr)->loop);
        // Without this subscription no update messages arrive and the loop stands on its first
        // image.
        FrameSubscribe(hdr->frameId, FRAME_MSG_UPDATE);
        break;
    case FRAME_MSG_DESTROY:
        IGmCtlSkEffectFree<GmCtlSkEffectAnimated>(hdr);
        break;
    case FRAME_MSG_UPDATE: {
        auto a = IGmCtlSkEffectPtr<GmCtlSkEffectAnimated>(hdr);
        IGmCtlSkEffectLoopStep(a->frameId, &a->loop, IGmCtlSkEffectElapsed(param));
        break;
    }
    case FRAME_MSG_PAINT_DONE:
        if (auto done = IGmCtlSkEffectPaint(hdr, param, SK_EFFECT_LAYER)) {
            auto a = IGmCtlSkEffectPtr<GmCtlSkEffectAnimated>(hdr);
            IGmCtlSkEffectDrawImage(a->frameId, done->frame, sm_animatedImageList,
                                    SK_EFFECT_ART_ANIMATED, a->loop.image, SK_EFFECT_LAYER);
        }
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int GmCtlSkEffectAdrenalineProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        IGmCtlSkEffectListInit(&sm_adrenalineImageList, SK_EFFECT_ART_ADRENALINE, "!sm_imageList");
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        IGmCtlSkEffectListShutdown(&sm_adrenalineImageList, "sm_imageList");
        break;
    case FRAME_MSG_CREATE: {
        auto a = IGmCtlSkEffectCreate<GmCtlSkEffectAdrenaline>(hdr);
        // Until told otherwise the whole image shows and no timer runs.
        a->fraction = 1.0f;
        a->timer = std::numeric_limits<float>::infinity();
        IGmCtlSkEffectLoopStart(&a->loop);
        FrameSubscribe(hdr->frameId, FRAME_MSG_UPDATE);
        break;
    }
    case FRAME_MSG_DESTROY:
        IGmCtlSkEffectFree<GmCtlSkEffectAdrenaline>(hdr);
        break;
    case FRAME_MSG_UPDATE:
        IGmCtlSkEffectAdrenalineUpdate(IGmCtlSkEffectPtr<GmCtlSkEffectAdrenaline>(hdr),
                                       IGmCtlSkEffectElapsed(param));
        break;
    case FRAME_MSG_PAINT_DONE:
        if (auto done = IGmCtlSkEffectPaint(hdr, param, SK_EFFECT_LAYER))
            IGmCtlSkEffectAdrenalinePaint(IGmCtlSkEffectPtr<GmCtlSkEffectAdrenaline>(hdr),
                                          done->frame);
        break;
    case GM_CTL_SK_EFFECT_ADRENALINE_MSG_FRACTION: {
        auto a = IGmCtlSkEffectPtr<GmCtlSkEffectAdrenaline>(hdr);
        ASSERT_MSG(param, "fraction");
        // Held to 0..1, since painting uses it directly for the fill edge and the texture height:
        // 1.5 becomes 1 and -0.2 becomes 0.
        float fraction = *static_cast<const float*>(param);
        // Not a number shows the whole image, as a charge with nothing to pay does.
        fraction = !(fraction == fraction) ? 1.0f
                   : fraction < 0.0f       ? 0.0f
                   : fraction > 1.0f       ? 1.0f
                                           : fraction;
        // An unchanged fraction costs no repaint, so senders may repeat it freely.
        if (fraction != a->fraction) {
            a->fraction = fraction;
            FrameContentClearLayers(a->frameId, 1u << SK_EFFECT_LAYER);
        }
        return 0;
    }
    case GM_CTL_SK_EFFECT_ADRENALINE_MSG_TIMER: {
        auto a = IGmCtlSkEffectPtr<GmCtlSkEffectAdrenaline>(hdr);
        ASSERT_MSG(param, "seconds");
        // Zero or less expires the timer, and the next update blanks the image.
        const float seconds = *static_cast<const float*>(param);
        // Not a number means no timer, as before any was given.
        a->timer = !(seconds == seconds) ? std::numeric_limits<float>::infinity()
                   : seconds > 0.0f      ? seconds
                                         : 0.0f;
        // A timer below the blink start uses itself as the threshold, so with 2.5 seconds the
        // blinking begins at the next update; with 10 seconds it waits until 4 are left.
        a->blinkThreshold = a->timer < SK_EFFECT_BLINK_START ? a->timer : SK_EFFECT_BLINK_START;
        // Shows the image again after an earlier expiry. No layer is cleared here, so the change
        // appears with the next repaint, which the image loop soon brings about.
        a->blank = 0;
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int GmCtlSkEffectRechargeProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        auto r = IGmCtlSkEffectCreate<GmCtlSkEffectRecharge>(hdr);
        GmClockInit(&r->clock, 0.0f);
        // Built as a unit square; the paint case scales it to the frame.
        r->model = GmClockCreateModel(&r->clock, {0.0f, 0.0f, 1.0f, 1.0f});
        break;
    }
    case FRAME_MSG_DESTROY:
        if (auto r = IGmCtlSkEffectGet<GmCtlSkEffectRecharge>(hdr)) {
            // The model goes first because it draws the clock's data.
            HandleClose(r->model);
            GmClockDestroy(&r->clock);
            IGmCtlSkEffectFree<GmCtlSkEffectRecharge>(hdr);
        }
        break;
    case GM_CTL_SK_EFFECT_RECHARGE_MSG_SET: {
        auto r = IGmCtlSkEffectPtr<GmCtlSkEffectRecharge>(hdr);
        ASSERT_MSG(param, "seconds");
        const auto* s = static_cast<const GmCtlSkEffectSeconds*>(param);
        const float a = GmCtlSkEffectSanitizeSeconds(s->remaining),
                    b = GmCtlSkEffectSanitizeSeconds(s->total);
        // The clock takes the time already spent, not the time left: 3 of 10 seconds remaining
        // starts it at 7. Remaining time equal to or above the total starts it at 0.
        GmClockSet(&r->clock, a != b && b > a ? b - a : 0.0f, b);
        // Updates run only while there is something to count; the update case unsubscribes at the
        // end.
        FrameSubscribe(hdr->frameId, FRAME_MSG_UPDATE);
        return 0;
    }
    case FRAME_MSG_UPDATE: {
        // The model draws the clock's dynaset as it stands: nothing to repaint.
        auto r = IGmCtlSkEffectPtr<GmCtlSkEffectRecharge>(hdr);
        if (!GmClockAdvance(&r->clock, IGmCtlSkEffectElapsed(param))) {
            // Unsubscribes before telling the parent. In the other order, a parent answering with
            // a new recharge would have its fresh subscription removed right away.
            FrameUnsubscribe(hdr->frameId, FRAME_MSG_UPDATE);
            FrameNotifyParent(hdr->frameId, GM_CTL_SK_EFFECT_RECHARGE_NOTIFY_DONE, nullptr,
                              nullptr);
        }
        break;
    }
    case FRAME_MSG_PAINT_DONE:
        if (auto done = IGmCtlSkEffectPaint(hdr, param, SK_EFFECT_LAYER)) {
            auto r = IGmCtlSkEffectPtr<GmCtlSkEffectRecharge>(hdr);
            FrameContentAddModels(r->frameId, 1, &r->model, SK_EFFECT_LAYER);
            GrTransformSetIdentity(GR_TRANSFORM_WORLD);
            // Stretches the unit square to the painted size, so a resized frame gets a matching
            // clock at its next paint.
            GrTransformScaleXyz(GR_TRANSFORM_WORLD, {done->width, done->height, 1.0f});
            GrModelSetWorldTransform(r->model, 0);
        }
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Holds one thin progress bar as a child and passes colour and time on to it; the frame itself
// draws nothing here.
int GmCtlSkEffectDurationProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        IGmCtlSkEffectCreate<GmCtlSkEffectFrame>(hdr);
        FrameId bar = FrameCreate(hdr->frameId, SK_EFFECT_DURATION_BAR_STYLE,
                                  SK_EFFECT_DURATION_BAR, UiCtlProgressThinProc, nullptr, nullptr);
        // The maximum has to be in place before the first duration arrives, because values and
        // speed are computed from what the bar reports.
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX,
                         reinterpret_cast<const void*>(uintptr_t(GM_CTL_SK_EFFECT_DURATION_MAX)),
                         nullptr);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_CURR, nullptr, nullptr);
        break;
    }
    case FRAME_MSG_DESTROY:
        IGmCtlSkEffectFree<GmCtlSkEffectFrame>(hdr);
        break;
    case FRAME_MSG_RESIZED: {
        const auto* m = static_cast<const FrameResizedMsg*>(param);
        FrameId bar = FrameGetChild(hdr->frameId, SK_EFFECT_DURATION_BAR);
        // Only the measured height is used; the width comes from the frame.
        const Coord2f measured = FrameMeasure(bar, {0.0f, 0.0f});
        const float w = m->clientWidth, p = FrameGetPixelSize();
        // Rounded down to a whole pixel so the thin bar does not straddle two rows: at a height of
        // 56 and a pixel size of 1, 2.24 becomes 2. A pixel size of 0 would divide by zero, so the
        // bar then sits at 0.
        const float y = p > 0.0f ? std::floor(SK_EFFECT_BAR_Y * m->clientHeight / p) * p : 0.0f;
        // Centred across the frame: a width of 56 gives a bar 47.6 wide starting at 4.2.
        FrameSetRect(bar, {0.5f * w - SK_EFFECT_BAR_WIDTH * 0.5f * w, y},
                     {SK_EFFECT_BAR_WIDTH * w, measured.y});
        break;
    }
    case GM_CTL_SK_EFFECT_DURATION_MSG_COLOR:
        ASSERT_MSG(param, "color");
        FrameSendMessage(FrameGetChild(IGmCtlSkEffectPtr<GmCtlSkEffectFrame>(hdr)->frameId,
                                       SK_EFFECT_DURATION_BAR),
                         UI_CTL_PROGRESS_THIN_MSG_COLOR, param, nullptr);
        return 0;
    case GM_CTL_SK_EFFECT_DURATION_MSG_SET:
        ASSERT_MSG(param, "seconds");
        IGmCtlSkEffectDurationSet(IGmCtlSkEffectPtr<GmCtlSkEffectFrame>(hdr)->frameId,
                                  *static_cast<const GmCtlSkEffectSeconds*>(param));
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Maps key codes to the label images 0 to 21, or -1 for a key without a label.
int32_t GmCtlSkEffectKeyImage(uint32_t key) {
    if (key >= 0x31 && key <= 0x39)
        return int32_t(key - 0x31);
    // This range shares the images of the one above: 0x31 and 0x60 both give image 0.
    if (key >= 0x60 && key <= 0x68)
        return int32_t(key - 0x60);
    if (key == 0x30 || key == 0x5F)
        return 9;
    // These follow the first ten images: 0x20 gives 10 and 0x2B gives 21, the last one in the art.
    if (key >= 0x20 && key <= 0x2B)
        return int32_t(key - 0x20 + 10);
    return -1;
}

int GmCtlSkEffectKeyProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        IGmCtlSkEffectListInit(&sm_keyImageList, SK_EFFECT_ART_KEY, "!sm_imageList");
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        IGmCtlSkEffectListShutdown(&sm_keyImageList, "sm_imageList");
        break;
    case FRAME_MSG_CREATE:
        IGmCtlSkEffectCreate<GmCtlSkEffectKey>(hdr)->key = FRAME_KEYS;
        break;
    case FRAME_MSG_DESTROY:
        IGmCtlSkEffectFree<GmCtlSkEffectKey>(hdr);
        break;
    // Asks for 24 by 24 but not more than is available: 20 by 40 gives 20 by 24. Returning 1 here
    // bypasses the default procedure.
    case FRAME_MSG_MEASURE: {
        const auto* m = static_cast<const FrameMeasureMsg*>(param);
        if (m->desired)
            *m->desired = {m->availWidth < SK_EFFECT_KEY_SIDE ? m->availWidth : SK_EFFECT_KEY_SIDE,
                           m->availHeight < SK_EFFECT_KEY_SIDE ? m->availHeight
                                                               : SK_EFFECT_KEY_SIDE};
        return 1;
    }
    case GM_CTL_SK_EFFECT_KEY_MSG_SET: {
        auto k = IGmCtlSkEffectPtr<GmCtlSkEffectKey>(hdr);
        // The key code is carried in the parameter itself, so a null pointer simply means code 0.
        const uint32_t key = uint32_t(reinterpret_cast<uintptr_t>(param));
        ASSERT_MSG(key <= FRAME_KEYS, "key <= KEYS");
        // Only a different key clears the content and so leads to a repaint.
        if (key != k->key) {
            k->key = key;
            FrameContentClear(k->frameId);
        }
        return 0;
    }
    case FRAME_MSG_PAINT_DONE:
        if (auto done = IGmCtlSkEffectPaint(hdr, param, SK_EFFECT_LAYER)) {
            auto k = IGmCtlSkEffectPtr<GmCtlSkEffectKey>(hdr);
            const int32_t image = GmCtlSkEffectKeyImage(k->key);
            // A key without an image leaves the frame empty.
            if (image >= 0)
                IGmCtlSkEffectDrawImage(k->frameId, done->frame, sm_keyImageList, SK_EFFECT_ART_KEY,
                                        uint32_t(image), SK_EFFECT_LAYER);
        }
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Shows a picture while a file is awaited: a timer polls for the file, and once it is there the
// frame fades out and is destroyed.
int GmCtlSkEffectPendingProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        IGmCtlSkEffectListInit(&sm_pendingImageList, SK_EFFECT_ART_PENDING, "!sm_imageList");
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        IGmCtlSkEffectListShutdown(&sm_pendingImageList, "sm_imageList");
        break;
    case FRAME_MSG_CREATE: {
        // The parameter points at a word that holds the id, hence the extra dereference.
        auto p = IGmCtlSkEffectCreate<GmCtlSkEffectPending>(hdr);
        // The create parameter word is the file id.
        p->m_pendingFileId =
            uint32_t(reinterpret_cast<uintptr_t>(*static_cast<const void* const*>(param)));
        ASSERT_MSG(p->m_pendingFileId, "m_pendingFileId");
        FrameSetTimer(hdr->frameId, SK_EFFECT_PENDING_TIMER, GM_CTL_SK_EFFECT_PENDING_POLL_SECONDS);
        break;
    }
    case FRAME_MSG_DESTROY:
        IGmCtlSkEffectFree<GmCtlSkEffectPending>(hdr);
        break;
    case FRAME_MSG_TIMER: {
        auto p = IGmCtlSkEffectPtr<GmCtlSkEffectPending>(hdr);
        // Timers with another code are left to the default procedure.
        if (static_cast<const FrameTimerMsg*>(param)->code != SK_EFFECT_PENDING_TIMER)
            break;
        // On arrival the timer is not set again, so the fade starts only once; otherwise the next
        // poll is scheduled.
        if (IGmCtlSkEffectFileArrived(p->m_pendingFileId))
            FrameFadeOpacity(p->frameId, 1.0f, 0.0f, GM_CTL_SK_EFFECT_PENDING_FADE_SECONDS,
                             FRAME_FADE_DESTROY);
        else
            FrameSetTimer(p->frameId, SK_EFFECT_PENDING_TIMER,
                          GM_CTL_SK_EFFECT_PENDING_POLL_SECONDS);
        break;
    }
    case FRAME_MSG_PAINT_DONE:
        if (auto done = IGmCtlSkEffectPaint(hdr, param, SK_EFFECT_LAYER))
            IGmCtlSkEffectDrawImage(IGmCtlSkEffectPtr<GmCtlSkEffectPending>(hdr)->frameId,
                                    done->frame, sm_pendingImageList, SK_EFFECT_ART_PENDING, 0,
                                    SK_EFFECT_LAYER);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Shows what a skill needs and provides as badges, with a picture underneath while the
// requirements are not met. It draws only what the last set message described.
int GmCtlSkEffectRequirementsProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        IGmCtlSkEffectListInit(&sm_providedComboLinkImageList, SK_EFFECT_ART_PROVIDED_COMBO,
                               "!sm_providedComboLinkImageList");
        IGmCtlSkEffectListInit(&sm_requiredComboLinkImageList, SK_EFFECT_ART_REQUIRED_COMBO,
                               "!sm_requiredComboLinkImageList");
        IGmCtlSkEffectListInit(&sm_requiredWeaponTypeImageList, SK_EFFECT_ART_WEAPON,
                               "!sm_requiredWeaponTypeImageList");
        IGmCtlSkEffectListInit(&sm_requirementsFailedImageList, SK_EFFECT_ART_FAILED,
                               "!sm_requirementsFailedImageList");
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        IGmCtlSkEffectListShutdown(&sm_providedComboLinkImageList, "sm_providedComboLinkImageList");
        IGmCtlSkEffectListShutdown(&sm_requiredComboLinkImageList, "sm_requiredComboLinkImageList");
        IGmCtlSkEffectListShutdown(&sm_requiredWeaponTypeImageList,
                                   "sm_requiredWeaponTypeImageList");
        IGmCtlSkEffectListShutdown(&sm_requirementsFailedImageList,
                                   "sm_requirementsFailedImageList");
        break;
    case FRAME_MSG_CREATE:
        // Starts without any badge but with the requirements counted as failed, so the failed
        // picture shows until a set message clears it.
        IGmCtlSkEffectCreate<GmCtlSkEffectBadges>(hdr)->req = {GM_CTL_SK_EFFECT_COMBO_STATES,
                                                               GM_CTL_SK_EFFECT_COMBO_LINKS,
                                                               SKILL_STIPULATIONS_WEAPON_TYPES, 1};
        break;
    case FRAME_MSG_DESTROY:
        IGmCtlSkEffectFree<GmCtlSkEffectBadges>(hdr);
        break;
    case GM_CTL_SK_EFFECT_REQUIREMENTS_MSG_FAILED:
        // The answer is the procedure's return value; the result pointer is not used.
        return int(IGmCtlSkEffectPtr<GmCtlSkEffectBadges>(hdr)->req.requirementsFailed);
    case GM_CTL_SK_EFFECT_REQUIREMENTS_MSG_SET: {
        auto b = IGmCtlSkEffectPtr<GmCtlSkEffectBadges>(hdr);
        ASSERT_MSG(param, "msg");
        const auto& msg = *static_cast<const GmCtlSkEffectRequirements*>(param);
        // The count itself is allowed and means no weapon. The combo values are not checked here;
        // a wrong one asserts when its badge is painted.
        ASSERT_MSG(msg.requiredWeaponType <= SKILL_STIPULATIONS_WEAPON_TYPES,
                   "msg.requiredWeaponType <= SKILL_STIPULATIONS_WEAPON_TYPES");
        const GmCtlSkEffectRequirements& q = b->req;
        // Returns 0 when nothing changes and 1 after an update, so the sender can tell whether the
        // display was affected.
        if (msg.providedComboState == q.providedComboState &&
            msg.requiredComboLink == q.requiredComboLink &&
            msg.requiredWeaponType == q.requiredWeaponType &&
            msg.requirementsFailed == q.requirementsFailed)
            return 0;
        b->req = msg;
        // Clears the whole content instead of one layer, since the change may affect the failed
        // picture, the badges or both.
        FrameContentClear(b->frameId);
        return 1;
    }
    case FRAME_MSG_PAINT_DONE: {
        // Looks at the layers directly because this effect uses two, and either may be painted
        // without the other.
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        auto b = IGmCtlSkEffectPtr<GmCtlSkEffectBadges>(hdr);
        if (done->layers & (1u << SK_EFFECT_LAYER) && b->req.requirementsFailed)
            IGmCtlSkEffectDrawImage(b->frameId, done->frame, sm_requirementsFailedImageList,
                                    SK_EFFECT_ART_FAILED, 0, SK_EFFECT_LAYER);
        if (done->layers & (1u << SK_EFFECT_BADGE_LAYER))
            IGmCtlSkEffectBadgesPaint(b, done->frame);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
