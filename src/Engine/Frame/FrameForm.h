// Forms: the process-wide tables of form designs and control specifications, loaded
// from form files or registered from code, and the per-frame form part that links a
// child to its specification. For the frame system's own modules.
#pragma once

#include "Base/Services/Profile.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

// One form, in a table sorted by key.
struct FrameFormEntry {
    uint32_t key; // StrHashI of the form name
    uint16_t designWidth;
    uint16_t designHeight;
    uint16_t firstControl; // index in the specification table
    uint16_t controlCount;
};
static_assert(sizeof(FrameFormEntry) == 12);

constexpr uint32_t FRAME_FORM_FROM_CODE = 0x80000000; // the control key is a child code

struct FrameCtlSpec {
    uint32_t controlKey; // StrHashI of the key name, or a child code
    uint32_t formKey;
    uint32_t flags;
    int16_t x, y;
    uint16_t width, height;
    uint16_t minWidth, minHeight;
};
static_assert(sizeof(FrameCtlSpec) == 24);

class CFrameForm {
public:
    int32_t m_ctlSpec = -1;          // this frame's control specification
    uint32_t m_formKey = UINT32_MAX; // the form applied to this frame
};

void FrameFormInit(CFrameForm* form);
// Reads a form file into the tables; false (logged) when it cannot be read.
bool FormFileLoad(const char16_t* file, bool reload);
// The same from a profile already read.
void FrameFormLoadProfile(HProfile profile, bool reload);
void FrameFormRegister(const char16_t* name, FrameFormSize designSize, uint32_t count,
                       const FrameFormControl* controls);
void FrameFormApply(Frame* frame, const char16_t* name);
FrameSizeInt FrameFormGetDesignSize(const CFrameForm* form);
FrameSizeInt FrameFormGetMinSize(const CFrameForm* form);
FrameSizeInt FrameFormGetSize(const CFrameForm* form, uint32_t parentWidth, uint32_t parentHeight);
// Top-down form coordinates: parentOrigin is the parent's client top-left corner in
// screen coordinates counted from the top; the result is the control's top-left
// corner relative to it.
FrameSizeInt FrameFormGetPosition(const CFrameForm* form, FrameSizeInt parentOrigin,
                                  uint32_t parentWidth, uint32_t parentHeight, FrameSizeInt size);
// The entry of the key, or null; *index is where the key is or would go.
const FrameFormEntry* FrameFormFind(uint32_t key, uint32_t* index);
const FrameCtlSpec* FrameFormGetSpec(int32_t index);
