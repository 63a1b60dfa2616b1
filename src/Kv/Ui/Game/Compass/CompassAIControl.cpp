// The compass's command-button arc.
#include "Kv/Ui/Game/Compass/CompassAIControl.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Party/Cli/PyCliParty.h"
#include "Kv/Ui/Game/Compass/Compass.h"
#include "Kv/Ui/UiTip.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameTipApi.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Text/Text.h"

#include <cmath>
#include <new>

namespace {

// Ring radii 0.359375 and 0.484375 of the size, squared.
constexpr float COMPASS_AI_RING_INNER_SQ = 0.129150390625f;
constexpr float COMPASS_AI_RING_OUTER_SQ = 0.234619140625f;
// The cosine bounds of buttons 0..3 and clear-all along the ring.
constexpr float COMPASS_AI_RING_BOUNDS[6] = {-0.520667f, -0.251113f, 0.0528229f, 0.337979f, 0.619561f, 0.887481f};
// Tooltip texts by state: clear-all, placed, party flag (not leading, leading), heroes.
constexpr uint32_t COMPASS_AI_TIP_TEXTS[7] = {24, 51741, 50495, 51766, 50496, 50496, 50496};

// Scales the arc's model by the shorter side, so a 300 by 330 frame gives a scale of 300 and the
// art stays square. GrModelSetWorldTransform works from the transform on top of the stack, so the
// scale comes before it, and the push and pop keep it from other drawing. Create and Resize call
// this once width and height are stored.
void ICompassAIPlace(CompassAIControl* arc) {
    if (!arc->model)
        return;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformScale(GR_TRANSFORM_WORLD, std::fmin(arc->width, arc->height));
    GrModelSetWorldTransform(arc->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// The preset value means that an unanswered message reads as no command armed.
uint32_t ICompassAIArmed(FrameId compass) {
    uint32_t armed = COMPASS_NO_COMMAND;
    FrameSendMessage(compass, COMPASS_MSG_GET_COMMAND, nullptr, &armed);
    return armed;
}

// The command number travels in the param pointer itself, not behind it, so the receiver must cast
// it back instead of dereferencing it.
bool ICompassAIPlaced(FrameId compass, uint32_t command) {
    uint32_t placed = 0;
    FrameSendMessage(compass, COMPASS_MSG_IS_FLAG_PLACED, reinterpret_cast<const void*>(uintptr_t(command)), &placed);
    return placed != 0;
}

// The c-th activated hero's agent (c from 1), else 0.
AgentId ICompassAIHero(uint32_t command) {
    // The index is the enumeration's cursor, while n counts the heroes seen. Command 0 never
    // matches, because n is already 1 at the first comparison.
    uint32_t index = 0;
    uint32_t n = 0;
    while (const HeroActivated* hero = CharCliHeroEnumActivated(&index))
        if (++n == command)
            return hero->agent;
    return 0;
}

// Picks placement first, then text. The text is rebuilt only when tipState changes or the frame
// has lost its tip, so repeated calls under a steady hover leave the tip alone.
void ICompassAITip(CompassAIControl* arc) {
    const FrameId frame = arc->frame;
    Coord2f corner = FrameMapPoint(frame, {0, 0}, 0);
    Coord2f rootSize = {};
    FrameGetClientGeometry(0, nullptr, &rootSize, nullptr, nullptr);
    // The frame's origin is compared with a quarter of the root's width: in a root 1600 wide, an
    // origin past 400 takes the first placement and the rest take the mirrored offset.
    if (corner.x > rootSize.x / 4) {
        const float offset[2] = {arc->width / 4, arc->height * 0.1f};
        FrameSetTipPlacement(frame, 12, 3, offset);
    } else {
        const float offset[2] = {-arc->width / 4, arc->height * 0.1f};
        FrameSetTipPlacement(frame, 10, 5, offset);
    }
    if (arc->clearHovered) {
        if (arc->tipState != 0 || !FrameHasTip(frame)) {
            arc->tipState = 0;
            const char16_t* coded = TextEncodeId(COMPASS_AI_TIP_TEXTS[0]);
            // The size is in bytes and includes the terminating zero.
            FrameSetTip(frame, 0, UiTipTextProc, coded, uint32_t((StrLen(coded) + 1) * sizeof(char16_t)));
        }
        return;
    }
    if (arc->hovered == COMPASS_NO_COMMAND) {
        // tipState keeps its old value here, so the FrameHasTip tests are what bring the tip back
        // when the same button is hovered again.
        FrameClearTip(frame);
        return;
    }
    // A placed flag wins over the other texts. Otherwise command 0 depends on leadership and
    // heroes 1..3 map to states 4..6, so hero 2 gives 5. The limit of 3 keeps the state inside the
    // seven-entry text table.
    const uint32_t c = arc->hovered;
    uint32_t state = COMPASS_AI_TIP_NONE;
    if (ICompassAIPlaced(frame, c))
        state = 1;
    else if (c == 0)
        state = PartyCliIsLeader() ? 3 : 2;
    else if (c <= 3)
        state = 3 + c;
    if (state == COMPASS_AI_TIP_NONE) {
        arc->tipState = state;
        FrameClearTip(frame);
        return;
    }
    if (state == arc->tipState && FrameHasTip(frame))
        return;
    arc->tipState = state;
    const char16_t* coded;
    // The hero texts take the hero's name as a parameter; a null name becomes an empty string.
    if (state >= 4) {
        const char16_t* name = CharCliAgentGetName(ICompassAIHero(c));
        const TextParam params[2] = {TextParamText(10, name ? name : u""), TEXT_PARAM_END};
        coded = TextEncodeIdParams(COMPASS_AI_TIP_TEXTS[state], params);
    } else {
        coded = TextEncodeId(COMPASS_AI_TIP_TEXTS[state]);
    }
    FrameSetTip(frame, 0, UiTipTextProc, coded, uint32_t((StrLen(coded) + 1) * sizeof(char16_t)));
}

} // namespace

uint32_t CompassAIRingTarget(float width, float height, const Coord2f& point) {
    // Written as negated comparisons so that NaN is rejected along with zero and negative sizes,
    // before the divisions below.
    if (!(width > 0) || !(height > 0))
        return COMPASS_AI_RING_NONE;
    // Each axis is divided by its own side, putting the centre at 0 and the edges at -0.5 and 0.5.
    const float nx = point.x / width - 0.5f, ny = point.y / height - 0.5f;
    const float d2 = nx * nx + ny * ny;
    if (!(d2 > COMPASS_AI_RING_INNER_SQ && d2 < COMPASS_AI_RING_OUTER_SQ && ny < 0))
        return COMPASS_AI_RING_NONE;
    // The inner radius test above keeps d2 away from zero. In a 200 by 200 frame, point (100, 16)
    // gives nx 0, ny -0.42 and d2 0.1764; the cosine 0 lies between -0.251 and 0.053, so the
    // result is 1.
    const float c = nx / std::sqrt(d2);
    for (uint32_t i = 0; i < 5; ++i)
        if (c > COMPASS_AI_RING_BOUNDS[i] && c < COMPASS_AI_RING_BOUNDS[i + 1])
            return i;
    return COMPASS_AI_RING_NONE;
}

// Hero command c needs at least c activated heroes: with two, commands 1 and 2 are available and 3
// is not. Command 0 needs one activated hero, or leadership of a party that has henchmen or
// heroes.
bool CompassAIIsAvailable(uint32_t command) {
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST || command >= AI_COMMAND_FLAGS)
        return false;
    const uint32_t heroes = CharCliHeroGetActivatedCount();
    if (command)
        return heroes >= command;
    if (heroes)
        return true;
    if (!PartyCliIsLeader())
        return false;
    const uint32_t party = PartyCliGetOwnPartyId();
    return PartyCliGetHenchmanCount(party) || PartyCliGetHeroCount(party);
}

// Asks about all eight commands, including 4..7, which have no button on this arc.
bool CompassAIAnyFlagPlaced(FrameId compass) {
    for (uint32_t c = 0; c < AI_COMMAND_FLAGS; ++c)
        if (ICompassAIPlaced(compass, c))
            return true;
    return false;
}

// Images come in blocks of four, one per state, so c must stay in 0..3 or it would run into the
// next block. Unavailable beats hovered, hovered beats armed, and armed beats placed. Button 2,
// hovered with its flag placed, gives 14.
uint32_t CompassAIButtonImage(uint32_t c, bool available, bool hovered, bool armed, bool placed) {
    if (!available)
        return 20 + c;
    if (hovered)
        return (placed || armed) ? 12 + c : 4 + c;
    if (armed)
        return 16 + c;
    return placed ? 8 + c : c;
}

CompassAIControl* CompassAIControlCreate(FrameId frame, const Coord2f& size, HFrameImageList buttons) {
    auto arc = new (MemAlloc(sizeof(CompassAIControl), MEM_FLAG_ZERO, __FILE__)) CompassAIControl{};
    arc->frame = frame;
    arc->hovered = COMPASS_NO_COMMAND;
    arc->tipState = COMPASS_AI_TIP_NONE;
    // The arc holds its own duplicate of the image list handle, which Destroy closes; the caller's
    // handle stays the caller's.
    arc->buttons = buttons ? HandleDuplicate(buttons) : nullptr;
    arc->width = size.x;
    arc->height = size.y;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(COMPASS_AI_ARC_FILE, path);
    HGrTexture texture = GrTextureCreateFromFile(path, 0x10);
    static const uint32_t s_compassAIOp[1] = {7};
    static const uint32_t s_compassAILayerFlags[1] = {0x980};
    static const int32_t s_compassAITransform[1] = {0};
    HGrMaterial material =
        GrMaterialCreate(1, &texture, s_compassAIOp, s_compassAILayerFlags, nullptr, s_compassAITransform, 0x3E0, 15);
    HandleCloseIfValid(texture);
    // Without a material the model stays null, and placing, drawing and destroying each check for
    // that.
    if (material) {
        // Coordinates -1..1, which the texture transform maps onto the whole texture.
        arc->model = GrBuildQuad({0, 0, 1, 1}, 0, 0, material);
        HandleClose(material);
        GrModelSetRenderGroup(arc->model, 6);
        // With the 0.5 scale below, x from -1 to 1 becomes 0 to 1. The y row is negated, so y = 1
        // lands on 0 and y = -1 on 1.
        static const GrMatrixRows s_compassAIRows = {{1, 0, 0, 0.5f}, {0, -1, 0, 0.5f}, {0, 0, 1, 0}};
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformMultiply(GR_TRANSFORM_TEXTURE, s_compassAIRows);
        GrTransformScale(GR_TRANSFORM_TEXTURE, 0.5f);
        GrModelSetTextureTransform(arc->model, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
        ICompassAIPlace(arc);
    }
    return arc;
}

// Only the model's transform is redone here; the button rectangles follow from the width the next
// time content is added.
void CompassAIControlResize(CompassAIControl* arc, const Coord2f& size) {
    arc->width = size.x;
    arc->height = size.y;
    ICompassAIPlace(arc);
}

void CompassAIControlDestroy(CompassAIControl* arc) {
    if (!arc)
        return;
    // MemFree only releases the memory, so both handles have to be closed first.
    HandleCloseIfValid(arc->model);
    HandleCloseIfValid(arc->buttons);
    MemFree(arc);
}

void CompassAIControlAddContent(CompassAIControl* arc, FrameId frame) {
    if (arc->model)
        FrameContentAddModels(frame, 1, &arc->model, 4);
    // The button layout is written for a width of 256. At 512, s is 2 and button 1 spans x 170 to
    // 298; neighbours start 32 units apart but are 64 wide, so their rectangles overlap by half.
    const float s = arc->width / 256;
    const uint32_t armed = ICompassAIArmed(frame);
    bool anyPlaced = false;
    for (uint32_t c = 0; c < COMPASS_AI_BUTTONS; ++c) {
        const bool placed = ICompassAIPlaced(frame, c);
        anyPlaced = anyPlaced || placed;
        const uint32_t image = CompassAIButtonImage(c, CompassAIIsAvailable(c), arc->hovered == c, armed == c, placed);
        const Rect2f rect = {(53 + 32.0f * c) * s, -s, (117 + 32.0f * c) * s, 63 * s};
        if (arc->buttons)
            FrameContentAddImageListImage(frame, rect, arc->buttons, image, 5, nullptr);
    }
    // Continues with the commands that have no button, and stops at the first placed flag, since
    // one is enough to enable clear-all.
    for (uint32_t c = COMPASS_AI_BUTTONS; c < AI_COMMAND_FLAGS && !anyPlaced; ++c)
        anyPlaced = ICompassAIPlaced(frame, c);
    const uint32_t clearImage = !anyPlaced ? 26 : arc->clearHovered ? 25 : 24;
    if (arc->buttons)
        FrameContentAddImageListImage(frame, {165 * s, 14 * s, 229 * s, 78 * s}, arc->buttons, clearImage, 2, nullptr);
    // Hover and Leave only change state and clear the content; the tip catches up here.
    ICompassAITip(arc);
}

void CompassAIControlLeave(CompassAIControl* arc) {
    arc->hovered = COMPASS_NO_COMMAND;
    arc->clearHovered = false;
    FrameContentClear(arc->frame);
}

void CompassAIControlHover(CompassAIControl* arc, const Coord2f& point) {
    const CompassAIClass hit = CompassAIControlClassify(arc, point);
    // An unavailable button is ignored and leaves the earlier hover standing, while a miss carries
    // no command and so resets it. Content is cleared only when the target really changes.
    if ((hit.command == COMPASS_NO_COMMAND || !hit.unavailable) &&
        (!hit.clearAll || CompassAIAnyFlagPlaced(arc->frame)) &&
        (hit.command != arc->hovered || hit.clearAll != arc->clearHovered)) {
        arc->hovered = hit.command;
        arc->clearHovered = hit.clearAll;
        FrameContentClear(arc->frame);
    }
}

bool CompassAIControlHitTest(const CompassAIControl* arc, const Coord2f& point) {
    // While something is hovered every point counts as a hit, even off the ring, until Hover or
    // Leave resets the state.
    if (arc->hovered != COMPASS_NO_COMMAND || arc->clearHovered)
        return true;
    const float nx = point.x / arc->width - 0.5f, ny = point.y / arc->height - 0.5f;
    const float d2 = nx * nx + ny * ny;
    return d2 > COMPASS_AI_RING_INNER_SQ && d2 < COMPASS_AI_RING_OUTER_SQ && ny < 0;
}

// Clear-all with no flag placed is reported exactly like a miss, so callers need no separate check
// for it. Only a real button can come back as unavailable, and its command is still filled in.
CompassAIClass CompassAIControlClassify(const CompassAIControl* arc, const Coord2f& point) {
    const uint32_t target = CompassAIRingTarget(arc->width, arc->height, point);
    if (target < COMPASS_AI_BUTTONS)
        return {target, false, !CompassAIIsAvailable(target)};
    if (target == COMPASS_AI_RING_CLEAR_ALL && CompassAIAnyFlagPlaced(arc->frame))
        return {COMPASS_NO_COMMAND, true, false};
    return {COMPASS_NO_COMMAND, false, false};
}
