// The compass frame: layout, centre and direction, and the flag-command state machine.
#include "Kv/Ui/Game/Compass/Compass.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Party/Cli/PyCliParty.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliHero.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Ui/Game/Compass/CompassAIControl.h"
#include "Kv/Ui/Game/Compass/CompassCanvas.h"
#include "Kv/Ui/Game/Compass/CompassFlags.h"
#include "Kv/Ui/Game/Compass/CompassMap.h"
#include "Kv/Ui/Game/Compass/CompassMarker.h"
#include "Kv/Ui/Game/Compass/CompassModel.h"
#include "Kv/Ui/Game/Compass/CompassTarget.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/UiTip.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Smooth.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameTipApi.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameObject.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t COMPASS_TIMER_DOUBLE_PRESS = 0;
// A lone press takes effect only after this wait, when ICompassTimer runs.
constexpr float COMPASS_DOUBLE_PRESS_SECONDS = 0.2f;
// The quest marker's messages ({quest id, marker x, marker y}) and the two that clear it.
constexpr uint32_t COMPASS_QUEST_SET_MSGS[] = {UI_MSG_QUEST, UI_MSG_QUEST_MOVED, UI_MSG_QUEST_SELECTED,
                                               UI_MSG_QUEST_TARGET};
// Party changes: the dots' colours and the commands may change.
constexpr uint32_t COMPASS_PARTY_MSGS[] = {0x10000119, 0x1000011A, 0x1000011C, 0x1000011D, 0x10000120};
// The explored bits, a marker, a hero's flag and the party-wide flag changed.
constexpr uint32_t COMPASS_MARKER_FLAG_MSGS[] = {CHAR_UI_MSG_MAP_EXPLORED, UI_MSG_MARKER, UI_MSG_HERO_MOVE_POINT,
                                                 UI_MSG_MAP_POINT};

// State of one compass, reached through the frame's class slot. The part pointers stay null until
// the first ICompassLayout, which is why handlers test them. The struct owns the parts and both
// image lists, and ICompassDestroy releases them.
struct CompassFrame {
    // Command whose flag the next drop or world click places, or COMPASS_NO_COMMAND. Zero is a
    // real command, the party-wide flag, so it can't stand for none.
    uint32_t armed;
    // Horizontal camera direction of length 1; keeps its last value when the camera gives no
    // usable one.
    Coord2f viewDir;
    // Asks the next ICompassRender to begin a drag.
    bool dragPending;
    // Command pressed once and waiting for either the timer or a second press.
    uint32_t doublePress;
    FrameId frame;
    // Marker under the dragged flag, 0 for none.
    uint32_t hoveredMarker;
    // World point in the middle of the disc. The target is where the focus is, the value is what
    // gets drawn.
    SmoothSpring2 centre;
    // The command buttons are laid out only once commands have been possible.
    CompassAIControl* ai;
    float arcSize;
    CompassCanvas* canvas;
    CompassModel* face;
    CompassMap* map;
    CompassTarget* dots;
    CompassMarker* markers;
    CompassFlags* flags;
    // Area of the disc within the frame, set by CompassLayoutRect. Its x0 is 0, and the projection
    // code relies on that by never subtracting it.
    Rect2f rect;
    HFrameImageList buttons;
    HFrameImageList flagIcons;
};

// Usable only between create and destroy; the assert catches a message that finds the slot empty.
CompassFrame* ICompassGet(const FrameMsgHdr* hdr) {
    auto compass = static_cast<CompassFrame*>(*hdr->param);
    ASSERT_MSG(compass, "compass");
    return compass;
}

HFrameImageList ICompassImageList(uint32_t file, uint32_t format, const Coord2u& image, const Coord2u& art,
                                  uint32_t count) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(file, path);
    return FrameImageListCreateFromArt(format, 7, 18, image, art, path, count);
}

void ICompassCreate(const FrameMsgHdr* hdr) {
    ASSERT_MSG(!*hdr->param, "!compass");
    // The struct starts out zeroed, so only fields with another start value are set below.
    auto compass = new (MemAlloc(sizeof(CompassFrame), MEM_FLAG_ZERO, __FILE__)) CompassFrame{};
    *hdr->param = compass;
    compass->armed = COMPASS_NO_COMMAND;
    compass->viewDir = {0, 1};
    compass->doublePress = COMPASS_NO_COMMAND;
    compass->frame = hdr->frameId;
    compass->centre.smoothTime = 0.5f;
    compass->buttons = ICompassImageList(COMPASS_ART_BUTTONS, 2, {64, 64}, {256, 512}, 27);
    compass->flagIcons = ICompassImageList(COMPASS_ART_FLAG_ICONS, 17, {32, 32}, {128, 64}, 8);
    // A subscribed message also needs its case in CompassFrameProc, so the arrays and the switch
    // must be changed together.
    FrameSubscribe(hdr->frameId, FRAME_MSG_RENDER);
    for (uint32_t msg : COMPASS_QUEST_SET_MSGS)
        FrameSubscribe(hdr->frameId, msg);
    FrameSubscribe(hdr->frameId, CHAR_UI_MSG_QUEST_DESELECTED);
    FrameSubscribe(hdr->frameId, UI_MSG_QUEST_REMOVED);
    for (uint32_t msg : COMPASS_PARTY_MSGS)
        FrameSubscribe(hdr->frameId, msg);
    for (uint32_t msg : COMPASS_MARKER_FLAG_MSGS)
        FrameSubscribe(hdr->frameId, msg);
    FrameSubscribe(hdr->frameId, UI_MSG_MINIMAP_DRAW);
    FrameSubscribe(hdr->frameId, UI_MSG_MINIMAP_PING);
    FrameSubscribe(hdr->frameId, COMPASS_UI_MSG_AGENT_PING);
    // Lets the frame receive drops, which place flags and switch commands.
    FrameSetMouseInputMask(hdr->frameId, FRAME_MOUSE_MASK_DROP, 0);
}

void ICompassDestroy(const FrameMsgHdr* hdr) {
    auto compass = static_cast<CompassFrame*>(*hdr->param);
    if (!compass)
        return;
    CompassCanvasDestroy(compass->canvas);
    compass->canvas = nullptr;
    CompassModelDestroy(compass->face);
    compass->face = nullptr;
    CompassMapDestroy(compass->map);
    compass->map = nullptr;
    CompassTargetDestroy(compass->dots);
    compass->dots = nullptr;
    CompassMarkerDestroy(compass->markers);
    compass->markers = nullptr;
    CompassFlagsDestroy(compass->flags);
    compass->flags = nullptr;
    CompassAIControlDestroy(compass->ai);
    compass->ai = nullptr;
    // The arc and the flags were given these lists, so the handles are closed after both are gone.
    HandleCloseIfValid(compass->buttons);
    HandleCloseIfValid(compass->flagIcons);
    MemFree(compass);
    *hdr->param = nullptr;
}

// Clearing the content leads to a new paint, in which ICompassLayout adds it back. A running drag
// is not cancelled here; callers that need that call FrameDragCancel themselves.
void ICompassDisarm(CompassFrame* compass) {
    compass->armed = COMPASS_NO_COMMAND;
    FrameContentClear(compass->frame);
}

// Heroes to command away from outposts.
bool ICompassCommandsPossible() {
    // Activated heroes are enough whether or not the player leads. Without them, only the leader
    // can command, and only with henchmen or heroes in the party.
    if (MissionCliGetMap() == 0)
        return false;
    if (CharCliHeroGetActivatedCount())
        return true;
    if (!PartyCliIsLeader())
        return false;
    const uint32_t party = PartyCliGetOwnPartyId();
    return PartyCliGetHenchmanCount(party) || PartyCliGetHeroCount(party);
}

// The c-th activated hero's flag point, or the party-wide flag's for 0, is finite.
bool ICompassFlagPlaced(uint32_t command) {
    if (command >= AI_COMMAND_FLAGS)
        return false;
    if (command == 0) {
        CharCliPoint party;
        CharCliGetMapPoint(&party);
        // One finite coordinate is enough to count as placed.
        return std::isfinite(party.x) || std::isfinite(party.y);
    }
    uint32_t index = 0, n = 0;
    // Command numbers follow the enumeration order, so command 2 is the second activated hero.
    // With fewer heroes the loop runs out and the answer is false.
    while (const HeroActivated* hero = CharCliHeroEnumActivated(&index))
        if (++n == command)
            return std::isfinite(hero->movePoint.x) || std::isfinite(hero->movePoint.y);
    return false;
}

// Fails for NaN and infinity, so that the mouse and drag handlers can skip messages without a
// usable position.
bool ICompassFinite(float x, float y) {
    return std::isfinite(x) && std::isfinite(y);
}

// Mouse up and drop share the arc's classification.
void ICompassRelease(CompassFrame* compass, const Coord2f& point) {
    // Needs compass->ai, which the mouse-up case checks before calling.
    const CompassAIClass hit = CompassAIControlClassify(compass->ai, point);
    if (hit.unavailable) {
        ICompassDisarm(compass);
        return;
    }
    if (hit.clearAll) {
        CompassFlagsClear(compass->frame, COMPASS_NO_COMMAND);
    } else if (hit.command == COMPASS_NO_COMMAND) {
        // A release away from the buttons ends the running drag, and the assignment below then
        // drops the armed command as well.
        FrameDragCancel();
    } else if (compass->armed == COMPASS_NO_COMMAND) {
        // Only going from nothing armed to a command needs a new drag. With a command already
        // armed, changing armed is enough.
        compass->dragPending = true;
    }
    compass->armed = hit.command;
    FrameContentClear(compass->frame);
}

// The armed flag on the marker under the pixel, or on the disc's point.
void ICompassPlaceOnDisc(CompassFrame* compass, const Coord2f& pixel) {
    const uint32_t armed = compass->armed;
    if (armed == COMPASS_NO_COMMAND)
        return;
    CharCliMarkerOut marker;
    // A marker wins over the bare disc, so the flag lands exactly on the marker's stored position.
    const uint32_t markerId = compass->markers ? CompassMarkerHitTest(compass->markers, pixel, nullptr) : 0;
    if (markerId && CharCliGetMarker(markerId, &marker)) {
        CharCliPoint point = {};
        // The first two position words hold the bits of floats and are copied as bytes; a numeric
        // conversion would change the value. The plane is taken over as a number.
        std::memcpy(&point.x, &marker.pos[0], sizeof(float));
        std::memcpy(&point.y, &marker.pos[1], sizeof(float));
        point.plane = marker.pos[2];
        CompassFlagsSend(armed, point);
        return;
    }
    CharCliPoint point;
    // A pixel that gives no point on the disc sends nothing.
    if (CompassFlagsDiscPoint(pixel, compass->rect, &point))
        CompassFlagsSend(armed, point);
}

void ICompassDrop(CompassFrame* compass, const FrameDragMsg& drop) {
    if (!compass->ai) {
        ICompassDisarm(compass);
        return;
    }
    const Coord2f point = {drop.x, drop.y};
    const CompassAIClass hit = CompassAIControlClassify(compass->ai, point);
    // A plain drop on a command button chooses again. The armed command's own button puts it away;
    // another button arms its command and asks for a fresh drag, since this drop ended the last
    // one.
    if (!hit.unavailable && hit.command != COMPASS_NO_COMMAND && !drop.doubleClick && !hit.clearAll) {
        if (compass->armed == hit.command) {
            ICompassDisarm(compass);
        } else {
            compass->dragPending = true;
            compass->armed = hit.command;
            FrameContentClear(compass->frame);
        }
        return;
    }
    if (!hit.unavailable) {
        // A double click passes the command that was hit. Away from the buttons this is
        // COMPASS_NO_COMMAND, the same argument as in the clear-all case.
        if (drop.doubleClick)
            CompassFlagsClear(compass->frame, hit.command);
        else if (hit.clearAll)
            CompassFlagsClear(compass->frame, COMPASS_NO_COMMAND);
        else
            ICompassPlaceOnDisc(compass, point);
    }
    // Reached by drops that did not choose a command button, including those on an unavailable
    // one.
    ICompassDisarm(compass);
}

// The hovered marker is kept both here and in the marker part, and the two must be reset together.
void ICompassClearHovered(CompassFrame* compass) {
    compass->hoveredMarker = 0;
    if (compass->markers)
        CompassMarkerSetHovered(compass->markers, 0);
}

// The tooltip of the marker under a dragged flag, beside the marker and towards the
// screen's middle.
void ICompassMarkerTip(CompassFrame* compass, const Coord2f& point) {
    if (!compass->markers)
        return;
    Coord2f at = {};
    const uint32_t markerId = CompassMarkerHitTest(compass->markers, point, &at);
    CompassMarkerSetHovered(compass->markers, markerId);
    // Moving about within one marker leaves its tip alone; the work below is done only when the id
    // changes.
    if (markerId == compass->hoveredMarker)
        return;
    compass->hoveredMarker = markerId;
    const FrameId frame = compass->frame;
    CharCliMarkerOut marker;
    if (!markerId || !CharCliGetMarker(markerId, &marker)) {
        FrameClearTip(frame);
        return;
    }
    if (!marker.name || !*marker.name)
        return;
    FrameSetTip(frame, 0, UiTipTextProc, marker.name, StrBytes(marker.name));
    // The half of the root frame that holds the compass's corner, in each direction, decides the
    // side on which the tip appears.
    const Coord2f corner = FrameMapPoint(frame, {0, 0}, 0);
    Coord2f root = {};
    FrameGetClientGeometry(0, nullptr, &root, nullptr, nullptr);
    const bool left = corner.x < root.x / 2, lower = corner.y < root.y / 2;
    // A corner in the left lower quarter gives anchor 10 and an offset of at + (12, -12). One in
    // the right upper quarter gives anchor 5 and at + (-12, 12).
    uint32_t anchor = left ? 10 : 12;
    float offset[2] = {at.x + (left ? 12.0f : -12.0f), at.y + (lower ? -12.0f : 12.0f)};
    if (!lower)
        anchor = left ? 3 : 5;
    FrameSetTipPlacement(frame, 3, anchor, offset);
}

// Commands 2 and 3 have cursors of their own, while 1 and 4 to 7 share one. The default serves the
// party-wide command 0 and values above 7.
uint32_t ICompassCursorFile(uint32_t armed) {
    switch (armed) {
    case 2:
        return 265540;
    case 3:
        return 265542;
    case 1:
    case 4:
    case 5:
    case 6:
    case 7:
        return 265538;
    default:
        return 265536;
    }
}

bool ICompassOnDisc(const CompassFrame* compass, const Coord2f& point) {
    const Rect2f& r = compass->rect;
    const float w = r.x1 - r.x0, h = r.y1 - r.y0;
    // Before the first layout the rect is all zeros and no point is on the disc. The negated
    // comparison rejects NaN too.
    if (!(w > 0) || !(h > 0))
        return false;
    const float fx = point.x / w - 0.5f, fy = (point.y - r.y0) / h - 0.5f;
    // Compares squared distances from the middle, measured in fractions of the rect. The radius is
    // 0.40625, whose square is 0.16503906; in a rect 200 wide and high that makes 81.25.
    return fx * fx + fy * fy < 0.16503906f;
}

// The direction the disc is turned to. The dots receive viewDir besides this one, so they have the
// camera's direction even with north up.
Coord2f ICompassShownDir(const CompassFrame* compass) {
    return PrefGetFlag(COMPASS_PREF_NORTH_UP) ? Coord2f{0, 1} : compass->viewDir;
}

void ICompassRender(CompassFrame* compass, float seconds) {
    // The drag begins here and not in the handler that asked for it, so the mouse release or drop
    // being handled is over by then.
    if (compass->dragPending) {
        FrameDragBegin(compass->frame, 0, 1, 0, nullptr, 0);
        FrameContentClear(compass->frame);
        compass->dragPending = false;
    }
    // No map means that ICompassLayout has not run yet. The same pass that makes the map also
    // makes the face and the dots, which is why those are used below without a test.
    if (!compass->map)
        return;
    const AgentId focus = AvGetFocusAgent();
    CharCliMarkerOut marker;
    // A valid focus agent wins over the focus marker. With neither, the last target stays and the
    // disc does not jump.
    if (focus && AvValidate(focus)) {
        Coord3f position;
        AvGetPosition(focus, &position);
        compass->centre.targetX = position.x;
        compass->centre.targetY = position.y;
    } else if (const uint32_t markerId = AvGetFocusMarker(); markerId && CharCliGetMarker(markerId, &marker)) {
        std::memcpy(&compass->centre.targetX, &marker.pos[0], sizeof(float));
        std::memcpy(&compass->centre.targetY, &marker.pos[1], sizeof(float));
    }
    // Only an observer's centre glides to a new target; otherwise it is copied, so the disc stays
    // exactly on the focus.
    if (MissionCliIsObserver())
        SmoothSpring2Update(&compass->centre, seconds);
    else {
        compass->centre.valueX = compass->centre.targetX;
        compass->centre.valueY = compass->centre.targetY;
    }
    const Coord3f view = GmCamGetViewDir(false);
    // A camera looking almost straight up or down leaves hardly any horizontal length to divide
    // by. Below about 0.032 the stored direction is kept.
    const float lengthSq = view.x * view.x + view.y * view.y;
    // NaN fails the comparison and keeps the stored direction too.
    if (lengthSq > 0.001f) {
        const float length = std::sqrt(lengthSq);
        compass->viewDir = {view.x / length, view.y / length};
    }
    const Coord2f centre = {compass->centre.valueX, compass->centre.valueY};
    const Coord2f dir = ICompassShownDir(compass);
    if (compass->canvas)
        CompassCanvasUpdate(compass->canvas, centre, dir);
    if (compass->flags)
        CompassFlagsUpdate(compass->flags, centre, dir, compass->rect);
    CompassModelUpdate(compass->face, centre, dir);
    CompassMapUpdate(compass->map, centre, dir);
    CompassTargetUpdate(compass->dots, centre, dir, compass->viewDir, seconds);
    if (compass->markers)
        CompassMarkerUpdate(compass->markers, centre, dir);
}

void ICompassLayout(CompassFrame* compass, const FramePaintDoneMsg& paint) {
    // Comes first because the parts below are created or resized with the new rect and arc size.
    compass->rect = CompassLayoutRect(paint.width, paint.height, &compass->arcSize);
    if (ICompassCommandsPossible()) {
        // Once created, the arc stays even if commands stop being possible; it is then only no
        // longer resized here.
        if (!compass->ai)
            compass->ai = CompassAIControlCreate(compass->frame, {compass->arcSize, compass->arcSize}, compass->buttons);
        else
            CompassAIControlResize(compass->ai, {compass->arcSize, compass->arcSize});
    }
    if (!compass->canvas)
        compass->canvas = CompassCanvasCreate(compass->frame, compass->rect);
    else
        CompassCanvasSetRect(compass->canvas, compass->rect);
    if (!compass->face)
        compass->face = CompassModelCreate(compass->rect);
    else
        CompassModelSetRect(compass->face, compass->rect);
    if (!compass->map)
        compass->map = CompassMapCreate(compass->rect);
    else
        CompassMapSetRect(compass->map, compass->rect);
    if (!compass->dots)
        compass->dots = CompassTargetCreate(compass->frame, compass->rect);
    else
        CompassTargetSetRect(compass->dots, compass->rect);
    if (!compass->markers)
        compass->markers = CompassMarkerCreate(compass->frame, compass->rect);
    else
        CompassMarkerSetRect(compass->markers, compass->rect);
    // Must follow the markers, whose pointer it takes. It has no rect to update because
    // CompassFlagsUpdate is given the rect on each call.
    if (!compass->flags)
        compass->flags = CompassFlagsCreate(compass->frame, compass->flagIcons, compass->markers);
    // Runs on each paint, whether or not a part was just created. A new part needs its own call
    // here besides its create and destroy calls.
    if (compass->ai)
        CompassAIControlAddContent(compass->ai, compass->frame);
    CompassMarkerAddContent(compass->markers, compass->frame);
    CompassCanvasAddContent(compass->canvas, compass->frame);
    CompassFlagsAddContent(compass->flags, compass->frame);
    CompassModelAddContent(compass->face, compass->frame);
    CompassMapAddContent(compass->map, compass->frame);
    CompassTargetAddContent(compass->dots, compass->frame);
    // Gives new or resized parts their centre and direction at once, without waiting for the next
    // render message.
    ICompassRender(compass, 0);
}

void ICompassSelect(CompassFrame* compass, uint32_t command) {
    if (!compass->ai)
        return;
    // Stops the timer first, so that a second press can't also be counted as a lone one.
    FrameKillTimer(compass->frame, COMPASS_TIMER_DOUBLE_PRESS);
    // Choosing no command lets go of the armed one and ends its drag.
    if (command == COMPASS_NO_COMMAND) {
        if (compass->armed != COMPASS_NO_COMMAND) {
            ICompassDisarm(compass);
            FrameDragCancel();
            compass->doublePress = COMPASS_NO_COMMAND;
        }
        return;
    }
    ASSERT_MSG(command < AI_COMMAND_FLAGS, "aiFlag < AI_COMMAND_FLAGS");
    if (!CompassAIIsAvailable(command))
        return;
    // First press of this command: remember it and wait. Pressing 3 twice within 0.2 seconds gets
    // past this block on the second press. Pressing 3 and then 4 makes 4 the waiting command and
    // starts the time anew.
    if (compass->doublePress != command) {
        compass->doublePress = command;
        FrameSetTimer(compass->frame, COMPASS_TIMER_DOUBLE_PRESS, COMPASS_DOUBLE_PRESS_SECONDS);
        return;
    }
    // The second press within the timer removes the command's placed flag.
    if (ICompassFlagPlaced(command)) {
        CompassFlagsClear(compass->frame, command);
        ICompassDisarm(compass);
        FrameDragCancel();
    }
    // If the command has no placed flag, the second press merely cancels the first and arms
    // nothing new.
    compass->doublePress = COMPASS_NO_COMMAND;
}

void ICompassTimer(CompassFrame* compass) {
    // A mouse up resets doublePress, and a timer that still arrives afterwards must do nothing.
    if (compass->doublePress == COMPASS_NO_COMMAND)
        return;
    // No second press came, so this was a single one. It puts the command away if it is already
    // armed, and arms it otherwise.
    if (compass->armed == compass->doublePress) {
        ICompassDisarm(compass);
        FrameDragCancel();
    } else {
        // With another command armed a drag is already under way, and only the command it carries
        // changes.
        if (compass->armed == COMPASS_NO_COMMAND)
            compass->dragPending = true;
        compass->armed = compass->doublePress;
        FrameContentClear(compass->frame);
    }
    compass->doublePress = COMPASS_NO_COMMAND;
}

// A marker message counts only for the active quest, or when none is active.
void ICompassQuestMarker(CompassFrame* compass, const CharCliQuestMsg* msg) {
    if (!compass->dots || !msg)
        return;
    uint32_t active = 0;
    CharCliPoint point;
    uint32_t map = 0;
    if (CharCliQuestGetActive(&active, &point, &map) && active != msg->quest)
        return;
    const float inf = INFINITY;
    // Positive infinity in both coordinates means that the quest has no marker to show.
    if (msg->x == inf && msg->y == inf)
        CompassTargetClearQuest(compass->dots);
    else
        CompassTargetSetQuest(compass->dots, msg->quest, {msg->x, msg->y}, true);
}

} // namespace

// Moves the point relative to the centre, scales it so that COMPASS_RANGE becomes COMPASS_RIM, and
// turns it so that dir points towards increasing y. With dir (1, 0), a point COMPASS_RANGE further
// along x lands at the fractions 0.5 and 0.5 + COMPASS_RIM of the rect. dir must have length 1, or
// the picture is scaled as well.
Coord2f CompassProject(const Coord2f& point, const Coord2f& centre, const Coord2f& dir, const Rect2f& rect) {
    const float ux = (point.x - centre.x) * COMPASS_RIM / COMPASS_RANGE;
    const float uy = (point.y - centre.y) * COMPASS_RIM / COMPASS_RANGE;
    const float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    return {(dir.y * ux - dir.x * uy + 0.5f) * w, (dir.x * ux + dir.y * uy + 0.5f) * h + rect.y0};
}

// Goes the way of CompassProject backwards: pixel to fractions of the rect, then the opposite
// rotation, then the scale. The rect must have a width and height above zero, since both are
// divisors.
Coord2f CompassUnproject(const Coord2f& pixel, const Coord2f& centre, const Coord2f& dir, const Rect2f& rect) {
    const float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    const float fx = pixel.x / w - 0.5f, fy = (pixel.y - rect.y0) / h - 0.5f;
    return {centre.x + COMPASS_INVERSE_SCALE * (fy * dir.x + fx * dir.y),
            centre.y + COMPASS_INVERSE_SCALE * (fy * dir.y - fx * dir.x)};
}

// Picks the compass out of the frame's classes by its procedure. The result is null for an invalid
// frame, for one without the compass class, and before the first paint has made the canvas. The
// compass keeps ownership, so the pointer must not outlive the frame.
CompassCanvas* CompassGetCanvas(FrameId compass) {
    Frame* frame = FrameIsValid(compass) ? FrameFromId(compass) : nullptr;
    if (!frame)
        return nullptr;
    for (const FrameClassEntry& entry : frame->msg.m_classes)
        if (entry.proc == CompassFrameProc && entry.slot)
            return static_cast<const CompassFrame*>(entry.slot)->canvas;
    return nullptr;
}

// Largest size within the given one whose height is 1.1 times its width: 300 by 220 gives 200 by
// 220, and 100 by 220 gives 100 by 110.
Coord2f CompassMeasure(float width, float height) {
    if (height < 1.1f * width)
        return {height / 1.1f, height};
    if (width < height / 1.1f)
        return {width, 1.1f * width};
    return {width, height};
}

// The area lies at the high end of y. For 200 by 220 the arc size is 200 and the rect runs from
// (0, 20) to (200, 220). The test for the exact ratio returns the width itself and not a quotient
// that may be rounded.
Rect2f CompassLayoutRect(float width, float height, float* arcSize) {
    const float s = std::fmin(width, height / 1.1f);
    *arcSize = s;
    return {0, height - s, height == 1.1f * width ? width : height / 1.1f, height};
}

// Cases that break go on to FrameDefProc, while those that return end here. Many cases test the
// part they need first, because a message can arrive before the first paint has created it.
int CompassFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        ICompassCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        ICompassDestroy(hdr);
        break;
    case FRAME_MSG_PAINT_DONE:
        ICompassLayout(ICompassGet(hdr), *static_cast<const FramePaintDoneMsg*>(param));
        break;
    case FRAME_MSG_MEASURE: {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        if (measure.desired)
            *measure.desired = CompassMeasure(measure.availWidth, measure.availHeight);
        return 1;
    }
    case FRAME_MSG_MOUSE_UP: {
        const auto* mouse = static_cast<const FrameMouseMsg*>(param);
        if (!mouse || !ICompassFinite(mouse->x, mouse->y))
            break;
        CompassFrame* compass = ICompassGet(hdr);
        // The release decides the command directly, so a press still waiting for its timer is
        // dropped.
        compass->doublePress = COMPASS_NO_COMMAND;
        FrameKillTimer(hdr->frameId, COMPASS_TIMER_DOUBLE_PRESS);
        if (compass->ai)
            ICompassRelease(compass, {mouse->x, mouse->y});
        if (compass->canvas)
            CompassCanvasMouseUp(compass->canvas, {mouse->x, mouse->y});
        break;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        const auto* mouse = static_cast<const FrameMouseMsg*>(param);
        if (!mouse || mouse->button != 0 || !ICompassFinite(mouse->x, mouse->y))
            break;
        CompassFrame* compass = ICompassGet(hdr);
        const Coord2f point = {mouse->x, mouse->y};
        // A press on the arc belongs to its buttons and must not reach the canvas as well.
        if (compass->canvas && !(compass->ai && CompassAIControlHitTest(compass->ai, point)))
            CompassCanvasMouseDown(compass->canvas, point);
        break;
    }
    case FRAME_MSG_HIT_TEST_CLIENT: {
        const auto* test = static_cast<const FrameHitTestMsg*>(param);
        CompassFrame* compass = ICompassGet(hdr);
        const Coord2f point = {test->x, test->y};
        // The frame is a rectangle, but only the arc, the markers and the disc take the mouse. A
        // point in an empty corner answers 0.
        const bool hit = (compass->ai && CompassAIControlHitTest(compass->ai, point)) ||
                         (compass->markers && CompassMarkerHitTest(compass->markers, point, nullptr)) ||
                         ICompassOnDisc(compass, point);
        if (test->result)
            *test->result = hit ? 1 : 0;
        return 1;
    }
    case FRAME_MSG_HOVER: {
        CompassFrame* compass = ICompassGet(hdr);
        // A null param means that the pointer has left the frame.
        if (compass->ai && !param)
            CompassAIControlLeave(compass->ai);
        break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const auto* mouse = static_cast<const FrameMouseMsg*>(param);
        CompassFrame* compass = ICompassGet(hdr);
        if (!mouse || !ICompassFinite(mouse->x, mouse->y))
            break;
        if (compass->ai)
            CompassAIControlHover(compass->ai, {mouse->x, mouse->y});
        if (compass->canvas)
            CompassCanvasMouseMove(compass->canvas, {mouse->x, mouse->y});
        break;
    }
    case FRAME_MSG_DRAG_OVER: {
        const auto* drag = static_cast<const FrameDragMsg*>(param);
        if (drag->kind != 0)
            break;
        if (drag->acceptOut)
            *drag->acceptOut = 1;
        CompassFrame* compass = ICompassGet(hdr);
        // The drag is accepted even without a usable position; only the hover and the tip need
        // finite coordinates.
        if (ICompassFinite(drag->x, drag->y)) {
            if (compass->ai)
                CompassAIControlHover(compass->ai, {drag->x, drag->y});
            ICompassMarkerTip(compass, {drag->x, drag->y});
        }
        return 1;
    }
    case FRAME_MSG_DRAG_MOVE: {
        const auto* drag = static_cast<const FrameDragMsg*>(param);
        CompassFrame* compass = ICompassGet(hdr);
        char16_t path[FILE_ID_MAX_PATH];
        // A refused drag gets a fixed cursor. Otherwise the cursor follows armed, so a command
        // switched in mid-drag shows with the next move.
        if (drag && !drag->accepted) {
            MakeArchiveFileIdPath(89820, path);
            FrameSetCursorFile(hdr->frameId, path);
        } else {
            MakeArchiveFileIdPath(ICompassCursorFile(compass->armed), path);
            FrameSetCursorArt(hdr->frameId, path, {0, 0});
        }
        return 1;
    }
    case FRAME_MSG_DRAG_TARGET:
        // The drag left the compass.
        if (!param) {
            ICompassClearHovered(ICompassGet(hdr));
            FrameClearTip(hdr->frameId);
        }
        return 1;
    case FRAME_MSG_DRAG_END: {
        const auto* drag = static_cast<const FrameDragMsg*>(param);
        if (!drag || drag->kind != 0)
            break;
        CompassFrame* compass = ICompassGet(hdr);
        FrameClearCursor(hdr->frameId);
        ICompassClearHovered(compass);
        FrameClearTip(hdr->frameId);
        // After an accepted drop armed is left alone, since ICompassDrop may just have armed
        // another command.
        if (!drag->accepted)
            ICompassDisarm(compass);
        return 1;
    }
    case FRAME_MSG_DRAG_DROP: {
        const auto* drag = static_cast<const FrameDragMsg*>(param);
        if (drag && ICompassFinite(drag->x, drag->y)) {
            // The drop counts as accepted even if ICompassDrop ends up sending no flag.
            if (drag->acceptOut)
                *drag->acceptOut = 1;
            ICompassDrop(ICompassGet(hdr), *drag);
        }
        return 1;
    }
    case FRAME_MSG_TIMER:
        if (static_cast<const FrameTimerMsg*>(param)->code == COMPASS_TIMER_DOUBLE_PRESS)
            ICompassTimer(ICompassGet(hdr));
        break;
    case FRAME_MSG_RENDER:
        ICompassRender(ICompassGet(hdr), static_cast<const FrameRenderMsg*>(param)->elapsed);
        break;
    case COMPASS_MSG_WORLD_CLICK:
    case COMPASS_MSG_WORLD_POINT: {
        CompassFrame* compass = ICompassGet(hdr);
        const bool armed = compass->armed != COMPASS_NO_COMMAND;
        // Only the click reports back: 1 tells the sender that a command was armed and has used
        // the click.
        if (result && hdr->msgId == COMPASS_MSG_WORLD_CLICK)
            *static_cast<uint32_t*>(result) = armed ? 1 : 0;
        if (!armed)
            return 1;
        CharCliPoint point = {};
        bool place = param != nullptr;
        if (!param) {
            // No point: the command is spent all the same.
        } else if (hdr->msgId == COMPASS_MSG_WORLD_CLICK) {
            const auto* click = static_cast<const FrameDragMsg*>(param);
            // A click brings a pointer position that must first be turned into a world point. The
            // other message brings the point itself and gets plane 0.
            place = CompassFlagsWorldHit({click->x, click->y}, &point);
        } else {
            const auto* at = static_cast<const Coord2f*>(param);
            point = {at->x, at->y, 0, 0};
            place = std::isfinite(at->x) && std::isfinite(at->y);
        }
        if (place)
            CompassFlagsSend(compass->armed, point);
        // Has to follow the send, which still reads armed. The command is spent even when no flag
        // could be placed.
        ICompassDisarm(compass);
        return 1;
    }
    case COMPASS_MSG_SHOW_PATH:
        if (CompassFrame* compass = ICompassGet(hdr); compass->canvas && param) {
            const auto* path = static_cast<const CompassPathMsg*>(param);
            CompassCanvasShowPath(compass->canvas, path->count, path->points);
        }
        return 1;
    case UI_MSG_MINIMAP_DRAW:
        if (CompassFrame* compass = ICompassGet(hdr); compass->canvas && param) {
            const auto* draw = static_cast<const CharCliMinimapDrawMsg*>(param);
            CompassCanvasReceiveKnots(compass->canvas, draw->a, draw->b, draw->knotCount, draw->knots);
        }
        return 1;
    case UI_MSG_MINIMAP_PING:
        if (CompassFrame* compass = ICompassGet(hdr); compass->canvas && param) {
            // The message must hold three words: two signed values and one passed on as unsigned.
            const auto* ping = static_cast<const int32_t*>(param);
            CompassCanvasReceivePing(compass->canvas, ping[0], ping[1], uint32_t(ping[2]));
        }
        return 1;
    case COMPASS_UI_MSG_AGENT_PING:
        if (CompassFrame* compass = ICompassGet(hdr); compass->canvas && param)
            CompassCanvasAgentPing(compass->canvas, static_cast<const uint32_t*>(param)[1]);
        return 1;
    case COMPASS_MSG_IS_ARMED:
        if (result)
            *static_cast<uint32_t*>(result) = ICompassGet(hdr)->armed != COMPASS_NO_COMMAND ? 1 : 0;
        return 1;
    case COMPASS_MSG_SELECT_COMMAND:
        // The command is the pointer value itself, so a null param means command 0 and not missing
        // data.
        ICompassSelect(ICompassGet(hdr), uint32_t(uintptr_t(param)));
        return 1;
    case COMPASS_MSG_CLEAR_FLAGS:
        CompassFlagsClear(hdr->frameId, COMPASS_NO_COMMAND);
        ICompassDisarm(ICompassGet(hdr));
        FrameDragCancel();
        return 1;
    case COMPASS_MSG_GET_COMMAND:
        if (result)
            *static_cast<uint32_t*>(result) = ICompassGet(hdr)->armed;
        return 1;
    case COMPASS_MSG_IS_FLAG_PLACED:
        if (result)
            *static_cast<uint32_t*>(result) = ICompassFlagPlaced(uint32_t(uintptr_t(param))) ? 1 : 0;
        return 1;
    case UI_MSG_QUEST:
    case UI_MSG_QUEST_MOVED:
    case UI_MSG_QUEST_SELECTED:
    case UI_MSG_QUEST_TARGET:
        ICompassQuestMarker(ICompassGet(hdr), static_cast<const CharCliQuestMsg*>(param));
        return 1;
    case CHAR_UI_MSG_QUEST_DESELECTED:
        if (CompassFrame* compass = ICompassGet(hdr); compass->dots)
            CompassTargetClearQuest(compass->dots);
        return 1;
    case UI_MSG_QUEST_REMOVED: {
        CompassFrame* compass = ICompassGet(hdr);
        // The removed quest need not be the one shown; the marker goes only when the ids match.
        if (compass->dots && param && CompassTargetGetQuest(compass->dots) == *static_cast<const uint32_t*>(param))
            CompassTargetClearQuest(compass->dots);
        return 1;
    }
    case CHAR_UI_MSG_MAP_EXPLORED:
        if (CompassFrame* compass = ICompassGet(hdr); compass->markers)
            CompassMarkerExploredChanged(compass->markers);
        return 1;
    case UI_MSG_MARKER:
        if (CompassFrame* compass = ICompassGet(hdr); compass->markers)
            CompassMarkerChanged(compass->markers, uint32_t(uintptr_t(param)));
        return 1;
    case UI_MSG_HERO_MOVE_POINT:
        // Before the first paint there is no flags part, and the message is dropped.
        if (CompassFrame* compass = ICompassGet(hdr); compass->flags && param) {
            const auto* msg = static_cast<const CharCliHeroMovePointMsg*>(param);
            CompassFlagsOnHero(compass->flags, msg->agent, {msg->x, msg->y, msg->plane, msg->extra});
        }
        return 1;
    case UI_MSG_MAP_POINT:
        if (CompassFrame* compass = ICompassGet(hdr); compass->flags && param)
            CompassFlagsOnParty(compass->flags, *static_cast<const CharCliPoint*>(param));
        return 1;
    // These values repeat COMPASS_PARTY_MSGS, and the two lists must agree. The new paint runs
    // ICompassLayout, which asks ICompassCommandsPossible again and may now create the arc.
    case 0x10000119:
    case 0x1000011A:
    case 0x1000011C:
    case 0x1000011D:
    case 0x10000120:
        FrameContentClear(hdr->frameId);
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
