// The guild tabard view: a cape with a guild's design shown as a picture in any window,
// and the process-wide registry of tabard materials behind it. Views that show equal
// capes share one registry record, and with it one material, built at the first paint.
// Game thread only.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMat.h"
#include "Kv/Guild/Cli/GuCliApi.h"

#include <cstdint>
#include <type_traits>

// The create parameter and the parameter of UI_TABARD_MSG_SET. The colour word goes to
// the cape painter as it is: 0 paints the design's own colours, else it is a team colour.
struct TabardParam {
    uint32_t color;
    const GuildCliTabard* design; // null: no design
};

constexpr uint32_t UI_TABARD_MSG_SET = FRAME_MSG_EX; // param: const TabardParam*

// View styles.
constexpr uint32_t UI_TABARD_STYLE_OWN_GUILD = 0x1000; // shows and follows the own guild's
constexpr uint32_t UI_TABARD_STYLE_FULL_SIZE = 0x2000;
constexpr uint32_t UI_TABARD_STYLE_TWO_LAYER = 0x4000;

// Key flags.
constexpr uint32_t UI_TABARD_KEY_NO_DESIGN = 0x1;
constexpr uint32_t UI_TABARD_KEY_FULL_SIZE = 0x2;
constexpr uint32_t UI_TABARD_KEY_TWO_LAYER = 0x4;

// The second texture layer of two-layer tabards, and its texture flags.
constexpr uint32_t UI_TABARD_LAYER_FILE = 107270;
constexpr uint32_t UI_TABARD_LAYER_TEXTURE_FLAGS = 0x10;
// The size a view asks for.
constexpr float UI_TABARD_IDEAL_WIDTH = 64;

// Compared and hashed bytewise: no padding may hide in it.
struct UiTabardKey {
    uint32_t color;
    uint32_t flags;
    GuildCliTabard design; // all zero with UI_TABARD_KEY_NO_DESIGN
};
static_assert(sizeof(UiTabardKey) == 36);
static_assert(std::has_unique_object_representations_v<UiTabardKey>);

class CUiTabardKey {
public:
    uint32_t GetHash() const;
    bool operator==(const CUiTabardKey& other) const;

    UiTabardKey m_key;
};

struct UiTabardRecord : CUiTabardKey {
    THashLink<UiTabardRecord> m_link;
    uint32_t m_refCount;
    HGrMaterial m_material; // null until the first paint
    uint32_t m_tabardId;
};

// The registry. Register gives the id of the record of an equal key (one more
// reference) or of a new record; the last released id is the next one given out again.
uint32_t UiTabardRegister(const UiTabardKey& key);
void UiTabardRelease(uint32_t tabardId);
// Asserts that the id is live.
UiTabardRecord* UiTabardGet(uint32_t tabardId);
// A new handle of the record's material (built on the first call), for the caller to close.
HGrMaterial UiTabardGetMaterial(uint32_t tabardId);

int UiTabardFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
