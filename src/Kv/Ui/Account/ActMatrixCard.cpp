/*
 * Asks for the answer to a matrix card challenge during login and reports it, or a cancel, to the
 * parent frame. The dialog copies and checks the challenge indices, then creates a grid that marks
 * the challenged cells, a keypad with shuffled digits and a password edit. Keypad clicks travel up
 * as notifications carrying a digit, which the dialog appends to the edit; typing changes the edit
 * directly. The edit holds the only lasting copy of the answer, and OK is enabled only while it
 * has text. Submitting, cancelling and destruction each empty it.
 */
#include "Kv/Ui/Account/ActMatrixCard.h"

#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/UiError.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"

#include <cstring>

namespace {

using Ui::CLayout;

constexpr uint32_t ACT_MATRIX_TEXT = 58760;
constexpr uint32_t ACT_MATRIX_TEXT_2 = 58761;
constexpr uint32_t ACT_MATRIX_TEXT_CANCEL = 24;
constexpr uint32_t ACT_MATRIX_TEXT_OK = 31;
constexpr uint32_t ACT_MATRIX_TEXT_CLEAR = 61655;
// This text takes its content from a parameter, so ActMatrixLiteral can turn a single character
// into coded text.
constexpr uint32_t ACT_MATRIX_TEXT_LITERAL = 8;
constexpr uint32_t ACT_MATRIX_TEXT_STYLE = 256;
constexpr int32_t ACT_MATRIX_TEXT_FONT = 7;
constexpr uint32_t ACT_MATRIX_BTN_STYLE = 0x20100;
constexpr uint32_t ACT_MATRIX_KEY_STYLE = 0x20000;
constexpr uint32_t ACT_MATRIX_PANE_STYLE = 0x300;
constexpr uint32_t ACT_MATRIX_LIST_STYLE = 128;
constexpr uint32_t ACT_MATRIX_CELL_TEXT_STYLE = 0x24080;
constexpr uint32_t ACT_MATRIX_ART_OP = 7;
constexpr uint32_t ACT_MATRIX_ART_FLAGS = 48;
constexpr uint32_t ACT_MATRIX_FILL_FLAGS = 0;
constexpr float ACT_MATRIX_BTN_WIDTH = 120;
// Digit keys use child codes 0 to 9, so the clear key needs a code outside that range. The
// shuffle's upper bound and the check in AddDigit spell out 9 and must change with this count.
constexpr uint32_t ACT_MATRIX_KEYS = 10;

// Controls here take coded text, not plain strings, so the character is wrapped as a one-character
// string parameter. For '7' the parameter is the string "7" with its terminator.
const char16_t* ActMatrixLiteral(char16_t c) {
    const char16_t text[2] = {c, 0};
    const TextParam params[] = {TextParamText(7, text), TEXT_PARAM_END};
    return TextEncodeIdParams(ACT_MATRIX_TEXT_LITERAL, params);
}

// The length starts at 0, so an edit that writes no answer counts as empty and OK stays disabled.
uint32_t ActMatrixEditLength(FrameId edit) {
    uintptr_t length = 0;
    FrameSendMessage(edit, CTL_EDIT_MSG_GET_TEXT_LENGTH, nullptr, &length);
    return uint32_t(length);
}

// ---- Cell ----

class CActMatrixCell final : public CtlInstance<CActMatrixCell> {
public:
    // The text child has code 0, where the label and challenge messages look it up. It starts
    // without text, and a cell that gets neither message stays blank.
    void OnCreate(const void*) {
        FrameCreate(m_frameId, ACT_MATRIX_CELL_TEXT_STYLE, 0, CtlTextProc, nullptr, nullptr);
    }
    void OnMessage(const FrameMsgHdr* hdr, const void* param, void* result) {
        switch (hdr->msgId) {
        case ACT_MATRIX_CELL_MSG_LABEL:
        // Both messages carry the character itself in the parameter, not a pointer to it, so it is
        // cast back and never dereferenced. They differ only in the type they leave behind, which
        // picks the fill colour.
        case ACT_MATRIX_CELL_MSG_CHALLENGE: {
            m_type = hdr->msgId == ACT_MATRIX_CELL_MSG_LABEL ? ACT_MATRIX_CELL_LABEL
                                                              : ACT_MATRIX_CELL_CHALLENGE;
            const FrameId text = FrameGetChild(m_frameId, 0);
            ASSERT_MSG(text, "textFrame");
            CtlTextSetCodedText(text,
                                ActMatrixLiteral(char16_t(reinterpret_cast<uintptr_t>(param))));
            // The type has just changed, so content painted for the old type has to go; otherwise
            // a plain cell turned into a challenge could keep its old look.
            FrameContentClear(m_frameId);
            break;
        }
        case ACT_MATRIX_CELL_MSG_GET_TYPE:
            if (result)
                *static_cast<uint32_t*>(result) = m_type;
            break;
        case FRAME_MSG_PAINT_DONE:
            Paint(*static_cast<const FramePaintDoneMsg*>(param));
            break;
        default:
            break;
        }
    }

private:
    // The mask names the layers to paint, one bit for each layer number, so layer 1 is tested with
    // mask 2. Fill and frame are tested separately because either may be asked for alone. A plain
    // cell gets the frame art but no fill.
    void Paint(const FramePaintDoneMsg& done) {
        ASSERT_MSG(m_type < TYPES, "m_type < TYPES");
        const Rect2f rect = done.frame;
        if ((done.layers & (1u << ACT_MATRIX_CELL_LAYER_FILL)) && m_type != ACT_MATRIX_CELL_PLAIN)
            UiCtlContentAddColorTexture(m_frameId, rect,
                                        m_type == ACT_MATRIX_CELL_LABEL ? ACT_MATRIX_COLOR_LABEL
                                                                        : ACT_MATRIX_COLOR_CHALLENGE,
                                        ACT_MATRIX_ART_OP, 0, ACT_MATRIX_FILL_FLAGS,
                                        ACT_MATRIX_CELL_LAYER_FILL);
        if (done.layers & (1u << ACT_MATRIX_CELL_LAYER_FRAME))
            UiCtlContentAddArt(m_frameId, rect, ACT_MATRIX_ART_CELL, {32, 32}, ACT_MATRIX_ART_OP,
                               ACT_MATRIX_ART_FLAGS, ACT_MATRIX_CELL_LAYER_FRAME, nullptr);
    }

    // Set by the last label or challenge message. No message returns a cell to plain.
    uint32_t m_type = ACT_MATRIX_CELL_PLAIN;
};

// ---- Card grid ----

// Cells in code order, left to right, the first row one cell below the top edge.
void ActMatrixGridLayout(TArray<FrameId>* items, const FrameResizedMsg* msg) {
    // Cell size follows the client area, so the grid always fills it. The code alone gives the
    // place: code MATRIX_COLUMN_COUNT + 2 is column 2, row 1, at x = 2w and y = clientHeight - 2h,
    // with y counted up from the bottom edge.
    const float w = msg->clientWidth / float(MATRIX_COLUMN_COUNT);
    const float h = msg->clientHeight / float(MATRIX_ROW_COUNT);
    for (FrameId item : *items) {
        const int32_t code = FrameGetChildCode(item);
        const float column = float(uint32_t(code) % MATRIX_COLUMN_COUNT);
        const float row = float(uint32_t(code) / MATRIX_COLUMN_COUNT);
        FrameSetRect(item, {column * w, msg->clientHeight - h - row * h}, {w, h});
    }
}

// The character travels in the pointer-sized parameter: 'A' is sent as the value 0x41. The item
// with this code must already be in the list.
void ActMatrixCellSend(FrameId list, uint32_t code, uint32_t msg, char16_t c) {
    FrameSendMessage(CtlFrameListGetItemFrameId(list, int32_t(code)), msg,
                     reinterpret_cast<const void*>(uintptr_t(c)), nullptr);
}

// Builds the card once at creation and takes no later updates. Row 0 and column 0 hold the labels
// and the corner cell, code 0, stays blank, so card cells start at row 1, column 1.
class CActMatrixGrid final : public CtlInstance<CActMatrixGrid> {
public:
    void OnCreate(const void* createParam) {
        const FrameId list =
            FrameCreate(m_frameId, ACT_MATRIX_LIST_STYLE, 0, CtlFrameListProc, nullptr, nullptr);
        if (!FrameIsValid(list))
            return;
        FrameSendMessage(list, CTL_FRAMELIST_MSG_SET_LAYOUT_FUNC,
                         reinterpret_cast<const void*>(&ActMatrixGridLayout), nullptr);
        // All cells are added before any label or mark is sent, because those messages look the
        // cells up by code.
        for (uint32_t code = 0; code < MATRIX_ROW_COUNT * MATRIX_COLUMN_COUNT; ++code)
            CtlFrameListAddItem(list, 0, int32_t(code), ActMatrixCardCellProc, nullptr);
        // Row labels go in column 0 as digits: row 1 has code MATRIX_COLUMN_COUNT and shows '1',
        // row 3 shows '3'. The assertion holds only if the grid has at least one more row than
        // there are codes.
        for (uint32_t row = 1; row <= MATRIX_CODES; ++row) {
            ASSERT_MSG(row < MATRIX_ROW_COUNT, "row < MATRIX_ROW_COUNT");
            ActMatrixCellSend(list, row * MATRIX_COLUMN_COUNT, ACT_MATRIX_CELL_MSG_LABEL,
                              char16_t(u'1' + row - 1));
        }
        // Column labels go in row 0, where the code equals the column: code 1 shows 'A', code 3
        // shows 'C'.
        for (uint32_t column = 1; column <= MATRIX_CODES; ++column) {
            ASSERT_MSG(column < MATRIX_COLUMN_COUNT, "column < MATRIX_COLUMN_COUNT");
            ActMatrixCellSend(list, column, ACT_MATRIX_CELL_MSG_LABEL, char16_t(u'A' + column - 1));
        }
        // Null: a challenge the dialog refused; the card shows no marks.
        auto challenge = static_cast<const uint32_t*>(createParam);
        // Each mark is the position in the challenge, starting at '1', which tells the user the
        // order in which to read the cells. The indices count card cells without the label row and
        // column, so ActMatrixCellOfIndex converts them to grid codes. The array is read only
        // during creation and need not outlive it.
        for (uint32_t k = 0; challenge && k < MATRIX_CHALLENGES; ++k) {
            ASSERT_MSG(challenge[k] / MATRIX_CODES < MATRIX_CODES, "row < MATRIX_ROW_COUNT");
            ActMatrixCellSend(list, ActMatrixCellOfIndex(challenge[k]),
                              ACT_MATRIX_CELL_MSG_CHALLENGE, char16_t(u'1' + k));
        }
    }
    void OnLayoutCreated(CLayout* layout) override {
        layout->BeginColumn(3, 3, 1);
        layout->AddFrame(0, 3, 3, 1);
        layout->End();
    }
};

// ---- Keypad ----

class CActMatrixKeypad final : public CtlInstance<CActMatrixKeypad> {
public:
    // Each key's child code is its digit. Shuffling moves the frames but leaves codes and captions
    // alone, so a click reports the right digit wherever the key sits. Keys get their positions in
    // OnResize, not here.
    void OnCreate(const void*) {
        for (uint32_t digit = 0; digit < ACT_MATRIX_KEYS; ++digit) {
            const char16_t* coded = ActMatrixLiteral(char16_t(u'0' + digit));
            FrameCreate(m_frameId, ACT_MATRIX_KEY_STYLE, int32_t(digit), UiCtlBtnProc, &coded,
                        nullptr);
        }
        const char16_t* clear = TextEncodeId(ACT_MATRIX_TEXT_CLEAR);
        FrameCreate(m_frameId, ACT_MATRIX_KEY_STYLE, ACT_MATRIX_KEY_CLEAR, UiCtlBtnProc, &clear,
                    nullptr);
    }
    // Places the keys in three columns with a pitch of one key plus half the font height. Each
    // call draws a new order, so a layout pass alone is enough to move the digits.
    void OnResize(const FrameResizedMsg& msg) {
        const float d = FrameGetFontHeight(m_frameId) / 2 + ACT_MATRIX_KEY_SIZE;
        const float height = msg.clientHeight;
        uint32_t places[ACT_MATRIX_KEYS];
        for (uint32_t i = 0; i < ACT_MATRIX_KEYS; ++i)
            places[i] = i;
        // Starting from 0 to 9 in order and only swapping entries keeps the array a permutation,
        // so no two digits can share a place and none is left empty.
        for (uint32_t i = 0; i < ACT_MATRIX_KEYS; ++i) {
            const uint32_t j = RandomRange(0, 9);
            const uint32_t swap = places[i];
            places[i] = places[j];
            places[j] = swap;
        }
        for (uint32_t digit = 0; digit < ACT_MATRIX_KEYS; ++digit) {
            // A place counts left to right, then down from the top. Place 7 gives column 1, row 2,
            // so x = d and y = height - 3d.
            const uint32_t e = places[digit];
            if (FrameId key = FrameGetChild(m_frameId, int32_t(digit)))
                FrameSetRect(key, {d * float(e % 3), height - d * float(e / 3 + 1)},
                             {ACT_MATRIX_KEY_SIZE, ACT_MATRIX_KEY_SIZE});
        }
        // The clear key does not take part in the shuffle. It fills columns 1 and 2 of the fourth
        // row, beside place 9 in column 0.
        if (FrameId clear = FrameGetChild(m_frameId, ACT_MATRIX_KEY_CLEAR))
            FrameSetRect(clear, {d, height - 4 * d}, {ACT_MATRIX_KEY_SIZE + d, ACT_MATRIX_KEY_SIZE});
    }
    // The width is three keys and the two half-font gaps between them, taking a key as 32 units: 3
    // * 32 = 96, plus the font height.
    void OnMeasure(const FrameMeasureMsg& msg) {
        const float font = FrameGetFontHeight(m_frameId);
        *msg.desired = {font + 96, 1.5f * font + 128};
    }
    void OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
        if (hdr->msgId != FRAME_MSG_NOTIFY || !param)
            return;
        auto note = static_cast<const FrameNotifyMsg*>(param);
        if (note->notifyId != CTL_BTN_NOTIFY_CLICKED)
            return;
        // The digit is sent as the data value itself, so digit 0 arrives as a null pointer and the
        // receiver must not read null as missing data. Child codes are checked for a negative
        // value before the unsigned comparison.
        if (note->childCode == ACT_MATRIX_KEY_CLEAR)
            FrameNotifyParent(m_frameId, ACT_MATRIX_KEYPAD_NOTIFY_CLEAR, nullptr, nullptr);
        else if (note->childCode >= 0 && uint32_t(note->childCode) < ACT_MATRIX_KEYS)
            FrameNotifyParent(m_frameId, ACT_MATRIX_KEYPAD_NOTIFY_DIGIT,
                              reinterpret_cast<const void*>(uintptr_t(note->childCode)), nullptr);
    }
};

// ---- Dialog ----

class ActMatrixCard final : public CtlInstance<ActMatrixCard> {
public:
    void OnCreate(const void* createParam) {
        auto challenge = static_cast<const uint32_t*>(createParam);
        ASSERT_MSG(challenge, "msg.createParam");
        const FrameId id = m_frameId;
        // The indices come from the server: one out of range refuses the challenge.
        bool valid = true;
        // The loop goes on after a bad index, so each one is logged and the member array is always
        // filled. Copying with memcpy puts no alignment demand on the caller's buffer.
        for (uint32_t k = 0; k < MATRIX_CHALLENGES; ++k) {
            uint32_t index;
            std::memcpy(&index, challenge + k, sizeof(index));
            m_challenge[k] = index;
            if (index >= MATRIX_INDEX_LIMIT) {
                LogMsg(LOG_ERROR, "ActMatrixCard: challenge %u names cell %u, past the card", k,
                       index);
                valid = false;
            }
        }
        const char16_t* text = TextEncodeId(ACT_MATRIX_TEXT);
        const FrameId top =
            FrameCreate(id, ACT_MATRIX_TEXT_STYLE, ACT_MATRIX_CHILD_TEXT, CtlTextProc, &text, nullptr);
        if (FrameIsValid(top))
            FrameSetTextStyle(top, ACT_MATRIX_TEXT_FONT);
        Button(ACT_MATRIX_CHILD_CANCEL, ACT_MATRIX_TEXT_CANCEL, u"Cancel");
        const FrameId ok = Button(ACT_MATRIX_CHILD_OK, ACT_MATRIX_TEXT_OK, u"OK");
        // The answer starts empty, so OK starts disabled; UpdateOk enables it once the edit has
        // text.
        FrameEnable(ok, 0);
        const FrameId answer = FrameCreate(id, CTL_EDIT_STYLE_PASSWORD | 0x100, ACT_MATRIX_CHILD_ANSWER,
                                           UiCtlEditFrameProc, nullptr, nullptr);
        // (The edit's class message 76 would make it read-only: its text format stays.)
        if (FrameIsValid(answer))
            CtlSetMsg75(answer, ACT_MATRIX_ANSWER_CHARS + 1);
        const char16_t* bottom = TextEncodeId(ACT_MATRIX_TEXT_2);
        FrameCreate(id, ACT_MATRIX_TEXT_STYLE, ACT_MATRIX_CHILD_TEXT_2, CtlTextProc, &bottom, nullptr);
        // The grid gets the dialog's checked copy, or null when any index is out of range, because
        // its own range check is an assertion.
        FrameCreate(id, ACT_MATRIX_PANE_STYLE, ACT_MATRIX_CHILD_GRID, ActMatrixCardGridProc,
                    valid ? m_challenge : nullptr, nullptr);
        FrameCreate(id, ACT_MATRIX_PANE_STYLE, ACT_MATRIX_CHILD_KEYPAD, ActMatrixCardKeypadProc,
                    nullptr, nullptr);
        // A refused challenge leaves Cancel as the one working control beside the error frame: the
        // edit and keypad are disabled and OK was never enabled. Closing the error or pressing
        // Cancel sends the parent the same notification.
        if (!valid) {
            FrameEnable(answer, 0);
            FrameEnable(FrameGetChild(id, ACT_MATRIX_CHILD_KEYPAD), 0);
            UiErrorCreateFrame(id, ACT_MATRIX_CHILD_ERROR, TextEncodeId(UI_ERROR_TEXT_UNKNOWN),
                               false, false);
        } else if (FrameIsValid(answer)) {
            FrameSetKeyFocus(answer);
        }
    }
    // Overwrites the answer in the edit before the dialog goes. If the edit no longer exists this
    // does nothing.
    void OnDestroy() { ClearAnswer(); }
    // The keypad shuffles its keys whenever the dialog is laid out, even at the same size.
    void OnResize(const FrameResizedMsg& msg) {
        m_layout.Arrange({0, 0, msg.clientWidth, msg.clientHeight});
        if (FrameId keypad = Child(ACT_MATRIX_CHILD_KEYPAD))
            FrameInvalidateLayout(keypad, 1);
    }
    // Margins are half the font height as it is when the layout is built. The error frame has no
    // entry here, so this layout does not position it.
    void OnLayoutCreated(CLayout* layout) override {
        const float margin = FrameGetFontHeight(m_frameId) / 2;
        layout->BeginColumn(3, 3, 1)->SetMargins({margin, margin, margin, margin});
        layout->AddFrame(ACT_MATRIX_CHILD_TEXT, 3, 0, 1)->SetMargins({0, margin, 0, 0});
        layout->AddFrame(ACT_MATRIX_CHILD_GRID, 1, 0, 1)
            ->SetDims({ACT_MATRIX_GRID_SIZE, ACT_MATRIX_GRID_SIZE}, CLayout::DIMS_FIXED);
        layout->BeginRow(1, 2, 1)->SetMargins({0, margin, 0, 0});
        layout->AddFrame(ACT_MATRIX_CHILD_CANCEL, 0, 2, 1)
            ->SetDims({ACT_MATRIX_BTN_WIDTH, 0}, CLayout::DIMS_FIXED);
        layout->AddFrame(ACT_MATRIX_CHILD_OK, 0, 2, 1)
            ->SetDims({ACT_MATRIX_BTN_WIDTH, 0}, CLayout::DIMS_FIXED);
        layout->End();
        layout->AddFrame(ACT_MATRIX_CHILD_KEYPAD, 0, 0, 1)->SetMargins({0, margin, 0, 0});
        layout->AddFrame(ACT_MATRIX_CHILD_ANSWER, 0, 0, 1)
            ->SetDims({ACT_MATRIX_BTN_WIDTH, 0}, CLayout::DIMS_FIXED);
        layout->AddFrame(ACT_MATRIX_CHILD_TEXT_2, 3, 0, 1)->SetMargins({0, margin, 0, 0});
        layout->End();
    }
    void OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
        if (hdr->msgId == FRAME_MSG_NOTIFY && param)
            OnNotify(*static_cast<const FrameNotifyMsg*>(param));
    }

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    FrameId Button(int32_t code, uint32_t text, const char16_t* name) {
        const char16_t* coded = TextEncodeId(text);
        return FrameCreate(m_frameId, ACT_MATRIX_BTN_STYLE, code, UiCtlBtnProc, &coded, name);
    }

    // Any non-empty answer enables OK; its length and content are not checked here. Code that
    // changes the edit calls this itself, so the button does not depend on the edit sending a
    // change notification.
    void UpdateOk() {
        if (FrameId ok = Child(ACT_MATRIX_CHILD_OK))
            FrameEnable(ok, ActMatrixEditLength(Child(ACT_MATRIX_CHILD_ANSWER)) != 0);
    }

    void ClearAnswer() {
        if (FrameId answer = Child(ACT_MATRIX_CHILD_ANSWER))
            CtlEditSetText(answer, u"");
    }

    // Appends by reading the whole text, adding one character and writing it back: "40" and digit
    // 7 give "407". A value above 9 is ignored.
    void AddDigit(uintptr_t digit) {
        const FrameId answer = Child(ACT_MATRIX_CHILD_ANSWER);
        if (!answer || digit > 9)
            return;
        const uint32_t length = ActMatrixEditLength(answer);
        // A digit is still accepted at exactly ACT_MATRIX_KEYPAD_LAST characters, so the keypad
        // can fill the edit to one more than that. Past it, clicks change nothing.
        if (length <= ACT_MATRIX_KEYPAD_LAST) {
            // One element larger than the read limit, which leaves room for the new digit and its
            // terminator after a full-length read.
            char16_t text[ACT_MATRIX_ANSWER_CHARS + 2];
            CtlEditGetText(answer, ACT_MATRIX_ANSWER_CHARS + 1, text);
            const uint32_t at = StrLen(text);
            text[at] = char16_t(u'0' + digit);
            text[at + 1] = 0;
            CtlEditSetText(answer, text);
            // The stack copy holds the answer in plain form, so it is wiped as soon as the edit
            // has it.
            MemWipe(text, sizeof(text));
        }
        UpdateOk();
    }

    void Submit() {
        char16_t answer[ACT_MATRIX_ANSWER_CHARS + 1];
        MemZero(answer, sizeof(answer));
        CtlEditGetText(Child(ACT_MATRIX_CHILD_ANSWER), ACT_MATRIX_ANSWER_CHARS + 1, answer);
        // The parent may destroy this dialog while handling the notification, so the id is kept in
        // a local and checked before any member is used again.
        const FrameId id = m_frameId;
        // The answer points into this stack buffer, which is wiped right after the call. The
        // parent must use or copy it before returning.
        FrameNotifyParent(id, ACT_MATRIX_NOTIFY_ANSWER, answer, nullptr);
        MemWipe(answer, sizeof(answer));
        // If the dialog survives, for instance to ask again, it starts over with an empty edit and
        // OK disabled.
        if (FrameIsValid(id)) {
            ClearAnswer();
            UpdateOk();
        }
    }

    void OnNotify(const FrameNotifyMsg& note) {
        switch (note.childCode) {
        case ACT_MATRIX_CHILD_KEYPAD:
            if (note.notifyId == ACT_MATRIX_KEYPAD_NOTIFY_DIGIT)
                AddDigit(reinterpret_cast<uintptr_t>(note.data));
            else if (note.notifyId == ACT_MATRIX_KEYPAD_NOTIFY_CLEAR) {
                ClearAnswer();
                UpdateOk();
            }
            break;
        case ACT_MATRIX_CHILD_ANSWER:
            if (note.notifyId == CTL_EDIT_NOTIFY_CHANGED)
                UpdateOk();
            break;
        case ACT_MATRIX_CHILD_OK:
            if (note.notifyId == CTL_BTN_NOTIFY_CLICKED)
                Submit();
            break;
        case ACT_MATRIX_CHILD_CANCEL:
            if (note.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                // The edit is emptied before the parent is told, since the dialog may be gone when
                // the notification returns.
                ClearAnswer();
                FrameNotifyParent(m_frameId, ACT_MATRIX_NOTIFY_CANCEL, nullptr, nullptr);
            }
            break;
        case ACT_MATRIX_CHILD_ERROR:
            // The refused challenge ends the login as a cancel does.
            if (note.notifyId == FRAME_NOTIFY_EX)
                FrameNotifyParent(m_frameId, ACT_MATRIX_NOTIFY_CANCEL, nullptr, nullptr);
            break;
        default:
            break;
        }
    }

    // The caller's indices, copied at creation, including any out of range. The grid reads this
    // array while it is being created.
    uint32_t m_challenge[MATRIX_CHALLENGES];
};

} // namespace

// The control classes are local to this source, so these procedures are how other code creates
// them. The dialog uses the grid and keypad procedures, and the grid uses the cell procedure.
int ActMatrixCardProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return ActMatrixCard::Proc(hdr, param, result);
}

int ActMatrixCardGridProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CActMatrixGrid::Proc(hdr, param, result);
}

int ActMatrixCardCellProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CActMatrixCell::Proc(hdr, param, result);
}

int ActMatrixCardKeypadProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CActMatrixKeypad::Proc(hdr, param, result);
}
