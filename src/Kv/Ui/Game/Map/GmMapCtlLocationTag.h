// World-map location tags: the icon of a location is a stack of layers taken from 58 image
// lists shared by all tags, chosen by the location's world, type and completion, the
// party's mission mode, its faction and the alliance that holds it.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameImageList.h"

#include <cstdint>

constexpr uint32_t LOCATION_IMAGE_LISTS = 58;
constexpr uint32_t GM_MAP_TAG_LAYOUTS = 23;
// The token list index of the faction layers, which draw from no list of their own.
constexpr uint32_t GM_MAP_TAG_FACTION_LIST = 58;

enum : uint32_t {
    IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_BACKGROUND = 0,
    IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_EMBLEM = 1,
    IMAGE_TOKEN_TYPE_SOLID = 2,
    IMAGE_TOKEN_TYPE_LIST_IMAGE = 3,
};

struct GmMapImageToken {
    uint32_t imageTokenType;
    uint32_t imageListIndex;
    uint32_t imageIndex; // mostly the hover state
    uint32_t pulse;
    bool operator==(const GmMapImageToken&) const = default;
};
static_assert(sizeof(GmMapImageToken) == 16);

struct GmMapTagLayout {
    Coord2u art;
    Coord2u image;
    uint32_t count;
    Coord2u centre;
    uint32_t margins[4]; // left, top, right, bottom
};

struct GmMapTagListRow {
    uint32_t artFile;
    uint32_t layout;
    bool single;
    uint32_t format;
    uint32_t textureOp;
};

// Asserts "layout < GM_MAP_TAG_LAYOUTS" / "index < LOCATION_IMAGE_LISTS".
const GmMapTagLayout& GmMapTagGetLayout(uint32_t layout);
const GmMapTagListRow& GmMapTagGetListRow(uint32_t index);

// What chooses a location's image set, gathered from the clients.
struct GmMapTagState {
    uint32_t mission;
    uint32_t world;
    uint32_t type;
    uint32_t recordFlags;
    uint32_t faction;
    uint32_t hovered;    // 0 or 1
    uint32_t mode;       // 0 detailed, 1 compact
    uint32_t partyMode;  // 0 or 1
    uint32_t completion; // 0..3 in the party's mode
    bool firstBit;       // the mission's bit in the first completion set of the party's mode
    bool secondBit;      // ... in the second
    bool extraBit;       // ... in the extra set
};

GmMapTagState GmMapTagGatherState(uint32_t mission, uint32_t hovered, uint32_t mode);
bool GmMapLocationIsPending(const GmMapTagState& state);
// Tokens in drawing order (later ones above).
void GmMapTagBuildImageSet(const GmMapTagState& state, TArray<GmMapImageToken>* set);

// The shared lists, built on the icon class's initialisation and closed at its shutdown;
// any still held at exit are closed then, once start-up has called GmMapTagStartup (again
// changes nothing).
void GmMapTagStartup();
bool GmMapTagIsStarted();
void GmMapTagBuildImageLists();
void GmMapTagFreeImageLists();
uint32_t GmMapTagImageListCount();
HFrameImageList GmMapTagGetImageList(uint32_t index);

// ---- The tag frame and its icon ----

// Class messages of both procedures.
enum : uint32_t {
    GM_MAP_TAG_MSG_GET_MISSION = FRAME_MSG_EX, // result: uint32_t (must be non-null)
    GM_MAP_TAG_MSG_SET_MODE,                   // parameter: 0 detailed, 1 compact
};
// Notifications the icon sends the tag and the tag passes on to its parent.
enum : uint32_t {
    GM_MAP_TAG_NOTIFY_CLICK = FRAME_NOTIFY_EX,
    GM_MAP_TAG_NOTIFY_DOUBLE_CLICK,
};
constexpr int32_t GM_MAP_TAG_CHILD_ICON = 0;
constexpr int32_t GM_MAP_TAG_CHILD_NAME = 1;
// The icon's image children: child i shows token i.
constexpr int32_t GM_MAP_TAG_CHILD_IMAGE_FIRST = 0x1000000;
constexpr int32_t GM_MAP_TAG_CHILD_IMAGE_TERM = 0x1FFFFFF;

constexpr uint32_t GM_MAP_TAG_NAME_COLOR_QUEST = 0xFF00FF00;
constexpr uint32_t GM_MAP_TAG_CURSOR_ART = 36880;

// Both take the mission id as the create parameter's value (not a pointer to it).
int GmMapLocationTagProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmMapLocationIconProc(const FrameMsgHdr* hdr, const void* param, void* result);

// How a token draws. The material is a new reference (or null) when resources were
// asked for; the extra records go to the image control's texture transforms.
struct GmMapTagImageProperties {
    HGrMaterial material = nullptr;
    Coord2f texScale{};
    Coord2f texOffset{};
    TArray<CtlImgTexTransform> extra{1};
    Coord2f centre{};
    Coord2f size{};
    float margins[4] = {}; // left, top, right, bottom
};
void GmMapTagGetImageProperties(uint32_t mission, const GmMapImageToken& token, bool resources,
                                GmMapTagImageProperties* out);

// Test seam: called for every image child a token is (re-)applied to. The product never
// arms it.
using GmMapTagApplyTap = void (*)(FrameId child, const GmMapImageToken& token);
void GmMapTagTestSetApplyTap(GmMapTagApplyTap tap);
