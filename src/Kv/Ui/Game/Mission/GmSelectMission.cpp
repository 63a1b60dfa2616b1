// The mission-select dialog, its rows and its foe panel. The dialog and the foe panel own
// copies of the lists they were handed; a row keeps nothing but its children.
#include "Kv/Ui/Game/Mission/GmSelectMission.h"

#include "Kv/Const/ConstMission.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/UiMissionImage.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t GM_SM_BUTTON_STYLE = 0x20100;
constexpr uint32_t GM_SM_VIEW_STYLE = 0x20000, GM_SM_LIST_STYLE = 0x18000;
constexpr uint32_t GM_SM_FOE_STYLE = 0x100;
constexpr uint32_t GM_SM_ROW_VIEW_STYLE = 0x20100, GM_SM_ROW_NAME_STYLE = 0x80100;
constexpr uint32_t GM_SM_ROW_PICTURE_STYLE = 0x100;
constexpr int32_t GM_SM_NAME_FONT = 8;
constexpr uint32_t GM_SM_DROP_STYLE = 0x100, GM_SM_LABEL_STYLE = 0x80100;
constexpr float GM_SM_BUTTON_MIN_W = 100, GM_SM_ROW_H = 100, GM_SM_FOE_H = 160;
// Both buttons report the same number, so the child code in the notification is what tells confirm
// from cancel.
constexpr uint32_t GM_SM_NOTIFY_CONFIRM = 6, GM_SM_NOTIFY_CANCEL = 6;
// A row sends these to the list, which passes the second on to the dialog wrapped in a
// notification of its own.
constexpr uint32_t GM_SM_ROW_NOTIFY_SELECT = 7, GM_SM_ROW_NOTIFY_DOUBLE = 8;
// These numbers start at the same base as the button's press message below. They mean something
// only to the frame that receives them, so each must go to the right kind of child.
constexpr uint32_t GM_SM_HIGHLIGHT_MSG_HOVER = FRAME_MSG_EX, GM_SM_HIGHLIGHT_MSG_SELECTED = FRAME_MSG_EX + 1;
constexpr uint32_t GM_SM_BUTTON_MSG_PRESS = FRAME_MSG_EX;
constexpr uint32_t GM_SM_ROW_MOUSE = 17; // the left button and hovering
constexpr uint32_t GM_SM_TIMER_DESTROY = 0;

// Source of both random picks, the mission and the foe; GmSelectMissionTestSetRandom replaces it
// for every dialog at once.
uint32_t (*s_gmSmRandom)() = RandomGet;

// Holds only missions that passed the table check, without the random row. The array needs its
// destructor run before the memory is freed.
struct GmSelectMission {
    FrameId frame;
    TArray<uint32_t> missions;
};

// The order of the options is also the order of the drop list, where option i is entry i + 1
// because entry 0 is the random choice.
struct GmSelectMissionFoe {
    FrameId frame;
    TArray<GmSelectMissionFoeOption> options;
};

const void* IGmSmCreateParam(const void* param) {
    return param ? *static_cast<const void* const*>(param) : nullptr;
}

// Null until creation has stored the state and again after destruction, so handlers have to test
// it before use.
template <class T> T* IGmSmState(const FrameMsgHdr* hdr) {
    return static_cast<T*>(hdr->param ? *hdr->param : nullptr);
}

// The missions of the request that the tables know; the rest are logged.
void IGmSmCopyMissions(const GmSelectMissionCreate& create, TArray<uint32_t>* missions) {
    // A count without a list is logged and leaves the array empty, which the dialog's creation
    // then treats as nothing offered.
    if (create.missionCount && !create.missions) {
        LogMsg(LOG_ERROR, "GmSelectMission: %u missions without their list", create.missionCount);
        return;
    }
    for (uint32_t i = 0; i < create.missionCount; ++i) {
        const uint32_t mission = create.missions[i];
        // Mission 0 is refused as well, because 0 is the code of the random row. Valid numbers run
        // from 1 to CONST_MISSIONS - 1; duplicates are kept, each with its own row and its own
        // share in the random pick.
        if (mission == 0 || mission >= CONST_MISSIONS) {
            LogMsg(LOG_ERROR, "GmSelectMission: mission %u is no mission of the tables", mission);
            continue;
        }
        missions->Add(mission);
    }
}

void IGmSmCopyFoes(const GmSelectMissionCreate& create, TArray<GmSelectMissionFoeOption>* options) {
    if (create.foeOptionCount && !create.foeOptions) {
        LogMsg(LOG_ERROR, "GmSelectMission: %u foe options without their list",
               create.foeOptionCount);
        return;
    }
    // The options are copied as they come; their text ids are looked up only when an entry or a
    // description is shown.
    options->Add(create.foeOptions, create.foeOptionCount);
}

FrameId IGmSmStatic(FrameId parent, int32_t code, uint32_t style, const char16_t* coded) {
    const FrameId text = FrameCreate(parent, style, code, CtlTextProc, nullptr, nullptr);
    if (text)
        CtlTextSetCodedText(text, coded);
    return text;
}

// Builds a scrolling view around a multi-line text. The text belongs to the page inside the view,
// so it is set there, while the view is what is returned for placing. The result is 0 when the
// view cannot be made.
FrameId IGmSmTextView(FrameId parent, int32_t code, const char16_t* coded) {
    const CtlViewFrameCreate page = {0, CtlTextMlProc, nullptr};
    const FrameId view = FrameCreate(parent, GM_SM_ROW_VIEW_STYLE, code, UiCtlViewProc, &page, nullptr);
    if (!view)
        return 0;
    if (FrameId text = CtlViewGetPageFrame(view))
        CtlTextMlSetCodedText(text, coded);
    return view;
}

// A frame still being made cannot go yet: it hides and goes at its next timer turn.
void IGmSmDestroyWhenMade(FrameId frame) {
    FrameShow(frame, 0);
    FrameSetTimer(frame, GM_SM_TIMER_DESTROY, 0);
}

float IGmSmLineHeight(FrameId frame) {
    return FrameGetFontHeight(frame);
}

// ----- The dialog

void IGmSmCreate(GmSelectMission* dlg, const GmSelectMissionCreate& create) {
    // Makes all children even when the mission list turns out empty; the caller checks the lists
    // afterwards and then closes the dialog.
    const FrameId frame = dlg->frame;
    IGmSmCopyMissions(create, &dlg->missions);
    for (int32_t code : {GM_SELECT_MISSION_CHILD_CONFIRM, GM_SELECT_MISSION_CHILD_CANCEL}) {
        const FrameId button = FrameCreate(frame, GM_SM_BUTTON_STYLE, code, UiCtlBtnProc, nullptr,
                                           nullptr);
        if (button)
            FrameSendMessage(button, CTL_BTN_MSG_SET_CODED_TEXT,
                             TextEncodeId(code == GM_SELECT_MISSION_CHILD_CONFIRM
                                              ? GM_SELECT_MISSION_TEXT_CONFIRM
                                              : GM_SELECT_MISSION_TEXT_CANCEL),
                             nullptr);
    }
    const CtlViewFrameCreate page = {GM_SM_LIST_STYLE, CtlFrameListSelectProc, nullptr};
    const FrameId view = FrameCreate(frame, GM_SM_VIEW_STYLE, GM_SELECT_MISSION_CHILD_LIST,
                                     UiCtlViewProc, &page, nullptr);
    if (view) {
        FrameAddClass(view, UiCtlPanelProc, 0u);
        if (FrameId list = CtlViewGetPageFrame(view)) {
            // The random row comes first, with code 0 and a null parameter. The other rows carry
            // their mission number twice: as the item code, which the selection reports back, and
            // inside the pointer parameter, from which the row picks its texts and picture.
            CtlFrameListAddItem(list, CTL_FRAMELIST_ITEM_STYLE, 0, GmSelectMissionRowProc, nullptr);
            for (uint32_t i = 0; i < dlg->missions.Count(); ++i)
                CtlFrameListAddItem(list, CTL_FRAMELIST_ITEM_STYLE, int32_t(dlg->missions[i]),
                                    GmSelectMissionRowProc,
                                    reinterpret_cast<const void*>(uintptr_t(dlg->missions[i])));
        }
    }
    // The foe panel receives the same request and copies its options while it is being created.
    FrameCreate(frame, GM_SM_FOE_STYLE, GM_SELECT_MISSION_CHILD_FOE, GmSelectMissionFoeProc,
                &create, nullptr);
}

// The list is the page inside the view, not the view itself; the result is 0 if either is absent.
FrameId IGmSmList(FrameId frame) {
    const FrameId view = FrameGetChild(frame, GM_SELECT_MISSION_CHILD_LIST);
    return view ? CtlViewGetPageFrame(view) : 0;
}

// Turns the selected row into a mission number, asks the foe panel for its value, reports both to
// the parent and then closes the dialog. A row has to be selected when this is called.
void IGmSmConfirm(GmSelectMission* dlg) {
    const FrameId frame = dlg->frame;
    const FrameId list = IGmSmList(frame);
    CtlFrameListSelection selection = {0, 0};
    if (list)
        FrameSendMessage(list, CTL_FRAMELIST_MSG_GET_SELECTION, nullptr, &selection);
    ASSERT_MSG(selection.selected, "haveSelection");
    uint32_t mission = uint32_t(selection.code);
    if (mission == 0) {
        if (!dlg->missions.Count()) {
            // Every mission of the request was refused at creation: nothing to pick from.
            LogMsg(LOG_ERROR, "GmSelectMission: no mission to pick at random");
            return;
        }
        // The random row is resolved here, not when it is selected. With missions 5, 9 and 12 and
        // a random number of 7, 7 % 3 = 1 picks 9.
        mission = dlg->missions[s_gmSmRandom() % dlg->missions.Count()];
    }
    // The parent sees this value unchanged when there is no foe panel or the panel has no option
    // to give.
    uint32_t foeValue = ~0u;
    if (FrameId foe = FrameGetChild(frame, GM_SELECT_MISSION_CHILD_FOE))
        FrameSendMessage(foe, GM_SELECT_MISSION_FOE_MSG_GET_VALUE, nullptr, &foeValue);
    // The result is a local, so the parent must copy it while it handles the notification.
    const GmSelectMissionResult chosen = {mission, foeValue};
    FrameNotifyParent(frame, GM_SM_NOTIFY_CONFIRM, &chosen, nullptr);
    // The parent may have closed the dialog while it heard the choice.
    if (FrameIsValid(frame) && !FrameIsDestroying(frame))
        FrameDestroy(frame);
}

void IGmSmNotify(GmSelectMission* dlg, const FrameNotifyMsg& note) {
    const FrameId frame = dlg->frame;
    switch (note.childCode) {
    case GM_SELECT_MISSION_CHILD_CONFIRM:
        if (note.notifyId == GM_SM_NOTIFY_CONFIRM)
            IGmSmConfirm(dlg);
        break;
    case GM_SELECT_MISSION_CHILD_CANCEL:
        // Cancel closes the dialog without sending the parent a result.
        if (note.notifyId == GM_SM_NOTIFY_CANCEL)
            FrameDestroy(frame);
        break;
    case GM_SELECT_MISSION_CHILD_LIST:
        if (note.notifyId == CTL_FRAMELIST_NOTIFY_SELECT) {
            // The notification's data goes on untouched: the foe panel reads it as a mission
            // number held in the pointer, 0 for the random row.
            if (FrameId foe = FrameGetChild(frame, GM_SELECT_MISSION_CHILD_FOE))
                FrameSendMessage(foe, GM_SELECT_MISSION_FOE_MSG_SET_MISSION, note.data, nullptr);
        } else if (note.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && note.data &&
                   static_cast<const FrameNotifyMsg*>(note.data)->notifyId == GM_SM_ROW_NOTIFY_DOUBLE) {
            // A double click presses the confirm button instead of confirming here, so both ways
            // to confirm run through the same button notification.
            if (FrameId confirm = FrameGetChild(frame, GM_SELECT_MISSION_CHILD_CONFIRM))
                FrameSendMessage(confirm, GM_SM_BUTTON_MSG_PRESS, nullptr, nullptr);
        }
        break;
    default:
        break;
    }
}

// Splits the area into a button row at the bottom, the foe panel above it and the list in what is
// left. With a height of 600, buttons 30 high and a foe panel of 160, the list gets 600 - 30 - 160
// = 410.
void IGmSmLayout(FrameId frame, float w, float h) {
    Rect2f margins = {0, 0, w, h};
    float rowHeight = 0;
    // The buttons use up the width of this copy, so the full width stays available to the panels
    // above them.
    Rect2f row = margins;
    // Cancel is placed first and takes the right end; confirm then lands to its left.
    for (int32_t code : {GM_SELECT_MISSION_CHILD_CANCEL, GM_SELECT_MISSION_CHILD_CONFIRM}) {
        const FrameId button = FrameGetChild(frame, code);
        if (!button)
            continue;
        FrameMarginsParams params = {FRAME_MARGINS_WIDTH_MAX, GM_SM_BUTTON_MIN_W, 0, 0, 0, 0, 0};
        FrameMarginsPlace(button, FRAME_MARGINS_CONSUME_X | FRAME_MARGINS_RIGHT | FRAME_MARGINS_BOTTOM,
                          &row, &params);
        // Placing a button writes its height back to the parameters, and the taller of the two
        // sets the height of the row.
        rowHeight = std::max(rowHeight, params.height);
    }
    FrameMarginsShrink(rowHeight, FRAME_MARGINS_BOTTOM, &margins);
    if (FrameId foe = FrameGetChild(frame, GM_SELECT_MISSION_CHILD_FOE))
        FrameMarginsPlace(foe, FRAME_MARGINS_CONSUME_Y | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_BOTTOM,
                          &margins, nullptr);
    // The list fills all the remaining space, so it has to be placed last.
    if (FrameId view = FrameGetChild(frame, GM_SELECT_MISSION_CHILD_LIST))
        FrameMarginsPlace(view, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &margins, nullptr);
}

// ----- A row

void IGmSmRowCreate(FrameId row, uint32_t mission) {
    // The row takes the mouse input itself, and each child below has its own cleared, so a click
    // on the text or the picture counts as a click on the row.
    FrameSetMouseInputMask(row, GM_SM_ROW_MOUSE, 0);
    uint32_t nameText = GM_SELECT_MISSION_TEXT_RANDOM_NAME;
    uint32_t descText = GM_SELECT_MISSION_TEXT_RANDOM_DESC;
    // Mission 0 keeps the random texts; reading the table is only for real missions, which the
    // dialog has already checked.
    if (mission) {
        ASSERT_MSG(mission < CONST_MISSIONS, "mission < MISSIONS");
        const ConstMissionData* data = ConstMissionGetClientData(mission);
        nameText = data->word[MISSION_WORD_NAME];
        descText = data->word[MISSION_WORD_TEXT2];
    }
    if (FrameId highlight = FrameCreate(row, 0, GM_SELECT_MISSION_ROW_HIGHLIGHT, GmCtlSelectionProc,
                                        nullptr, nullptr)) {
        FrameSetLayer(highlight, -1);
        FrameSetMouseInputMask(highlight, 0, ~0u);
    }
    if (FrameId view = IGmSmTextView(row, GM_SELECT_MISSION_ROW_DESCRIPTION, TextEncodeId(descText))) {
        FrameSetMouseInputMask(view, 0, ~0u);
        // The page is a frame of its own, so clearing the view's mask alone would leave it taking
        // the mouse.
        if (FrameId page = CtlViewGetPageFrame(view))
            FrameSetMouseInputMask(page, 0, ~0u);
    }
    if (FrameId name = IGmSmStatic(row, GM_SELECT_MISSION_ROW_NAME, GM_SM_ROW_NAME_STYLE,
                                   TextEncodeId(nameText))) {
        FrameSetTextStyle(name, GM_SM_NAME_FONT);
        FrameSetMouseInputMask(name, 0, ~0u);
    }
    // The mission number is passed in the pointer itself, and it is 0 for the random row.
    if (FrameId picture = FrameCreate(row, GM_SM_ROW_PICTURE_STYLE, GM_SELECT_MISSION_ROW_PICTURE,
                                      UiMissionImageFrameProc,
                                      reinterpret_cast<const void*>(uintptr_t(mission)), nullptr))
        FrameSetMouseInputMask(picture, 0, ~0u);
}

// Puts the picture at the left and stacks name and description beside it. With a line height of
// 15, half rounds up to 8, and a row of 100 leaves 100 - 8 - 15 = 77 for the texts. A name 20 high
// and a gap of one line then leave 42 for the description.
void IGmSmRowLayout(FrameId row, float w, float h) {
    const float line = IGmSmLineHeight(row);
    const float half = std::ceil(line / 2);
    Rect2f margins = {0, 0, w, h};
    if (FrameId highlight = FrameGetChild(row, GM_SELECT_MISSION_ROW_HIGHLIGHT)) {
        // The highlight covers the whole row, so it is placed on a copy and takes nothing from the
        // space of the others.
        Rect2f all = margins;
        FrameMarginsPlace(highlight, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &all, nullptr);
    }
    if (FrameId picture = FrameGetChild(row, GM_SELECT_MISSION_ROW_PICTURE))
        FrameMarginsPlace(picture,
                          FRAME_MARGINS_CONSUME_X | FRAME_MARGINS_FILL_HEIGHT | FRAME_MARGINS_LEFT,
                          &margins, nullptr);
    FrameMarginsShrink(half, FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP, &margins);
    FrameMarginsShrink(line, FRAME_MARGINS_BOTTOM, &margins);
    if (FrameId name = FrameGetChild(row, GM_SELECT_MISSION_ROW_NAME))
        FrameMarginsPlace(name, FRAME_MARGINS_CONSUME_Y | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT,
                          &margins, nullptr);
    FrameMarginsShrink(line, FRAME_MARGINS_TOP, &margins);
    if (FrameId view = FrameGetChild(row, GM_SELECT_MISSION_ROW_DESCRIPTION))
        FrameMarginsPlace(view, FRAME_MARGINS_CONSUME_Y | FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH,
                          &margins, nullptr);
}

// ----- The foe panel

void IGmSmFoeCreate(GmSelectMissionFoe* foe, const GmSelectMissionCreate& create) {
    const FrameId frame = foe->frame;
    IGmSmCopyFoes(create, &foe->options);
    if (FrameId drop = FrameCreate(frame, GM_SM_DROP_STYLE, GM_SELECT_MISSION_FOE_LIST,
                                   UiCtlDropListProc, nullptr, nullptr)) {
        // The encoded text is kept in a buffer of its own, which has to live until the message has
        // been sent.
        TextWordArray random;
        const CtlDropListAddMsg first = {TextEncodeIdTo(&random, GM_SELECT_MISSION_TEXT_FOE_RANDOM), 0};
        FrameSendMessage(drop, CTL_DROPLIST_MSG_ADD_ITEM, &first, nullptr);
        for (uint32_t i = 0; i < foe->options.Count(); ++i) {
            TextWordArray name;
            // Entry numbers are one higher than option indexes, since 0 stands for random;
            // IGmSmFoeDescribe and IGmSmFoeValue subtract the one again.
            const CtlDropListAddMsg entry = {TextEncodeIdTo(&name, foe->options[i].nameText), i + 1};
            FrameSendMessage(drop, CTL_DROPLIST_MSG_ADD_ITEM, &entry, nullptr);
        }
        // Selects the random entry, which matches the general description and the random mission
        // name set below.
        FrameSendMessage(drop, CTL_DROPLIST_MSG_SELECT, reinterpret_cast<const void*>(uintptr_t(0)),
                         nullptr);
    }
    IGmSmTextView(frame, GM_SELECT_MISSION_FOE_DESCRIPTION, TextEncodeId(GM_SELECT_MISSION_TEXT_FOE_DESC));
    IGmSmStatic(frame, GM_SELECT_MISSION_FOE_LABEL, GM_SM_LABEL_STYLE,
                TextEncodeId(GM_SELECT_MISSION_TEXT_FOE_LABEL));
    if (FrameId name = IGmSmStatic(frame, GM_SELECT_MISSION_FOE_MISSION, GM_SM_LABEL_STYLE,
                                   TextEncodeId(GM_SELECT_MISSION_TEXT_RANDOM_NAME)))
        FrameSetTextStyle(name, GM_SM_NAME_FONT);
}

// Entry 0 shows the general text; entry 3 shows the description of options[2]. Testing for 0 first
// also keeps the unsigned subtraction from wrapping.
void IGmSmFoeDescribe(GmSelectMissionFoe* foe, uint32_t index) {
    uint32_t text = GM_SELECT_MISSION_TEXT_FOE_DESC;
    if (index) {
        ASSERT_MSG(index - 1 < foe->options.Count(), "foeOptionIndex < m_foeOptions.Count()");
        text = foe->options[index - 1].descriptionText;
    }
    const FrameId view = FrameGetChild(foe->frame, GM_SELECT_MISSION_FOE_DESCRIPTION);
    if (FrameId page = view ? CtlViewGetPageFrame(view) : 0)
        CtlTextMlSetCodedText(page, TextEncodeId(text));
}

// Works out the value anew at each call and stores nothing, so with the random entry selected two
// calls can give different foes.
void IGmSmFoeValue(GmSelectMissionFoe* foe, uint32_t* value) {
    ASSERT_MSG(value, "selectedOptionValue");
    const uint32_t count = foe->options.Count();
    // Without options the value is left as the caller set it, and the modulo below never sees a
    // count of 0.
    if (!count) {
        LogMsg(LOG_ERROR, "GmSelectMission: no foe option to choose");
        return;
    }
    uint32_t selection = 0;
    if (FrameId drop = FrameGetChild(foe->frame, GM_SELECT_MISSION_FOE_LIST))
        FrameSendMessage(drop, CTL_DROPLIST_MSG_GET_SELECTION, &selection, nullptr);
    uint32_t index;
    // No selection at all counts as random, and so does a missing drop list, because selection
    // starts at 0. With 3 options and a random number of 5, 5 % 3 = 2 takes the last one.
    if (selection == 0 || selection == CTL_DROPLIST_INDEX_NULL) {
        index = s_gmSmRandom() % count;
    } else {
        index = selection - 1;
        ASSERT_MSG(index < count, "selection - 1 < m_foeOptions.Count()");
    }
    *value = foe->options[index].value;
}

void IGmSmFoeSetMission(GmSelectMissionFoe* foe, uint32_t mission) {
    uint32_t text = GM_SELECT_MISSION_TEXT_RANDOM_NAME;
    if (mission) {
        ASSERT_MSG(mission < CONST_MISSIONS, "mission < MISSIONS");
        text = ConstMissionGetClientData(mission)->word[MISSION_WORD_NAME];
    }
    if (FrameId name = FrameGetChild(foe->frame, GM_SELECT_MISSION_FOE_MISSION))
        CtlTextSetCodedText(name, TextEncodeId(text));
    // The new name can have a different size, so the panel has to be laid out again.
    FrameInvalidateLayout(foe->frame, 1);
}

// Works from the top down: mission name, a row with label and drop list, then the description. In
// a panel of 400 by 160 with a line height of 15, half is 8. A name 20 high and a drop list 24
// high leave the description 160 - 15 - 8 - 20 - 8 - 24 - 8 = 77 in height and 400 - 3 * 8 - 8 =
// 368 in width.
void IGmSmFoeLayout(FrameId frame, float w, float h) {
    const float line = IGmSmLineHeight(frame);
    const float half = std::ceil(line / 2);
    Rect2f margins = {0, 0, w, h};
    FrameMarginsShrink(half, FRAME_MARGINS_LEFT, &margins);
    FrameMarginsShrink(line, FRAME_MARGINS_TOP, &margins);
    FrameMarginsShrink(half, FRAME_MARGINS_BOTTOM, &margins);
    if (FrameId name = FrameGetChild(frame, GM_SELECT_MISSION_FOE_MISSION))
        FrameMarginsPlace(name, FRAME_MARGINS_CONSUME_Y | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT,
                          &margins, nullptr);
    FrameMarginsShrink(half, FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP, &margins);
    const FrameId drop = FrameGetChild(frame, GM_SELECT_MISSION_FOE_LIST);
    // The drop list is measured before anything in the row is placed, because its height is the
    // height of the row. Without one the row has no height.
    const float rowHeight = drop ? FrameMeasure(drop, {margins.x1 - margins.x0, 0}).y : 0;
    // The row: the label at its left, the drop list beside it across the rest.
    Rect2f row = margins;
    // The row lies against y1, the top edge here, and the same height is taken off the top of the
    // margins further down. The maximum keeps the row inside the margins when there is too little
    // room.
    row.y0 = std::max(row.y0, row.y1 - rowHeight);
    if (FrameId label = FrameGetChild(frame, GM_SELECT_MISSION_FOE_LABEL))
        FrameMarginsPlace(label, FRAME_MARGINS_CONSUME_X | FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER,
                          &row, nullptr);
    // The row was a copy of the margins, so the label and this gap narrow the drop list but not
    // the description.
    FrameMarginsShrink(half, FRAME_MARGINS_LEFT, &row);
    if (drop)
        FrameMarginsPlace(drop, FRAME_MARGINS_CONSUME_Y | FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH,
                          &row, nullptr);
    FrameMarginsShrink(rowHeight, FRAME_MARGINS_TOP, &margins);
    FrameMarginsShrink(half, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT | FRAME_MARGINS_TOP, &margins);
    if (FrameId view = FrameGetChild(frame, GM_SELECT_MISSION_FOE_DESCRIPTION))
        FrameMarginsPlace(view, FRAME_MARGINS_CONSUME_Y | FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH,
                          &margins, nullptr);
}

// Accepts whatever width is offered and asks for a fixed height; the rows and the foe panel share
// it. The result 1 tells the sender that the size was answered.
int IGmSmMeasure(const void* param, float height) {
    const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
    if (measure.desired)
        *measure.desired = {measure.availWidth, height};
    return 1;
}

} // namespace

int GmSelectMissionFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    auto* dlg = IGmSmState<GmSelectMission>(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const auto* create = static_cast<const GmSelectMissionCreate*>(IGmSmCreateParam(param));
        // No state is made on this path, so the frame's slot stays null for the messages that
        // still arrive before the timer destroys the frame.
        if (!create) {
            // The request is relayed from the party window's server message.
            LogMsg(LOG_ERROR, "GmSelectMission: opened without its lists");
            IGmSmDestroyWhenMade(hdr->frameId);
            return 0;
        }
        // The array member needs a constructor, hence placement new on the allocated block and the
        // explicit destructor call on destruction.
        dlg = new (MemAlloc(sizeof(GmSelectMission), MEM_FLAG_ZERO, __FILE__))
            GmSelectMission{hdr->frameId, TArray<uint32_t>()};
        *hdr->param = dlg;
        IGmSmCreate(dlg, *create);
        // The missions are counted after the table check, so a request with none but unknown
        // missions closes the dialog as well.
        if (!dlg->missions.Count() || !create->foeOptionCount) {
            // The lists are the server's: a request without a mission or a foe option
            // offers nothing to choose.
            LogMsg(LOG_ERROR, "GmSelectMission: %u missions and %u foe options offered",
                   dlg->missions.Count(), create->foeOptionCount);
            IGmSmDestroyWhenMade(hdr->frameId);
        }
        return 0;
    }
    case FRAME_MSG_DESTROY:
        if (dlg) {
            dlg->~GmSelectMission();
            MemFree(dlg);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_NOTIFY:
        if (dlg)
            IGmSmNotify(dlg, *static_cast<const FrameNotifyMsg*>(param));
        return 0;
    case FRAME_MSG_TIMER:
        if (static_cast<const FrameTimerMsg*>(param)->code == GM_SM_TIMER_DESTROY)
            FrameDestroy(hdr->frameId);
        return 0;
    case FRAME_MSG_RESIZED: {
        const auto& size = *static_cast<const FrameResizedMsg*>(param);
        // Layout needs just the frame and skips children that do not exist, so it also works
        // without state.
        IGmSmLayout(hdr->frameId, size.clientWidth, size.clientHeight);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int GmSelectMissionRowProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId row = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // The parameter is a number, not an address: the mission, or 0 for the random row.
        IGmSmRowCreate(row, uint32_t(uintptr_t(IGmSmCreateParam(param))));
        return 0;
    case FRAME_MSG_MOUSE_DOWN: {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(param);
        // Other buttons than the left go on to the default procedure.
        if (mouse.button != 0)
            break;
        // Selection is reported before the double click, because confirming reads the list's
        // current selection. A handler of the first notification may destroy the row, so the row
        // is checked again before the second.
        FrameNotifyParent(row, GM_SM_ROW_NOTIFY_SELECT, nullptr, nullptr);
        if (FrameIsValid(row) && !FrameIsDestroying(row) && mouse.doubleClick)
            FrameNotifyParent(row, GM_SM_ROW_NOTIFY_DOUBLE, nullptr, nullptr);
        return 1;
    }
    case FRAME_MSG_HOVER:
        if (FrameId highlight = FrameGetChild(row, GM_SELECT_MISSION_ROW_HIGHLIGHT))
            FrameSendMessage(highlight, GM_SM_HIGHLIGHT_MSG_HOVER, param, nullptr);
        break;
    case CTL_FRAMELIST_ITEM_MSG_DESELECTED:
    case CTL_FRAMELIST_ITEM_MSG_SELECTED:
        // Both messages share this code: the flag sent is 1 for selected and 0 for deselected.
        if (FrameId highlight = FrameGetChild(row, GM_SELECT_MISSION_ROW_HIGHLIGHT))
            FrameSendMessage(highlight, GM_SM_HIGHLIGHT_MSG_SELECTED,
                             reinterpret_cast<const void*>(
                                 uintptr_t(hdr->msgId == CTL_FRAMELIST_ITEM_MSG_SELECTED)),
                             nullptr);
        return 0;
    case FRAME_MSG_RESIZED: {
        const auto& size = *static_cast<const FrameResizedMsg*>(param);
        IGmSmRowLayout(row, size.clientWidth, size.clientHeight);
        break;
    }
    case FRAME_MSG_MEASURE:
        return IGmSmMeasure(param, GM_SM_ROW_H);
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int GmSelectMissionFoeProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    auto* foe = IGmSmState<GmSelectMissionFoe>(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const auto* create = static_cast<const GmSelectMissionCreate*>(IGmSmCreateParam(param));
        // The dialog creates this panel with the address of its own request, so a null here is a
        // programming error and not bad input.
        ASSERT_MSG(create, "createParam");
        // Built like the dialog's state, with placement new here and an explicit destructor call
        // when the frame is destroyed.
        foe = new (MemAlloc(sizeof(GmSelectMissionFoe), MEM_FLAG_ZERO, __FILE__))
            GmSelectMissionFoe{hdr->frameId, TArray<GmSelectMissionFoeOption>()};
        *hdr->param = foe;
        IGmSmFoeCreate(foe, *create);
        return 0;
    }
    case FRAME_MSG_DESTROY:
        if (foe) {
            foe->~GmSelectMissionFoe();
            MemFree(foe);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_NOTIFY: {
        const auto& note = *static_cast<const FrameNotifyMsg*>(param);
        if (foe && note.childCode == GM_SELECT_MISSION_FOE_LIST &&
            note.notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
            // The drop list sends the entry number in the data pointer, 0 for random. The
            // description may then need a different height, so a new layout follows.
            IGmSmFoeDescribe(foe, uint32_t(uintptr_t(note.data)));
            FrameInvalidateLayout(hdr->frameId, 1);
        }
        return 0;
    }
    case GM_SELECT_MISSION_FOE_MSG_GET_VALUE:
        // The answer is written through the result pointer, which the sender should fill with its
        // fallback beforehand, as the panel may leave it alone.
        if (foe)
            IGmSmFoeValue(foe, static_cast<uint32_t*>(result));
        return 1;
    case GM_SELECT_MISSION_FOE_MSG_SET_MISSION:
        // Here the parameter is the mission number itself, as sent on by the dialog when a row is
        // selected.
        if (foe)
            IGmSmFoeSetMission(foe, uint32_t(uintptr_t(param)));
        return 1;
    case FRAME_MSG_RESIZED: {
        const auto& size = *static_cast<const FrameResizedMsg*>(param);
        IGmSmFoeLayout(hdr->frameId, size.clientWidth, size.clientHeight);
        break;
    }
    case FRAME_MSG_MEASURE:
        return IGmSmMeasure(param, GM_SM_FOE_H);
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

void GmSelectMissionTestSetRandom(uint32_t (*random)()) {
    // Null restores the normal generator. The setting is kept until the next call, so whoever
    // replaces it has to put it back.
    s_gmSmRandom = random ? random : RandomGet;
}
