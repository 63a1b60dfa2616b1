/*
 * Skins the engine's edit box, its auto-complete variant and the candidate list that goes with it.
 * The engine's controls keep the editing; these procs answer their paint, inset and child-proc
 * messages and pass the rest on. The edit skin shares its materials and the indicator images
 * across all its frames, from class init to class shutdown. The auto-complete edit gets that skin
 * as an added class once it is created, and the list mirrors its border according to the side of
 * the edit on which it lies.
 */
#include "Kv/Ui/Controls/UiCtlEditBox.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Text/Text.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Controls/UiCtlDropMenu.h"

#include <utility>

namespace {

constexpr uint32_t EDIT_ART_BACK = 134716;
constexpr uint32_t EDIT_ART_BACK_FOCUS = 134717;
constexpr uint32_t EDIT_ART_IME = 8959;
constexpr uint32_t EDIT_ART_AUTO_LIST = 142998;
constexpr uint32_t EDIT_COLOR_TEXT = 0xFFF0F0F0;
constexpr uint32_t EDIT_COLOR_TEXT_DISABLED = 0xFFA0A0A0;
constexpr uint32_t EDIT_COLOR_SELECTION = 0x60A096DC;
constexpr uint32_t EDIT_MATERIAL_FLAGS = 0x3E0;
// The warning bubble's text id.
constexpr uint32_t EDIT_TEXT_CAPS = 42;
// Input-method languages of the OS input layer.
constexpr uint32_t EDIT_IME_LANG_NONE = 0;
constexpr uint32_t EDIT_IME_LANG_CHT = 2;
constexpr uint32_t EDIT_IME_LANG_CHS = 3;
constexpr uint32_t EDIT_IME_LANG_OFF = 5;

// Owned by the class, not by a frame: made at class init, closed and nulled at class shutdown.
HGrMaterial s_editCaretMaterial;
HGrMaterial s_editSelectionMaterial;
HFrameImageList s_editImeImageList;

// Picks the focus background: it takes both key focus and a zero answer from CtlGetMsg71.
bool IUiCtlEditFocusedEditable(FrameId id) {
    return FrameHasKeyFocus(id) && !CtlGetMsg71(id);
}

// Sets handled first and takes it back for unknown records, so that only those reach the default
// proc.
void IUiCtlEditBoxPaint(FrameId id, const FramePaintMsg& paint, bool* handled) {
    *handled = true;
    switch (paint.first) {
    case 0:
        UiCtlContentAddBorder(id, paint.rect,
                              IUiCtlEditFocusedEditable(id) ? EDIT_ART_BACK_FOCUS : EDIT_ART_BACK,
                              {32, 16}, 7, 0, paint.layer, paint.modelOut);
        return;
    case 1:
        FrameContentAddMaterial(id, paint.rect, s_editCaretMaterial, {1, 1}, {0, 0}, paint.layer,
                                paint.modelOut);
        return;
    case 13:
        FrameContentAddMaterial(id, paint.rect, s_editSelectionMaterial, {1, 1}, {0, 0},
                                paint.layer, paint.modelOut);
        return;
    case 12: {
        uint32_t lang = EventGetImeLanguage();
        // Nothing is drawn without focus or with the input method absent or off, yet the record
        // still counts as handled.
        if (!FrameHasKeyFocus(id) || lang == EDIT_IME_LANG_NONE || lang == EDIT_IME_LANG_OFF)
            return;
        UiCtlContentAddImage(id, paint.rect, s_editImeImageList, EDIT_ART_IME,
                             UiCtlEditBoxImeImage(lang, EventGetImeState()), paint.layer,
                             paint.modelOut);
        return;
    }
    default:
        *handled = false;
        return;
    }
}

} // namespace

// Maps the state to an image index. With a high word of 0 the image is 0 for state 0 and the
// language number otherwise, so state 1 with language 3 gives 3. With a high word the low word is
// ignored: 0x20000 gives 2 + 4 = 6 for language 2 and 2 + 15 = 17 for language 3.
uint32_t UiCtlEditBoxImeImage(uint32_t imeLang, uint32_t state) {
    if (state < 0x10000)
        return state ? imeLang : 0;
    if (imeLang == EDIT_IME_LANG_CHT)
        return (state >> 16) + 4;
    ASSERT_MSG(imeLang == EDIT_IME_LANG_CHS, "imeLang == IME_LANG_CHT || imeLang == IME_LANG_CHS");
    return (state >> 16) + 15;
}

int UiCtlEditBox(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // Class init must not run twice without a shutdown between, or the first handles would be
        // lost.
        ASSERT_MSG(!s_editCaretMaterial, "!s_editCaretMaterial");
        s_editCaretMaterial = GrMaterialCreateColorEx(EDIT_COLOR_TEXT, EDIT_MATERIAL_FLAGS, 0);
        s_editSelectionMaterial =
            GrMaterialCreateColorEx(EDIT_COLOR_SELECTION, EDIT_MATERIAL_FLAGS, 0);
        s_editImeImageList =
            UiCtlImageListFromArt(17, 7, 0, {17, 17}, {128, 128}, EDIT_ART_IME, 24);
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        // Nulling each handle after the close lets a later class init pass its assertion.
        for (HHandle* handle :
             {&s_editCaretMaterial, &s_editSelectionMaterial, &s_editImeImageList}) {
            HandleCloseIfValid(*handle);
            *handle = nullptr;
        }
        break;
    case FRAME_MSG_PAINT: {
        bool handled = false;
        IUiCtlEditBoxPaint(id, *static_cast<const FramePaintMsg*>(param), &handled);
        // Records the skin does not know fall through to the default proc.
        if (handled)
            return 0;
        break;
    }
    case FRAME_MSG_ENABLE:
        // The text colour is chosen from the enabled state while drawing, so a change of that
        // state needs a redraw.
        FrameContentClear(id);
        break;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {6, 3, 6, 3};
        return 0;
    case CTL_EDIT_MSG_DRAW_TEXT: {
        // The engine supplies the text, rectangle and layout; the skin adds just the style and the
        // colour.
        auto text = static_cast<const FrameTextRequest*>(param);
        UiCtlContentAddText(id, text->text, text->count, text->rect, text->layoutFlags,
                            FRAME_TEXT_STYLE_DEFAULT, text->fontFlags,
                            FrameIsEnabled(id) ? EDIT_COLOR_TEXT : EDIT_COLOR_TEXT_DISABLED,
                            text->params, text->models, CTL_EDIT_TEXT_LAYER);
        return 0;
    }
    case CTL_EDIT_MSG_GET_CAPS_INDICATOR:
        *static_cast<CtlEditCapsIndicator*>(result) = {TextEncodeId(EDIT_TEXT_CAPS), UiCtlTipProc};
        return 0;
    // Names the procs for the candidate window, the reading window and the scroll bar, so the
    // child windows the engine creates wear this skin too.
    case CTL_EDIT_MSG_GET_CHILD_PROCS:
        *static_cast<CtlEditChildProcs*>(result) = {UiCtlImeCandFrameProc, UiCtlImeReadingFrameProc,
                                                    UiCtlScrollProc};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int UiCtlEditAutoFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    // Names the engine's auto-complete edit as the base, which handles what this proc passes on.
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlEditAutoCompleteProc;
        break;
    case FRAME_MSG_CREATED:
        // Not at create: a class pushed while the stack is being created would be
        // created twice.
        if (FrameIsValid(hdr->frameId))
            FrameAddClass(hdr->frameId, UiCtlEditBox, uint32_t(0));
        break;
    // Hands over the proc of the candidate rows and that of the list around them, along with the
    // list's numbers.
    case CTL_EDIT_AUTOCOMPLETE_MSG_GET_LIST:
        *static_cast<CtlEditAutoCompleteList*>(result) = {
            UiCtlSelectableTextFrameProc, UiCtlAutoListFrameProc, 1.0f, -1.0f, 0, 0, 100.0f};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

namespace {

// Upside down while the parent's vertical centre lies below the list's own. Both are
// taken in the parent's coordinates, which the list's own insets (flipped here) do not move.
bool IUiCtlAutoListFlipped(FrameId id) {
    // Y grows upward here. A parent height of 20 with a bottom inset of 3 gives a centre of 7. A
    // list 100 high at y 20 has its centre at 70, so it is flipped; at y -100 its centre is -50
    // and it is not. Without a parent it stays upright.
    FrameId parent = FrameGetParent(id);
    if (!parent)
        return false;
    Coord2f parentSize{0, 0}, position{0, 0}, ownSize{0, 0};
    FrameGetClientGeometry(parent, nullptr, &parentSize, nullptr, nullptr);
    FrameGetClientGeometry(id, &position, &ownSize, nullptr, nullptr);
    float parentCentre = parentSize.y / 2 - FrameGetInsets(parent).bottom;
    return parentCentre < position.y + ownSize.y / 2;
}

} // namespace

int UiCtlAutoListFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlViewProc;
        break;
    case FRAME_MSG_PAINT: {
        auto paint = static_cast<const FramePaintMsg*>(param);
        // Only record 0, the background, is drawn here; the others go to the default proc.
        if (paint->first)
            break;
        Rect2f rect = paint->rect;
        // Exchanging the two y values hands the border an inverted rectangle, which mirrors the
        // art vertically.
        if (IUiCtlAutoListFlipped(id))
            std::swap(rect.y0, rect.y1);
        UiCtlContentAddBorder(id, rect, EDIT_ART_AUTO_LIST, {32, 32}, 7, 0, paint->layer,
                              paint->modelOut);
        return 0;
    }
    case FRAME_MSG_GET_INSETS: {
        FrameInsets insets{4, 4, 4, 2};
        // The top and bottom insets differ, so they must follow the same test as the border, or
        // the content would sit wrongly in the mirrored art.
        if (IUiCtlAutoListFlipped(id))
            std::swap(insets.bottom, insets.top);
        *static_cast<FrameInsets*>(result) = insets;
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// The handle stays owned by the class, which closes it at shutdown; the caller must not close it.
HandleRec* UiCtlEditBoxTestGetMaterial(bool selection) {
    return selection ? s_editSelectionMaterial : s_editCaretMaterial;
}

HandleRec* UiCtlEditBoxTestGetImeImageList() {
    return s_editImeImageList;
}
