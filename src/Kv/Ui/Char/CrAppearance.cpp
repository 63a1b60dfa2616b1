/*
 * Lets the player choose appearance values from grids of dolls. The group creates the pickers,
 * lays them out in two columns and, on each hover change, tells every picker whether it is active.
 * A click on a cell or a key press writes the choice to the shared CrContext; the pickers then
 * react to the creation messages they subscribe to by moving the selection or redrawing cells. An
 * inactive picker notes redraws in flags, which Activate settles later. Group, pickers and cells
 * all keep a plain pointer to the same context and never free it, so it must outlive them.
 */
#include "Kv/Ui/Char/CrAppearance.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Ui/Char/CrAppearanceMap.h"
#include "Kv/Ui/Char/CrContext.h"
#include "Kv/Ui/Char/CrPicker.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlAnimSelection.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Game/Controls/GmDoll.h"
#include "Kv/Ui/UiApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// ---- Pictures and sounds ----

constexpr uint32_t CR_PICK_STYLE = 0x100;
constexpr uint32_t CR_CELL_STYLE = 0x18200;
constexpr int32_t CR_CELL_LAYER = 1;
constexpr int32_t CR_CELL_LAYER_RAISED = 2;
constexpr uint32_t CR_CELL_ART = 164435;
constexpr float CR_CELL_ART_GROW = 2.5f;
constexpr uint32_t CR_CELL_CLICK_SOUND = 175330;
constexpr uint32_t CR_CELL_TIMER_FADE = 1;
// The fade timer is set again after each unfinished step, so this is the wait between two steps
// and not the length of the fade.
constexpr float CR_CELL_FADE_STEP = 1.0f / 60.0f;
// What every cell's doll is told once: its view, the parts it hides, its style.
constexpr uint32_t CR_CELL_PARTS = uint32_t(-16);

// Tests read the state through these.
constexpr uint32_t CR_PICK_MSG_TEST_GET = FRAME_MSG_EX + 1;
// Must stay clear of the select and fade messages, 85 and 86, because all three share the switch
// in CrAppearanceCellProc.
constexpr uint32_t CR_CELL_MSG_TEST_GET = CR_CELL_MSG_FADE + 1;

constexpr uint32_t CR_PICK_TIMER_REVEAL = 0;
constexpr float CR_PICK_FADE_SECONDS = 0.5f;
constexpr float CR_PICK_BACKGROUND_DIM = 0.1f;
constexpr uint32_t CR_PICK_BACKGROUND_ART = 164437;
constexpr int32_t CR_PICK_LABEL_TEXT_STYLE = 8;
constexpr uint32_t CR_PICK_LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t CR_PICK_LABEL_FORMAT = 16;
constexpr uint32_t CR_PICK_LABEL_ART = 164439;
constexpr float CR_PICK_LABEL_ART_DX = 5.0f;
constexpr float CR_PICK_LABEL_ART_DY = 8.0f;
constexpr int32_t CR_PICK_SELECTION_LAYER = 4;
constexpr float CR_PICK_RANDOM_PHASE = 2.0f;
// The art's texture op and layer flags, as the other skins of the screen draw theirs.
constexpr uint32_t CR_ART_TEX_OP = 0;
constexpr uint32_t CR_ART_LAYER_FLAGS = 0x180;

// The group's layout.
constexpr float CR_GROUP_MARGIN_X = 20.0f;
constexpr float CR_GROUP_MARGIN_Y = 36.0f;
constexpr float CR_GROUP_GAP = 40.0f;

// Null means that sounds are really played; otherwise this procedure receives the art id in their
// place.
void (*s_crAppearanceSoundProc)(uint32_t art);

void CrAppearanceSound(uint32_t art) {
    if (s_crAppearanceSoundProc) {
        s_crAppearanceSoundProc(art);
        return;
    }
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(art, path);
    UiSoundPlay(path, false);
}

// The count depends on chapter, sex and profession, so it can change while the pickers exist.
// Callers that index cells clamp it to CR_PICK_CELLS.
uint32_t CrAppearanceChoices(const CrContext* context, uint32_t property) {
    return CrAppearanceGetChoiceCount(property, CrContextGetChapterIndex(context),
                                      CrContextGetSex(context), CrContextGetProfession(context));
}

// Turns the stored value back into a position in the current choice list. The result is not
// bounded here; MoveSelection checks it before it places anything.
uint32_t CrAppearanceCurrentIndex(const CrContext* context, uint32_t property) {
    return CrAppearanceValueToIndex(property, CrContextGetProperty(context, property),
                                    CrContextGetChapterIndex(context), CrContextGetSex(context),
                                    CrContextGetProfession(context));
}

// ---- Picker children's skins ----

int CrPickBackgroundProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT_DONE: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // The border is added only when layer bit 0 is among the layers just painted.
        if (done->layers & 1u)
            UiCtlContentAddBorder(hdr->frameId, done->frame, CR_PICK_BACKGROUND_ART, {128, 128},
                                  CR_ART_TEX_OP, CR_ART_LAYER_FLAGS, 0, nullptr);
        break;
    }
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {13, 10, 11, 13};
        return 1;
    default: break;
    }
    return FrameDefProc(hdr, param, result);
}

// The art has a fixed size of 256 by 64 and hangs off the frame's x0, y0 corner, whatever the
// label measures. A label whose corner is at (100, 50) gets art from (95, 42) to (351, 106).
int CrPickLabelBackProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT_DONE) {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if (done->layers & 1u) {
            const float x = done->frame.x0 - CR_PICK_LABEL_ART_DX;
            const float y = done->frame.y0 - CR_PICK_LABEL_ART_DY;
            UiCtlContentAddArt(hdr->frameId, {x, y, x + 256, y + 64}, CR_PICK_LABEL_ART, {256, 64},
                               CR_ART_TEX_OP, CR_ART_LAYER_FLAGS, 0, nullptr);
        }
    } else if (hdr->msgId == FRAME_MSG_GET_INSETS) {
        *static_cast<FrameInsets*>(result) = {0, 0, 0, 0};
        return 1;
    }
    return FrameDefProc(hdr, param, result);
}

// ---- Doll cells ----

struct CrCell {
    FrameId frameId;
    CrContext* context;
    uint32_t property;
    uint32_t index;
    // Eases the cell's size and lift towards their targets; CrCellPlace advances it on every
    // update.
    CrCellMotion motion;
    // The opacity last applied. A new fade reads it to find out where to start.
    float opacity;
    CrAppearanceCellFade fade;
    // Seconds already spent in the fade, which can begin above zero when a fade starts partway.
    float fadeElapsed;
    // Nonzero while a fade runs; a timer message that arrives after the end is ignored because of
    // it.
    uint32_t fading;
};

// The frame's slot holds the record from creation to destruction. Outside that span the result is
// null, which is why the message handler tests it before each use.
CrCell* CrCellGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CrCell*>(*hdr->param) : nullptr;
}

// Hover and selection both come through here and no count is kept, so the latest call decides the
// layer. The higher layer lets an enlarged cell overlap its neighbours.
void CrCellRaise(CrCell* cell, bool raised) {
    CrCellMotionRaise(&cell->motion, raised);
    FrameSetLayer(cell->frameId, raised ? CR_CELL_LAYER_RAISED : CR_CELL_LAYER);
}

// The opacity lives in three places, the record, the frame and the doll, and they must change
// together. Setting only one would leave the next fade starting from a wrong value or the doll
// drawn differently from its frame.
void CrCellSetOpacity(CrCell* cell, float opacity) {
    cell->opacity = opacity;
    FrameSetOpacity(cell->frameId, opacity);
    FrameSendMessage(cell->frameId, DOLL_MSG_SET_OPACITY, &opacity, nullptr);
}

// Starts from the current opacity, at the pace of the given range.
void CrCellFadeStart(CrCell* cell, const CrAppearanceCellFade& fade) {
    cell->fade = fade;
    const float span = fade.to - fade.from;
    // Works out how much of the range is already covered. For a fade from 1 to 0 over 0.5 seconds
    // at opacity 0.4, done is (0.4 - 1) / -1 = 0.6, so 0.3 seconds count as elapsed and 0.2
    // remain. An empty range counts as done, which also avoids a division by zero.
    float done = span != 0.0f ? (cell->opacity - fade.from) / span : 1.0f;
    // The current opacity may lie outside the new range, and the elapsed time must stay between 0
    // and the full length.
    done = std::clamp(done, 0.0f, 1.0f);
    cell->fadeElapsed = done * fade.seconds;
    cell->fading = 1;
    // A fade may still be running; its timer is dropped so that two chains of steps never advance
    // the same cell.
    FrameKillTimer(cell->frameId, CR_CELL_TIMER_FADE);
    FrameSetTimer(cell->frameId, CR_CELL_TIMER_FADE, CR_CELL_FADE_STEP);
}

void CrCellFadeStep(CrCell* cell, float seconds) {
    if (!cell->fading)
        return;
    cell->fadeElapsed += seconds;
    const CrAppearanceCellFade& f = cell->fade;
    // A length of zero or less ends here, before the division below. Ending on f.to exactly also
    // removes any overshoot from the last step.
    if (f.seconds <= 0.0f || cell->fadeElapsed >= f.seconds) {
        cell->fading = 0;
        CrCellSetOpacity(cell, f.to);
        return;
    }
    CrCellSetOpacity(cell, f.from + (f.to - f.from) * (cell->fadeElapsed / f.seconds));
    FrameSetTimer(cell->frameId, CR_CELL_TIMER_FADE, CR_CELL_FADE_STEP);
}

// Runs on every update rather than once per layout, because the motion may still be under way and
// the parent may have been resized. The resting position comes from the grid; the motion turns it
// into a lower left corner and one side length, so the cell stays square.
void CrCellPlace(CrCell* cell, float seconds) {
    Coord2f parentSize = {};
    FrameGetClientGeometry(FrameGetParent(cell->frameId), nullptr, &parentSize, nullptr, nullptr);
    float x = 0, y = 0, left = 0, bottom = 0, side = 0;
    CrPickerCellPosition(cell->index, parentSize.y, &x, &y);
    CrCellMotionUpdate(&cell->motion, seconds, x, y, &left, &bottom, &side);
    FrameSetRect(cell->frameId, {left, bottom}, {side, side});
}

// The appearance word travels by value inside the pointer parameter; there is no record to keep
// alive.
void CrCellPicture(FrameId cell, const CrContext* context, uint32_t property, uint32_t index) {
    FrameSendMessage(cell, DOLL_MSG_SET_APPEARANCE,
                     reinterpret_cast<const void*>(
                         uintptr_t(CrAppearanceCellWord(context, property, index))),
                     nullptr);
}

// ---- Pickers ----

class CCrAppearancePick final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result,
                             int* answer) {
        (void)result;
        // Messages can arrive while no instance is attached to the frame; they are left to others.
        if (!hdr.param || !*hdr.param)
            return false;
        // The slot stores the object as a UiCtlInstance pointer, so it has to be cast back to that
        // type before the step down to the derived class.
        auto self = static_cast<CCrAppearancePick*>(static_cast<UiCtlInstance*>(*hdr.param));
        switch (hdr.msgId) {
        case CR_PICK_MSG_ACTIVATE:
            self->Activate(uint32_t(reinterpret_cast<uintptr_t>(param)) != 0);
            break;
        case UI_MSG_CHAR_CREATE_APPEARANCE:
            self->PropertyChanged(uint32_t(reinterpret_cast<uintptr_t>(param)));
            break;
        case UI_MSG_CHAR_CREATE_SEX:
        case UI_MSG_CHAR_CREATE_PROFESSION:
        case UI_MSG_CHAR_CREATE_REDRESS:
            // Redrawing a full grid of dolls is put off while the picker is inactive. The flag
            // makes the next activation do it.
            if (self->m_active)
                self->Refresh();
            else
                self->m_textsDirty = 1;
            break;
        case UI_MSG_CHAR_CREATE_STATE: self->StateChanged(); break;
        case UI_MSG_CHAR_CREATE_CHAPTER: break;
        default: return false;
        }
        *answer = 0;
        return true;
    }
    void OnCreate(const void* param) override;
    void OnKeyDown(const void* param) override;
    void OnResized(const void* param) override;
    void OnMeasure(const void* param) override;
    void OnTimer(const void* param) override;

    CrAppearancePickState State() const {
        return {m_active, m_textsDirty, m_stateSeen, m_reveal.pending, m_reveal.counter};
    }

private:
    FrameId Cell(uint32_t i) const {
        return FrameGetChild(m_frameId, CR_PICK_CHILD_CELL_FIRST + int32_t(i));
    }
    uint32_t Choices() const { return CrAppearanceChoices(m_context, m_property); }
    void Activate(bool active);
    void Refresh();
    void MoveSelection();
    void HideUnused(uint32_t choices);
    void RestartReveal();
    void PropertyChanged(uint32_t property);
    void StateChanged();

    uint32_t m_property = 0;
    uint32_t m_view = 0;
    CrContext* m_context = nullptr;
    uint32_t m_active = 0;
    uint32_t m_textsDirty = 0;
    // Starts as the appearance state so that the group's first activation, sent right after
    // creation, is not turned away before any state message has come.
    uint32_t m_stateSeen = CHAR_CREATE_STATE_APPEARANCE;
    // Progress of redrawing the cells one per timer tick. Its pending flag outlives inactivity, so
    // a change seen then is caught up on later.
    CrPickReveal m_reveal = {};
    // Client height from the last resize, needed to place the selection. It is 0 until OnResized
    // runs, which then places the selection again.
    float m_height = 0;
};

void CCrAppearancePick::OnCreate(const void* param) {
    // The parameter points at a slot that holds the pointer to the record, hence the double
    // indirection. The fields are copied, so the record may sit on the creator's stack.
    auto create = param ? *static_cast<const CrAppearancePickCreate* const*>(param) : nullptr;
    ASSERT_MSG(create && create->context, "msg.createParam");
    m_context = create->context;
    m_property = create->property;
    m_view = create->view;
    // Stays 0 if the picker table has no entry for the property.
    uint32_t labelText = 0;
    for (uint32_t i = 0; i < CR_PICKERS; ++i)
        if (CrPickerGetDefs()[i].property == m_property)
            labelText = CrPickerGetDefs()[i].labelText;

    const FrameId label =
        FrameCreate(m_frameId, 0, CR_PICK_CHILD_LABEL, CtlTextProc, nullptr, u"Label");
    FrameSetTextStyle(label, CR_PICK_LABEL_TEXT_STYLE);
    FrameSendMessage(label, CTL_TEXT_MSG_SET_COLOR,
                     reinterpret_cast<const void*>(uintptr_t(CR_PICK_LABEL_COLOR)), nullptr);
    FrameSendMessage(label, CTL_TEXT_MSG_SET_FLAGS,
                     reinterpret_cast<const void*>(uintptr_t(CR_PICK_LABEL_FORMAT)), nullptr);
    CtlTextSetCodedText(label, TextEncodeId(labelText));
    FrameAddClass(label, CrPickLabelBackProc, uint32_t(0));

    // All cells are made up front and hidden. When the number of choices changes later, cells are
    // only shown or hidden, so Cell(i) is valid for every i below CR_PICK_CELLS.
    for (uint32_t i = 0; i < CR_PICK_CELLS; ++i) {
        char16_t name[16];
        StrPrintf(name, 16, u"Face%u", i + 1);
        const CrAppearanceCellCreate cellCreate = {m_context, m_property, i};
        const FrameId cell = FrameCreate(m_frameId, CR_CELL_STYLE, CR_PICK_CHILD_CELL_FIRST + int32_t(i),
                                         CrAppearanceCellProc, &cellCreate, name);
        const GmDollViewMsg view = {m_view, 1};
        FrameSendMessage(cell, DOLL_MSG_SET_VIEW, &view, nullptr);
        FrameSendMessage(cell, DOLL_MSG_SET_PARTS,
                         reinterpret_cast<const void*>(uintptr_t(CR_CELL_PARTS)), nullptr);
        const GmDollStyleMsg style = {0, 0, m_view, 0};
        FrameSendMessage(cell, DOLL_MSG_SET_STYLE, &style, nullptr);
        FrameShow(cell, 0);
    }

    const FrameId background = FrameCreate(m_frameId, 0, CR_PICK_CHILD_BACKGROUND,
                                           CrPickBackgroundProc, nullptr, u"Background");
    // The background sits on layer 0, below resting cells on 1 and raised ones on 2; the selection
    // on 4 lies above them all.
    FrameSetLayer(background, 0);
    FrameSetOpacity(background, CR_PICK_BACKGROUND_DIM);
    const FrameId selection = FrameCreate(m_frameId, 0, CR_PICK_CHILD_SELECTION,
                                          UiCtlAnimSelectionProc, nullptr, u"Selection");
    FrameSetOpacity(selection, 0);
    FrameSetLayer(selection, CR_PICK_SELECTION_LAYER);

    FrameSubscribe(m_frameId, UI_MSG_CHAR_CREATE_SEX);
    FrameSubscribe(m_frameId, UI_MSG_CHAR_CREATE_APPEARANCE);
    FrameSubscribe(m_frameId, UI_MSG_CHAR_CREATE_CHAPTER);
    FrameSubscribe(m_frameId, UI_MSG_CHAR_CREATE_PROFESSION);
    FrameSubscribe(m_frameId, UI_MSG_CHAR_CREATE_REDRESS);
    FrameSubscribe(m_frameId, UI_MSG_CHAR_CREATE_STATE);
    FrameApplyForm(m_frameId, u"CharCreate-AppearancePick");
    // Raises the first cell as a starting point; MoveSelection later puts the flag on the cell
    // that matches the context.
    FrameSendMessage(Cell(0), CR_CELL_MSG_SELECT, reinterpret_cast<const void*>(uintptr_t(1)),
                     nullptr);
    // Registers every code from the down key to the up key, so the picker's key codes must stay
    // consecutive with these two at the ends.
    for (uint32_t key = CR_PICK_KEY_DOWN; key <= CR_PICK_KEY_UP; ++key)
        FrameAddHotkey(m_frameId, key, FRAME_HOTKEY_ANY_MODIFIERS);
}

// Does nothing when the count reaches CR_PICK_CELLS or more.
void CCrAppearancePick::HideUnused(uint32_t choices) {
    for (uint32_t i = choices; i < CR_PICK_CELLS; ++i)
        FrameShow(Cell(i), 0);
}

// Ignored outside the appearance state, and m_active then keeps its old value. StateChanged uses
// that value to bring the picker back as it was.
void CCrAppearancePick::Activate(bool active) {
    if (m_stateSeen != CHAR_CREATE_STATE_APPEARANCE)
        return;
    m_active = active ? 1 : 0;
    const uint32_t n = std::min(Choices(), CR_PICK_CELLS);
    const FrameId background = FrameGetChild(m_frameId, CR_PICK_CHILD_BACKGROUND);
    const FrameId selection = FrameGetChild(m_frameId, CR_PICK_CHILD_SELECTION);
    if (active) {
        const CrAppearanceCellFade in = {0, 1, CR_PICK_FADE_SECONDS};
        for (uint32_t i = 0; i < n; ++i) {
            const FrameId cell = Cell(i);
            // The cell resumes from its present opacity, so a picker that is entered again halfway
            // through fading out does not jump back to 0.
            FrameSendMessage(cell, CR_CELL_MSG_FADE, &in, nullptr);
            FrameShow(cell, 1);
            // Each doll gets its own delay between 0 and 2, which keeps the grid from moving in
            // step.
            const float phase = RandomFloatRange(0, CR_PICK_RANDOM_PHASE);
            FrameSendMessage(cell, DOLL_MSG_SET_DELAY, &phase, nullptr);
        }
        // Settles what was put off while inactive: first a full redraw, then a reveal that was
        // marked but not run.
        if (m_textsDirty)
            Refresh();
        if (m_reveal.pending)
            RestartReveal();
        FrameFadeOpacity(background, CR_PICK_BACKGROUND_DIM, 1, CR_PICK_FADE_SECONDS, 0);
        FrameFadeOpacity(selection, 0, 1, CR_PICK_FADE_SECONDS, 0);
        // Moves the keyboard to this picker, so the arrow keys follow the pointer.
        FrameSetKeyFocus(m_frameId);
    } else {
        // The cells are faded but not hidden: they stay shown at opacity 0. The background only
        // dims to 0.1, leaving a faint outline of the grid, while the selection goes fully out.
        const CrAppearanceCellFade out = {1, 0, CR_PICK_FADE_SECONDS};
        for (uint32_t i = 0; i < n; ++i)
            FrameSendMessage(Cell(i), CR_CELL_MSG_FADE, &out, nullptr);
        FrameFadeOpacity(background, 1, CR_PICK_BACKGROUND_DIM, CR_PICK_FADE_SECONDS, 0);
        FrameFadeOpacity(selection, 1, 0, CR_PICK_FADE_SECONDS, 0);
    }
    HideUnused(n);
}

// Redraws all used cells at once, unlike the reveal, which does one per tick. Unused cells are
// hidden again because the new sex or profession may offer fewer choices.
void CCrAppearancePick::Refresh() {
    m_textsDirty = 0;
    const uint32_t n = std::min(Choices(), CR_PICK_CELLS);
    for (uint32_t i = 0; i < n; ++i)
        CrCellPicture(Cell(i), m_context, m_property, i);
    MoveSelection();
    HideUnused(n);
}

void CCrAppearancePick::MoveSelection() {
    const uint32_t current = CrAppearanceCurrentIndex(m_context, m_property);
    // Every cell is told, not just the old and new ones, so there is no previous index to remember
    // and exactly one cell at most ends up selected.
    for (uint32_t i = 0; i < CR_PICK_CELLS; ++i)
        FrameSendMessage(Cell(i), CR_CELL_MSG_SELECT,
                         reinterpret_cast<const void*>(uintptr_t(i == current ? 1 : 0)), nullptr);
    // With no cell for the current value, all cells have been lowered and the selection frame
    // stays where it was.
    if (current >= CR_PICK_CELLS)
        return;
    float x = 0, y = 0;
    CrPickerCellPosition(current, m_height, &x, &y);
    FrameSetRect(FrameGetChild(m_frameId, CR_PICK_CHILD_SELECTION),
                 {x - CR_PICK_SELECTION_DX, y - CR_PICK_SELECTION_DY},
                 {CR_PICK_SELECTION_SIZE, CR_PICK_SELECTION_SIZE});
}

// Begins again from the start of the reveal. The old timer is killed first, since a second running
// timer would advance the counter twice as fast.
void CCrAppearancePick::RestartReveal() {
    CrPickRevealStart(&m_reveal);
    FrameKillTimer(m_frameId, CR_PICK_TIMER_REVEAL);
    FrameSetTimer(m_frameId, CR_PICK_TIMER_REVEAL, CR_PICK_REVEAL_SECONDS);
}

void CCrAppearancePick::PropertyChanged(uint32_t property) {
    // The picker's own property and another picker's property lead to different work, and the
    // helper decides which. Moving the selection is cheap and happens even while inactive.
    switch (CrPickerOnPropertyChanged(m_property, property)) {
    case CR_PICK_CHANGE_MOVE_SELECTION: MoveSelection(); break;
    case CR_PICK_CHANGE_REVEAL:
        // Marks the reveal as pending even when inactive; the timer is armed only for an active
        // picker, and Activate arms it for the others.
        CrPickRevealStart(&m_reveal);
        if (m_active)
            RestartReveal();
        break;
    case CR_PICK_CHANGE_NONE: break;
    }
}

void CCrAppearancePick::StateChanged() {
    // Must be stored before Activate is called, because Activate returns early on any state but
    // the appearance one.
    m_stateSeen = CrContextGetState(m_context);
    if (m_stateSeen != CHAR_CREATE_STATE_APPEARANCE)
        return;
    // Applies the flag kept from before, which replays the matching fade in or fade out on
    // entering the state.
    Activate(m_active != 0);
    MoveSelection();
    const uint32_t n = std::min(Choices(), CR_PICK_CELLS);
    for (uint32_t i = 0; i < n; ++i)
        FrameInvalidateLayout(Cell(i), 1);
}

// Turns the key into a new index from the current one and the choice count, and writes it only if
// the helper reports a move. The selection is not touched here; it follows in PropertyChanged when
// the change is announced.
void CCrAppearancePick::OnKeyDown(const void* param) {
    if (!m_active || !param)
        return;
    uint32_t index = 0;
    if (CrPickerKey(static_cast<const FrameKeyMsg*>(param)->key,
                    CrAppearanceCurrentIndex(m_context, m_property), Choices(), &index))
        CrContextSetProperty(m_context, m_property, index);
}

void CCrAppearancePick::OnMeasure(const void* param) {
    auto measure = static_cast<const FrameMeasureMsg*>(param);
    if (!measure || !measure->desired)
        return;
    // The size depends on how many cells are in use, which is why the group asks for a new layout
    // when sex or profession changes.
    CrPickerMeasure(std::min(Choices(), CR_PICK_CELLS), &measure->desired->x,
                    &measure->desired->y);
}

void CCrAppearancePick::OnResized(const void* param) {
    auto resized = static_cast<const FrameResizedMsg*>(param);
    if (!resized)
        return;
    // Has to come before MoveSelection at the end, which reads it.
    m_height = resized->clientHeight;
    float width = 0, height = 0;
    CrPickerMeasure(std::min(Choices(), CR_PICK_CELLS), &width, &height);
    FrameSetRect(FrameGetChild(m_frameId, CR_PICK_CHILD_BACKGROUND), {0, 0}, {width, height});
    const FrameId label = FrameGetChild(m_frameId, CR_PICK_CHILD_LABEL);
    const Coord2f labelSize = FrameMeasure(label, {width, resized->clientHeight});
    // The y axis points up, so placing the label at the client height puts it just above the grid,
    // outside the measured area.
    FrameSetRect(label, {0, resized->clientHeight}, labelSize);
    MoveSelection();
}

void CCrAppearancePick::OnTimer(const void* param) {
    auto timer = static_cast<const FrameTimerMsg*>(param);
    if (!timer || timer->code != CR_PICK_TIMER_REVEAL)
        return;
    // Returns the next cell to redraw, or a number past the cells when the reveal is finished. In
    // that case the timer is not set again and the chain ends.
    const uint32_t cell = CrPickRevealTick(&m_reveal, std::min(Choices(), CR_PICK_CELLS));
    if (cell >= CR_PICK_CELLS)
        return;
    CrCellPicture(Cell(cell), m_context, m_property, cell);
    // One cell per tick spreads the cost of dressing the dolls over time. The chain does not look
    // at m_active, so a reveal under way continues after the pointer leaves.
    FrameSetTimer(m_frameId, CR_PICK_TIMER_REVEAL, CR_PICK_REVEAL_SECONDS);
}

// ---- The group ----

class CCrAppearance final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result,
                             int* answer) {
        (void)result;
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<CCrAppearance*>(static_cast<UiCtlInstance*>(*hdr.param));
        switch (hdr.msgId) {
        case UI_MSG_CHAR_CREATE_SEX:
        case UI_MSG_CHAR_CREATE_PROFESSION: self->Relayout(); break;
        case FRAME_MSG_HOVER_CHANGED:
            if (param)
                self->Hover(static_cast<const FrameHoverChangedMsg*>(param)->newFocus);
            return false; // the classes below may hear of it too
        default: return false;
        }
        *answer = 0;
        return true;
    }
    void OnCreate(const void* param) override;
    void OnResized(const void* param) override;

private:
    void Relayout();
    void Hover(FrameId hovered);
    CrContext* m_context = nullptr;
};

void CCrAppearance::OnCreate(const void* param) {
    auto context = param ? *static_cast<CrContext* const*>(param) : nullptr;
    ASSERT_MSG(context, "msg.createParam");
    m_context = context;
    // The frame codes come from the table, while Relayout, Hover and OnResized address the pickers
    // as 0 to CR_PICKERS - 1. The table's codes must cover exactly that range.
    for (uint32_t i = 0; i < CR_PICKERS; ++i) {
        const CrPickerDef& def = CrPickerGetDefs()[i];
        const CrAppearancePickCreate create = {m_context, def.property, def.view};
        char16_t name[32] = {};
        // Widens the name character by character and stops at 31, so the zeroed array always keeps
        // its terminator.
        for (uint32_t c = 0; def.name[c] && c + 1 < 32; ++c)
            name[c] = char16_t(def.name[c]);
        FrameCreate(m_frameId, CR_PICK_STYLE, def.code, CrAppearancePickFrameProc, &create, name);
    }
    FrameApplyForm(m_frameId, u"CharCreate-AppearanceGroup");
    FrameSubscribe(m_frameId, UI_MSG_CHAR_CREATE_SEX);
    FrameSubscribe(m_frameId, UI_MSG_CHAR_CREATE_PROFESSION);
    FrameSubscribe(m_frameId, FRAME_MSG_HOVER_CHANGED);
    Relayout();
    // Without this no picker would be active until the pointer first moved over one.
    FrameSendMessage(FrameGetChild(m_frameId, 0), CR_PICK_MSG_ACTIVATE,
                     reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
}

// A different sex or profession can change the number of choices and with it the size of a picker.
void CCrAppearance::Relayout() {
    for (int32_t code = 0; code < int32_t(CR_PICKERS); ++code)
        FrameInvalidateLayout(FrameGetChild(m_frameId, code), 1);
}

void CCrAppearance::Hover(FrameId hovered) {
    bool found = false;
    for (int32_t code = 0; code < int32_t(CR_PICKERS); ++code) {
        const FrameId pick = FrameGetChild(m_frameId, code);
        // A picker is hit when the pointer is over it or over something inside it, such as a cell.
        // The found flag limits this to one picker; with nothing hovered, or something outside the
        // group, all of them are told 0.
        const bool hit = !found && hovered && (hovered == pick || FrameIsAncestorOf(pick, hovered));
        found = found || hit;
        FrameSendMessage(pick, CR_PICK_MSG_ACTIVATE, reinterpret_cast<const void*>(uintptr_t(hit)),
                         nullptr);
    }
}

void CCrAppearance::OnResized(const void* param) {
    auto resized = static_cast<const FrameResizedMsg*>(param);
    if (!resized)
        return;
    const float w = resized->clientWidth, h = resized->clientHeight;
    // Left column: hair style with the hair colour under it; right: face, then skin colour.
    const struct {
        int32_t top, below;
        bool right;
    } columns[] = {{0, 1, false}, {2, 3, true}};
    for (const auto& column : columns) {
        const FrameId top = FrameGetChild(m_frameId, column.top);
        const FrameId below = FrameGetChild(m_frameId, column.below);
        const Coord2f topSize = FrameMeasure(top, {w, h});
        const Coord2f belowSize = FrameMeasure(below, {w, h});
        // Both pickers of a column share this x, taken from the width of the upper one. In a
        // client area 1000 wide, a right picker 180 wide starts at 1000 - 180 - 20 = 800.
        const float x = column.right ? w - topSize.x - CR_GROUP_MARGIN_X : CR_GROUP_MARGIN_X;
        // Measured from the top, with y growing upwards. For h = 600 and a top picker 200 high, y
        // is 364; a lower picker 150 high then goes to 364 - 40 - 150 = 174.
        const float y = h - topSize.y - CR_GROUP_MARGIN_Y;
        FrameSetRect(top, {x, y}, topSize);
        FrameSetRect(below, {x, y - CR_GROUP_GAP - belowSize.y}, belowSize);
    }
}

} // namespace

uint32_t CrAppearanceCellWord(const CrContext* context, uint32_t property, uint32_t index) {
    const uint32_t word = CrContextGetAppearance(context);
    const uint32_t value =
        CrAppearanceIndexToValue(property, index, CrContextGetChapterIndex(context),
                                 CrContextGetSex(context), CrContextGetProfession(context));
    // Encoding all ones yields the mask of the field, so the old value is cleared before the new
    // one is ORed in. Without the clearing, bits of both values would mix.
    const uint32_t replaced = (word & ~CharCliAppearanceEncode(property, 0xFFFFFFFF)) |
                              CharCliAppearanceEncode(property, value);
    // All ones is the largest value the field can hold, so a plain OR is enough and nothing needs
    // to be cleared first.
    return replaced | CharCliAppearanceEncode(CHAR_APPEARANCE_HEIGHT, 0xFFFFFFFF);
}

int CrAppearanceFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CCrAppearance>(hdr, param, result);
}

// Handles the test query before the shared frame procedure sees it. Without an instance the result
// is left as the caller prepared it.
int CrAppearancePickFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == CR_PICK_MSG_TEST_GET) {
        if (hdr->param && *hdr->param)
            *static_cast<CrAppearancePickState*>(result) =
                static_cast<CCrAppearancePick*>(static_cast<UiCtlInstance*>(*hdr->param))->State();
        return 1;
    }
    return UiCtlInstance::FrameProc<CCrAppearancePick>(hdr, param, result);
}

int CrAppearanceCellProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    CrCell* cell = CrCellGet(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY: {
        // Puts the cell on top of the doll's procedure: this one adds the choice, motion and
        // fading, and the doll draws the character.
        auto query = static_cast<const FrameClassQuery*>(param);
        *query->baseProc = GmDollProc;
        *query->baseCreateParam = nullptr;
        break;
    }
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!cell, "!obj");
        auto create = *static_cast<const CrAppearanceCellCreate* const*>(param);
        ASSERT_MSG(create && create->context, "msg.createParam");
        // The memory comes from MemAlloc with placement new, so destruction must pair an explicit
        // destructor call with MemFree, not delete.
        cell = new (MemAlloc(sizeof(CrCell), MEM_FLAG_ZERO, __FILE__)) CrCell{};
        cell->frameId = hdr->frameId;
        cell->context = create->context;
        cell->property = create->property;
        cell->index = create->index;
        cell->opacity = 1;
        CrCellMotionInit(&cell->motion);
        *hdr->param = cell;
        // The update message is what moves the cell; without the subscription CrCellPlace would
        // not be driven.
        FrameSubscribe(hdr->frameId, FRAME_MSG_UPDATE);
        CrCellPicture(hdr->frameId, cell->context, cell->property, cell->index);
        return 0;
    }
    case FRAME_MSG_DESTROY:
        // The slot is cleared after the free, so a message that comes later finds null instead of
        // a dangling record.
        if (cell) {
            cell->~CrCell();
            MemFree(cell);
            *hdr->param = nullptr;
        }
        return 0;
    case FRAME_MSG_PAINT_DONE:
        if (cell && param) {
            auto done = static_cast<const FramePaintDoneMsg*>(param);
            if (done->layers & 1u) {
                // The art reaches 2.5 units past the frame on every side: a cell 60 wide gets art
                // 65 wide.
                const Rect2f r = {done->frame.x0 - CR_CELL_ART_GROW, done->frame.y0 - CR_CELL_ART_GROW,
                                  done->frame.x1 + CR_CELL_ART_GROW, done->frame.y1 + CR_CELL_ART_GROW};
                UiCtlContentAddArt(hdr->frameId, r, CR_CELL_ART, {64, 64}, CR_ART_TEX_OP,
                                   CR_ART_LAYER_FLAGS, 0, nullptr);
            }
        }
        break;
    case FRAME_MSG_MOUSE_DOWN:
        if (cell) {
            // Only the context is changed; the selection moves when the picker hears of it. The
            // message then goes on to FrameDefProc, as hover and update do.
            CrContextSetProperty(cell->context, cell->property, cell->index);
            CrAppearanceSound(CR_CELL_CLICK_SOUND);
        }
        break;
    case FRAME_MSG_HOVER:
        if (cell)
            CrCellRaise(cell, reinterpret_cast<uintptr_t>(param) != 0);
        break;
    case FRAME_MSG_TIMER:
        // Only the cell's own fade timer is consumed. Other timer codes pass on, since the doll
        // beneath may have timers of its own.
        if (cell && param && static_cast<const FrameTimerMsg*>(param)->code == CR_CELL_TIMER_FADE) {
            CrCellFadeStep(cell, static_cast<const FrameTimerMsg*>(param)->seconds);
            return 0;
        }
        break;
    case FRAME_MSG_UPDATE:
        if (cell && param)
            CrCellPlace(cell, static_cast<const FrameUpdateMsg*>(param)->elapsed);
        break;
    case CR_CELL_MSG_SELECT:
        if (cell)
            CrCellRaise(cell, reinterpret_cast<uintptr_t>(param) != 0);
        return 1;
    case CR_CELL_MSG_FADE:
        if (cell && param)
            CrCellFadeStart(cell, *static_cast<const CrAppearanceCellFade*>(param));
        return 1;
    // Reports current values next to their targets, so a test can tell a cell that is still moving
    // from one that has settled.
    case CR_CELL_MSG_TEST_GET:
        if (cell && result)
            *static_cast<CrAppearanceCellState*>(result) = {
                cell->motion.size.value, cell->motion.lift.value, cell->motion.size.target,
                cell->motion.lift.target, cell->opacity, cell->fading};
        return 1;
    default: break;
    }
    return FrameDefProc(hdr, param, result);
}

// Gives other screens access to the label skin, whose procedure is private to this source.
int CrAppearanceLabelBackProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CrPickLabelBackProc(hdr, param, result);
}

CrAppearancePickState CrAppearancePickTestGet(FrameId pick) {
    // Zeroed first, so a frame that does not fill the record yields zeros.
    CrAppearancePickState state = {};
    FrameSendMessage(pick, CR_PICK_MSG_TEST_GET, nullptr, &state);
    return state;
}

CrAppearanceCellState CrAppearanceCellTestGet(FrameId cell) {
    CrAppearanceCellState state = {};
    FrameSendMessage(cell, CR_CELL_MSG_TEST_GET, nullptr, &state);
    return state;
}

// Passing null brings back normal playback.
void CrAppearanceTestSetSoundProc(void (*proc)(uint32_t art)) {
    s_crAppearanceSoundProc = proc;
}
