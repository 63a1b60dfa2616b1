// Forms: design sizes and control specifications from form files or from code, and
// the size and place of a control in its parent.
#include "Engine/Frame/FrameObject.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <cstring>

namespace {

// Both tables only grow. Forms are kept sorted by key.
TArray<FrameFormEntry> s_forms;
// A form's controls form one unbroken run, so its entry needs just the first index and a count.
// Frames keep indices into this table, which stay good as it grows.
TArray<FrameCtlSpec> s_ctlSpecs;

// A form's first control and its count are 16-bit in its entry.
constexpr uint32_t FORM_INDEX_LIMIT = 0x10000;

// A specification holds its form's key rather than a pointer, because entries move when another
// form is inserted.
const FrameFormEntry* IFormOf(const FrameCtlSpec& spec) {
    uint32_t index;
    const FrameFormEntry* form = FrameFormFind(spec.formKey, &index);
    ASSERT_MSG(form, "dlgSpec");
    return form;
}

// The index must come from FrameFormFind for the same key, or the sort order breaks. Pointers to
// entries taken earlier are stale afterwards, and the new form's controls must be added before
// another form is inserted.
FrameFormEntry* IFormInsert(uint32_t index, uint32_t key) {
    uint32_t count = s_forms.Count();
    s_forms.SetCount(count + 1);
    // Taken after SetCount, which may move the storage.
    FrameFormEntry* data = s_forms.Ptr();
    // The ranges overlap, hence memmove: inserting at 1 among three entries shifts two of them up.
    std::memmove(data + index + 1, data + index, size_t(count - index) * sizeof(FrameFormEntry));
    // The first control is the next free specification. Callers check the limit beforehand, so the
    // count fits in 16 bits.
    data[index] = FrameFormEntry{key, 0, 0, uint16_t(s_ctlSpecs.Count()), 0};
    return &data[index];
}

// Order and case do not matter. "LR" sets both side flags, which makes the control stretch.
uint32_t IFormLetters(const char16_t* letters) {
    uint32_t flags = 0;
    for (; *letters; ++letters) {
        switch (*letters) {
        case u'B':
        case u'b':
            flags |= FRAME_FORM_BOTTOM;
            break;
        case u'L':
        case u'l':
            flags |= FRAME_FORM_LEFT;
            break;
        case u'R':
        case u'r':
            flags |= FRAME_FORM_RIGHT;
            break;
        case u'T':
        case u't':
            flags |= FRAME_FORM_TOP;
            break;
        case u'S':
        case u's':
            flags |= FRAME_FORM_SCREEN;
            break;
        default:
            break; // other letters mean nothing
        }
    }
    return flags;
}

// Numbers of a form file into their 16-bit fields: out-of-range values are clamped
// and reported through *clamped.
int16_t IFormSigned(HProfile profile, const char16_t* section, const char16_t* key, uint32_t index,
                    bool* clamped) {
    // A missing value reads as 0. 40000 becomes 32767 and -40000 becomes -32768.
    int32_t value = ProfileGetInt(profile, section, key, 0, index);
    if (value < INT16_MIN || value > INT16_MAX) {
        *clamped = true;
        return int16_t(value < 0 ? INT16_MIN : INT16_MAX);
    }
    return int16_t(value);
}

uint16_t IFormUnsigned(HProfile profile, const char16_t* section, const char16_t* key,
                       uint32_t index, bool* clamped) {
    // A missing value reads as 0, and 70000 becomes 65535.
    uint32_t value = ProfileGetUnsigned(profile, section, key, 0, index);
    if (value > UINT16_MAX) {
        *clamped = true;
        return UINT16_MAX;
    }
    return uint16_t(value);
}

// Fills a specification from its key's values.
void IFormReadControl(HProfile profile, const char16_t* formName, const char16_t* keyName,
                      const FrameFormEntry& form, FrameCtlSpec* spec) {
    bool clamped = false;
    // The letters stand fifth, between the size and the minimum size: the values 10, 20, 100, 30,
    // LT, 50, 15 mean position 10, 20, size 100 by 30, anchored left and top, at least 50 by 15.
    const char16_t* letters = ProfileGetString(profile, formName, keyName, u"", 4);
    // The from-code flag is kept because it tells FrameFormApply how to read controlKey; letters
    // cannot set it.
    spec->flags = IFormLetters(letters) | (spec->flags & FRAME_FORM_FROM_CODE);
    spec->x = IFormSigned(profile, formName, keyName, 0, &clamped);
    spec->y = IFormSigned(profile, formName, keyName, 1, &clamped);
    spec->width = IFormUnsigned(profile, formName, keyName, 2, &clamped);
    spec->height = IFormUnsigned(profile, formName, keyName, 3, &clamped);
    spec->minWidth = IFormUnsigned(profile, formName, keyName, 5, &clamped);
    spec->minHeight = IFormUnsigned(profile, formName, keyName, 6, &clamped);
    // One message per control, however many of its values were clamped.
    if (clamped)
        LogMsg(LOG_ERROR, u"Frame: Control '%s' in form '%s' has a value out of range", keyName,
               formName);
    if (!(spec->flags & FRAME_FORM_SCREEN)) {
        // Left alone is the one horizontal anchoring that does not use the design width. Right,
        // both and neither (centred) all measure the parent against it. The control is kept either
        // way; this only logs.
        if ((spec->flags & (FRAME_FORM_LEFT | FRAME_FORM_RIGHT)) != FRAME_FORM_LEFT &&
            !form.designWidth)
            LogMsg(LOG_ERROR,
                   u"Control '%s' in form '%s' requires a non-zero 'DefSize' width value", keyName,
                   formName);
        // The same rule for height, with top alone as the exception.
        if ((spec->flags & (FRAME_FORM_BOTTOM | FRAME_FORM_TOP)) != FRAME_FORM_TOP &&
            !form.designHeight)
            LogMsg(LOG_ERROR,
                   u"Control '%s' in form '%s' requires a non-zero 'DefSize' height value", keyName,
                   formName);
    }
}

// A first load adds a form and refuses a key that exists. A reload only overwrites values in place
// and adds no forms or controls, so the indices held by frames still name the same controls.
void IFormLoadSection(HProfile profile, const char16_t* name, bool reload) {
    uint32_t key = StrHashI(name);
    uint32_t formIndex;
    const FrameFormEntry* found = FrameFormFind(key, &formIndex);
    if (!reload) {
        if (found) {
            LogMsg(LOG_ERROR, u"Frame: Form '%s' hashes to same value as an existing form.", name);
            return;
        }
        // Only the start of a form's run has to fit in 16 bits. A form starting at 65530 may hold
        // 10 controls, since the end of the run is computed in 32 bits.
        if (s_ctlSpecs.Count() >= FORM_INDEX_LIMIT) {
            LogMsg(LOG_ERROR, u"Frame: Form '%s' skipped: the form tables are full.", name);
            return;
        }
        IFormInsert(formIndex, key);
    } else if (!found) {
        return;
    }
    {
        bool clamped = false;
        FrameFormEntry& form = s_forms[formIndex];
        // The design size is read before the controls, because IFormReadControl checks against it.
        form.designWidth = IFormUnsigned(profile, name, u"DefSize", 0, &clamped);
        form.designHeight = IFormUnsigned(profile, name, u"DefSize", 1, &clamped);
        if (clamped)
            LogMsg(LOG_ERROR, u"Frame: Form '%s' has a 'DefSize' value out of range", name);
    }
    const uint32_t first = s_forms[formIndex].firstControl;
    uint32_t added = 0;
    HProfKeyEnum keys = ProfileEnumKeys(profile, name);
    while (const char16_t* keyName = ProfileEnumKeyNext(keys)) {
        // This key belongs to the form itself and would otherwise become a control.
        if (!StrCmpI(keyName, u"DefSize"))
            continue;
        uint32_t controlKey = StrHashI(keyName);
        uint32_t specIndex = UINT32_MAX;
        if (reload) {
            const FrameFormEntry& form = s_forms[formIndex];
            // Searches this form's run only, as the same control key may occur in other forms.
            for (uint32_t i = form.firstControl;
                 i < uint32_t(form.firstControl) + form.controlCount; ++i) {
                if (s_ctlSpecs[i].controlKey == controlKey) {
                    specIndex = i;
                    break;
                }
            }
            // A key the loaded form lacks is ignored. In the same way, a control no longer in the
            // file keeps its old values.
            if (specIndex == UINT32_MAX)
                continue;
        } else {
            bool collides = false;
            // Compared only with the controls added by this section; on a collision the first one
            // stays.
            for (uint32_t i = first; i < first + added; ++i)
                collides |= s_ctlSpecs[i].controlKey == controlKey;
            if (collides) {
                LogMsg(LOG_ERROR,
                       u"Frame: Control key '%s' in form '%s' hashes to the same value as another "
                       u"key in the same "
                       u"section.",
                       keyName, name);
                continue;
            }
            // controlCount has 16 bits, so a form stops at 65535 controls.
            if (added + 1 >= FORM_INDEX_LIMIT) {
                LogMsg(LOG_ERROR,
                       u"Frame: Control '%s' in form '%s' skipped: the form has too many controls.",
                       keyName, name);
                continue;
            }
            // The zeros are placeholders that IFormReadControl fills below. Flags of 0 mark the
            // control as coming from a file.
            specIndex = s_ctlSpecs.Add(FrameCtlSpec{controlKey, key, 0, 0, 0, 0, 0, 0, 0});
            ++added;
        }
        IFormReadControl(profile, name, keyName, s_forms[formIndex], &s_ctlSpecs[specIndex]);
    }
    HandleClose(keys);
    // Written once the run is complete; until then the new entry shows no controls.
    if (!reload)
        s_forms[formIndex].controlCount = uint16_t(added);
}

} // namespace

// These two values mean that the frame has no place in a parent's form and no form of its own.
void FrameFormInit(CFrameForm* form) {
    form->m_ctlSpec = -1;
    form->m_formKey = UINT32_MAX;
}

// Binary search for the first key not below the one wanted. *index is set even on a miss, where it
// is the insertion point: with keys 10, 20 and 30, looking for 25 returns null and index 2. The
// pointer is good until the next insertion.
const FrameFormEntry* FrameFormFind(uint32_t key, uint32_t* index) {
    uint32_t lo = 0, hi = s_forms.Count();
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (s_forms[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    *index = lo;
    return lo < s_forms.Count() && s_forms[lo].key == key ? &s_forms[lo] : nullptr;
}

// Callers must sort out -1, the mark for no specification, before calling.
const FrameCtlSpec* FrameFormGetSpec(int32_t index) {
    ASSERT_MSG(index >= 0 && uint32_t(index) < s_ctlSpecs.Count(),
               "m_ctlSpec < s_ctlSpecs.Count()");
    return &s_ctlSpecs[uint32_t(index)];
}

bool FormFileLoad(const char16_t* file, bool reload) {
    HProfile profile = ProfileCreate();
    if (!ProfileLoad(profile, file)) {
        uint8_t stream;
        // A name that carries an archive file id is logged by that number instead of as text.
        if (uint32_t fileId = ExtractArchiveFileId(file, &stream))
            LogMsg(LOG_ERROR, u"Frame: Failed to load form file %#08x", fileId);
        else
            LogMsg(LOG_ERROR, u"Frame: Failed to load form file %s", file);
        HandleClose(profile);
        return false;
    }
    FrameFormLoadProfile(profile, reload);
    HandleClose(profile);
    return true;
}

// Each section of the profile is one form. The profile stays open and belongs to the caller.
void FrameFormLoadProfile(HProfile profile, bool reload) {
    HProfSectionEnum sections = ProfileEnumSections(profile);
    while (const char16_t* name = ProfileEnumSectionNext(sections))
        IFormLoadSection(profile, name, reload);
    HandleClose(sections);
}

void FrameFormRegister(const char16_t* name, FrameFormSize designSize, uint32_t count,
                       const FrameFormControl* controls) {
    uint32_t key = StrHashI(name);
    uint32_t index;
    // The first definition wins without a message, so calling again for the same form costs just a
    // search.
    if (FrameFormFind(key, &index))
        return;
    // Both the start of the run and the number of controls must fit the entry's 16-bit fields.
    if (s_ctlSpecs.Count() >= FORM_INDEX_LIMIT || count >= FORM_INDEX_LIMIT) {
        LogMsg(LOG_ERROR, u"Frame: Form '%s' skipped: the form tables are full.", name);
        return;
    }
    FrameFormEntry* form = IFormInsert(index, key);
    // Sizes from code are narrowed without the clamping that file values get, so callers must pass
    // values that fit in 16 bits. The same holds for the control values below.
    form->designWidth = uint16_t(designSize.width);
    form->designHeight = uint16_t(designSize.height);
    form->controlCount = uint16_t(count);
    for (uint32_t i = 0; i < count; ++i) {
        const FrameFormControl& c = controls[i];
        // The child code takes the place of the name hash in controlKey, and the added flag
        // records which of the two it is.
        s_ctlSpecs.Add(FrameCtlSpec{c.childCode, key, c.flags | FRAME_FORM_FROM_CODE, int16_t(c.x),
                                    int16_t(c.y), uint16_t(c.width), uint16_t(c.height),
                                    uint16_t(c.minWidth), uint16_t(c.minHeight)});
    }
}

// An unknown form name leaves the frame untouched.
void FrameFormApply(Frame* frame, const char16_t* name) {
    uint32_t key = StrHashI(name);
    uint32_t index;
    const FrameFormEntry* form = FrameFormFind(key, &index);
    if (!form)
        return;
    frame->form.m_formKey = key;
    for (uint32_t i = form->firstControl; i < uint32_t(form->firstControl) + form->controlCount;
         ++i) {
        const FrameCtlSpec& spec = s_ctlSpecs[i];
        // Children are matched by code or by name hash, depending on where the specification came
        // from.
        Frame* child = spec.flags & FRAME_FORM_FROM_CODE
                           ? FrameFindChildByCode(frame, int32_t(spec.controlKey))
                           : FrameFindChildByNameHash(frame, spec.controlKey);
        // Specifications without a matching child are skipped, so the children should exist before
        // the form is applied.
        if (!child)
            continue;
        // An index is stored rather than a pointer, since the table may move as it grows. A later
        // reload then reaches the child through the same index.
        child->form.m_ctlSpec = int32_t(i);
        FrameRectQueue(child);
    }
}

// The size the frame's own form was designed for, or zeros if none was applied. The entry is
// looked up by key each time because insertions move it.
FrameSizeInt FrameFormGetDesignSize(const CFrameForm* form) {
    if (form->m_formKey == UINT32_MAX)
        return {0, 0};
    uint32_t index;
    const FrameFormEntry* entry = FrameFormFind(form->m_formKey, &index);
    ASSERT_MSG(entry, "dlgSpec");
    return {entry->designWidth, entry->designHeight};
}

// This comes from the frame's place in its parent's form, not from the form applied to the frame
// itself.
FrameSizeInt FrameFormGetMinSize(const CFrameForm* form) {
    if (form->m_ctlSpec < 0)
        return {0, 0};
    const FrameCtlSpec* spec = FrameFormGetSpec(form->m_ctlSpec);
    return {spec->minWidth, spec->minHeight};
}

namespace {

// The reference size of a control: its parent's, or the whole screen's.
void IFormReference(const FrameCtlSpec& spec, uint32_t parentWidth, uint32_t parentHeight,
                    int64_t* rw, int64_t* rh) {
    // The screen flag makes the parent's size irrelevant; FrameFormGetPosition then also has to
    // turn its result back into parent coordinates.
    if (spec.flags & FRAME_FORM_SCREEN) {
        Coord2f size = FrameGetScreenSize();
        *rw = FrameRectFloatToInt(size.x + 0.5f);
        *rh = FrameRectFloatToInt(size.y + 0.5f);
    } else {
        *rw = parentWidth;
        *rh = parentHeight;
    }
}

// Sizes and positions are summed in 64 bits and brought into range only here, at the end, so the
// sums themselves do not overflow.
int32_t IFormClampInt(int64_t value) {
    return int32_t(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
}

} // namespace

// A control anchored on one side, or on neither, keeps its specified size. One anchored on both
// sides grows or shrinks by the difference between the reference size and the design size.
FrameSizeInt FrameFormGetSize(const CFrameForm* form, uint32_t parentWidth, uint32_t parentHeight) {
    if (form->m_ctlSpec < 0)
        return {0, 0};
    const FrameCtlSpec& spec = *FrameFormGetSpec(form->m_ctlSpec);
    const FrameFormEntry* entry = IFormOf(spec);
    int64_t rw, rh;
    IFormReference(spec, parentWidth, parentHeight, &rw, &rh);
    int64_t w = spec.width, h = spec.height;
    // With a design width of 800 and a parent of 1000, a width of 300 becomes 500. A specified
    // width of 0 is left at 0 and does not stretch.
    if (w && (spec.flags & FRAME_FORM_LEFT) && (spec.flags & FRAME_FORM_RIGHT)) {
        w += rw - entry->designWidth;
        // In a parent of 400 the same control would come to -100, so it is held at 1.
        if (w < 1)
            w = 1;
    }
    // Height follows the same rule: 100 in a design of 600 comes to -50 in a parent of 450 and is
    // held at 1.
    if (h && (spec.flags & FRAME_FORM_TOP) && (spec.flags & FRAME_FORM_BOTTOM)) {
        h += rh - entry->designHeight;
        if (h < 1)
            h = 1;
    }
    return {IFormClampInt(w), IFormClampInt(h)};
}

// The size passed in is the control's actual one, which may differ from the specified size. Right
// and bottom anchoring hold the far edge in place, and centring holds the middle.
FrameSizeInt FrameFormGetPosition(const CFrameForm* form, FrameSizeInt parentOrigin,
                                  uint32_t parentWidth, uint32_t parentHeight, FrameSizeInt size) {
    if (form->m_ctlSpec < 0)
        return {0, 0};
    const FrameCtlSpec& spec = *FrameFormGetSpec(form->m_ctlSpec);
    const FrameFormEntry* entry = IFormOf(spec);
    int64_t rw, rh;
    IFormReference(spec, parentWidth, parentHeight, &rw, &rh);
    int64_t dw = entry->designWidth, dh = entry->designHeight;
    int64_t x, y;
    // Left wins when both sides are set, since FrameFormGetSize has already stretched the width.
    // For right alone, x 700 and width 80 in a design of 800 leave a gap of 20; in a parent of
    // 1000 with size 80, x becomes 900 and the gap is still 20. For neither, x 350 and width 100
    // become x 450, so the centre moves from 400 to 500.
    if (spec.flags & FRAME_FORM_LEFT)
        x = spec.x;
    else if (spec.flags & FRAME_FORM_RIGHT)
        x = spec.x + int64_t(spec.width) + (rw - dw) - size.width;
    else
        x = rw / 2 + int64_t(spec.width) / 2 + spec.x - dw / 2 - int64_t(size.width) / 2;
    // The same three cases with top as the winning edge. Anchored at the bottom, y 560 and height
    // 30 in a design of 600 become y 660 in a parent of 700.
    if (spec.flags & FRAME_FORM_TOP)
        y = spec.y;
    else if (spec.flags & FRAME_FORM_BOTTOM)
        y = spec.y + int64_t(spec.height) + (rh - dh) - size.height;
    else
        y = rh / 2 + int64_t(spec.height) / 2 + spec.y - dh / 2 - int64_t(size.height) / 2;
    // So far the position is relative to the screen; subtracting the parent's origin makes it
    // relative to the parent, as in the other case.
    if (spec.flags & FRAME_FORM_SCREEN) {
        x -= parentOrigin.width;
        y -= parentOrigin.height;
    }
    return {IFormClampInt(x), IFormClampInt(y)};
}

// Operations by id.

bool FrameLoadForms(const char16_t* fileName) {
    ASSERT_MSG(fileName, "filename");
    // Loads without the reload mode, so a form that already exists is logged and keeps its values.
    return FormFileLoad(fileName, false);
}

void FrameApplyForm(FrameId frameId, const char16_t* formName) {
    ASSERT_MSG(formName, "formName");
    // Id 0 stands for the root frame.
    FrameFormApply(frameId ? FrameFromId(frameId) : FrameGetRoot(), formName);
}

// Registers first so that the form can be found by name when it is applied. If the name is already
// registered, the new sizes and controls are ignored and the existing form is applied. At least
// one control is required here, though FrameFormRegister itself accepts none.
void FrameDefineForm(FrameId frameId, const char16_t* formName, FrameFormSize defaultSize,
                     uint32_t controlCount, const FrameFormControl* controls) {
    ASSERT_MSG(formName, "formName");
    ASSERT_MSG(controlCount, "formControlCount");
    ASSERT_MSG(controls, "formControls");
    FrameFormRegister(formName, defaultSize, controlCount, controls);
    FrameApplyForm(frameId, formName);
}
