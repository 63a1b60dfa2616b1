// The character-select screen over the account's character records, the preferences and
// the chapter masks: the order of its cards (saved order, repair, sort modes), its slot
// count, the restrictions, Play (current character, select request, required rename,
// errors), delete and rename through its dialogs, and the replies it must not trust.
#include "UiKit/UiKit.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Const/ConstUnlock.h"
#include "Kv/Const/ConstWorld.h"
#include "Kv/Mission/Cli/MsCliSummary.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiAcct.h"
#include "Kv/Net/Cli/KcApiChar.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Net/Cli/KcAuthRecv.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Account/ActEdContent.h"
#include "Kv/Ui/Account/ActFrLogin.h"
#include "Kv/Ui/Char/UiChInfo.h"
#include "Kv/Ui/Char/UiChSelect.h"
#include "Kv/Ui/Char/UiChSelectDlg.h"
#include "Kv/Ui/Char/UiChSelectPurchase.h"
#include "Kv/Ui/Char/UiChSelector.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/UiNameCreator.h"
#include "Kv/Ui/UiRoot.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the character-select screen, its dialogs, the purchase offer and the account-content panel
// against test data in place of a server. StoreChar and SetAccess prepare the account,
// SelectOwnerProc stands as the parent and writes down notifications, and s_selectTestApi writes
// down the requests. Both write into the one SelectHeard behind S(), which a test clears when it
// wants to look at a single step. Server replies are sent as events, so each test decides when and
// with what a request is answered. Records, access flags and preferences are set before the screen
// is opened, because opening already lays out the cards.
struct SelectHeard {
    std::vector<std::pair<uint32_t, std::string>> notes; // id, name (or slot) when given
    std::vector<std::string> cards;                      // names of notification 7, "-" empty
    std::vector<UiChSelectPlay> plays;
    std::vector<std::string> api;
};
// One shared record, reached through a function because the frame procedure and the request table
// are plain functions that cannot see the fixture.
SelectHeard& S() {
    static SelectHeard heard;
    return heard;
}

// Narrows a name to a std::string for comparing and printing. It stops at the terminator or after
// `chars` units, whichever comes first, so a name filling its whole field is read without running
// past it; null gives an empty string. The narrowing suits the plain ASCII names used here.
std::string SelectName(const char16_t* name, uint32_t chars = NET_CHARACTER_NAME_CHARS) {
    std::string out;
    for (uint32_t i = 0; name && i < chars && name[i]; ++i)
        out += char(name[i]);
    return out;
}

// Stands for the pregame frame.
int SelectOwnerProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // Only notifications are recorded; the rest gets the default handling, so the owner still
    // behaves as a normal frame.
    if (hdr->msgId != FRAME_MSG_NOTIFY)
        return FrameDefProc(hdr, param, result);
    const auto& note = *static_cast<const FrameNotifyMsg*>(param);
    // Lower ids are the frame system's own notifications. Letting them in would spoil the tests
    // that compare the whole list of ids.
    if (note.notifyId < FRAME_NOTIFY_EX)
        return 0;
    std::string data;
    switch (note.notifyId) {
    case UI_CH_SELECT_NOTIFY_CARD: {
        const auto* add = static_cast<const UiChSelectorAdd*>(note.data);
        // An empty slot comes with no record or with one lacking its info, and both are written as
        // "-".
        S().cards.push_back(add && add->info ? SelectName(add->info->name) : "-");
        break;
    }
    case UI_CH_SELECT_NOTIFY_CREATE:
        // This notification carries a slot number in the pointer itself, not an address, so it
        // must not be dereferenced. Slot 0 arrives as a null pointer and is written as "0".
        data = std::to_string(reinterpret_cast<uintptr_t>(note.data));
        break;
    case UI_CH_SELECT_NOTIFY_DELETED:
    case UI_CH_SELECT_NOTIFY_SELECTED:
        // "null" marks a selection of no character and keeps it apart from a note with empty data.
        data = note.data ? SelectName(static_cast<const char16_t*>(note.data)) : "null";
        break;
    case UI_CH_SELECT_NOTIFY_RENAMED: {
        const auto* rename = static_cast<const UiChSelectRename*>(note.data);
        data = SelectName(rename->oldName) + ">" + SelectName(rename->newName);
        break;
    }
    case UI_CH_SELECT_NOTIFY_PLAY:
        // The record is copied whole, so a test can look at it after the notification has
        // returned.
        S().plays.push_back(*static_cast<const UiChSelectPlay*>(note.data));
        data = SelectName(S().plays.back().characterName);
        break;
    default:
        break;
    }
    // Ids the switch does not know are noted too, with empty data. That is how Note can tell a
    // heard notification ("") from one that never came ("none").
    S().notes.emplace_back(note.notifyId, data);
    return 0;
}

// Replaces the screen's requests with functions that only write a line such as "rename Aldra
// Elsa". Nothing answers by itself; a test sends the reply as an event. The entries are
// positional, so their order has to match UiChSelectApi.
const UiChSelectApi s_selectTestApi = {
    [](const char16_t* name) { S().api.push_back("select " + SelectName(name)); },
    [](const char16_t* name) { S().api.push_back("delete " + SelectName(name)); },
    [](const char16_t* a, const char16_t* b) {
        S().api.push_back("rename " + SelectName(a) + " " + SelectName(b));
    },
    [](const char16_t* a, const char16_t* b) {
        S().api.push_back("paid " + SelectName(a) + " " + SelectName(b));
    },
    [] { S().api.push_back("offer"); },
    [] { S().api.push_back("timed"); },
    [](uint32_t type) { S().api.push_back("cancel " + std::to_string(type)); },
};

// Tests fill this by position: {u"Dan", 1, 0, 1, 6, 0, 3600} is chapter 1, no PvP, profession 1,
// version 6, play state 0 and deletion 3600. Moving or inserting a field changes such rows without
// a compile error.
struct SelectChar {
    const char16_t* name;
    uint32_t chapter = 1;
    uint32_t pvp = 0;
    uint32_t profession = 1;
    uint32_t version = 6; // another version does not decode as current
    // Anything but 0 keeps Play from going on: the rename value opens the rename dialog, another
    // value an error.
    uint32_t playState = 0;
    // Any value other than 0 takes the character off the list.
    uint32_t deleted = 0;
};

// Encodes the summary, overwrites its version byte and fills the account record for the name. The
// record is zeroed after the lookup, so a second call for one name leaves nothing of the first.
void StoreChar(const SelectChar& c) {
    uint32_t words[MISSION_SUMMARY_WORDS] = {};
    words[MISSION_SUMMARY_APPEARANCE0] =
        CharCliAppearanceEncode(CHAR_APPEARANCE_PROFESSION, c.profession);
    words[MISSION_SUMMARY_FIELD0] = c.chapter;
    words[MISSION_SUMMARY_FIELD2] = c.pvp;
    TArray<uint8_t> blob;
    MissionCliSummaryEncode(words, &blob);
    blob.Ptr()[0] = uint8_t(c.version);
    NetCharacterSummary* record = KcApiAccountFindOrAddSummary(c.name);
    *record = {};
    std::memcpy(record->name, c.name, std::char_traits<char16_t>::length(c.name) * 2);
    // Makes the first id byte the name's first letter, which lets the Play test recognise the key
    // of "Aldra" by its 'A'.
    record->id[0] = uint8_t(c.name[0]);
    record->summaryBytes = blob.Count();
    std::memcpy(record->summary, blob.Ptr(), blob.Count());
    record->word = c.playState;
    record->deletion = c.deleted;
}

// The account's access flags and unlocks ({type, count} pairs) as the auth server sends
// them.
void SetAccess(uint64_t access, uint64_t accessEx,
               std::vector<std::pair<uint32_t, uint32_t>> unlocks = {}) {
    // Builds the message by hand: the two access sets at offsets 8 and 16, the byte count of the
    // unlock list at 24 and the list itself from 28. That leaves 200 bytes, room for 50 pairs of
    // four bytes.
    uint8_t msg[228] = {};
    std::memcpy(msg + 8, &access, 8);
    std::memcpy(msg + 16, &accessEx, 8);
    // The count is in bytes and not in pairs: two unlocks give 8.
    const uint32_t bytes = uint32_t(unlocks.size() * 4);
    std::memcpy(msg + 24, &bytes, 4);
    for (size_t i = 0; i < unlocks.size(); ++i) {
        // The type sits in the low 16 bits and the count in the high 16, so {5, 2} becomes
        // 0x00020005. A type above 0xFFFF would run into the count.
        const uint32_t word = unlocks[i].first | unlocks[i].second << 16;
        std::memcpy(msg + 28 + i * 4, &word, 4);
    }
    KcAuthRecvAccessFlags(msg, nullptr);
}

// An unset preference and an empty one both read as an empty string, so tests need not tell them
// apart.
std::u16string SlotOrder() {
    const char16_t* saved = PrefGetString(PREF_STRING_SLOT_ORDER);
    return saved ? std::u16string(saved) : std::u16string();
}

// Provides the owner frame, the recorded requests and an account that has access but no unlocks.
// The screen itself is not opened in SetUp, since tests first have to store characters and
// preferences.
class UiChSelectTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        KcApiLogout();
        S() = SelectHeard();
        // Has to be in place before a screen is opened, because opening it can already send the
        // offer request.
        UiChSelectTestSetApi(&s_selectTestApi);
        // Territory 4 asks for no offer; the name rules are those of every territory.
        KcApiAccountTestSetTerritory(4);
        // Bits 0 to 5 set in both masks, bit n standing for chapter n, so chapters 0 to 5 carry no
        // restriction by default.
        MissionCliTestSetChapterMasks(0x3F, 0x3F);
        // Access without unlocks, which gives the two slots that the slot counts below start from.
        SetAccess(0x100, 0);
        m_owner = FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, 0, SelectOwnerProc, nullptr,
                              nullptr);
    }
    void TearDown() override {
        // The screen and its dialogs hang under the owner and go with it, while the recording
        // request table is still installed.
        if (FrameIsValid(m_owner))
            FrameDestroy(m_owner);
        UiChSelectTestSetApi(nullptr);
        // Preferences outlive the test, so the order and the sort mode are put back for the next
        // one.
        PrefSetString(PREF_STRING_SLOT_ORDER, u"");
        PrefSetEnum(PREF_ENUM_CHAR_SORT_ORDER, 0);
        KcApiLogout();
        KcApiAccountTestSetTerritory(0);
        UiKitTest::TearDown();
    }
    // Opens the screen as child 1 of the owner. A test that opens it again destroys the earlier
    // one first; m_select remembers only the newest.
    FrameId OpenSelect() {
        m_select = FrameCreate(m_owner, FRAME_STYLE_FILL_PARENT, 1, UiChSelectFrameProc, nullptr,
                               nullptr);
        EXPECT_TRUE(FrameIsValid(m_select));
        return m_select;
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_select, code); }
    UiChSelectState State() const {
        UiChSelectState state;
        // A failed read reports an error but returns the state anyway, so the comparisons after it
        // may fail as well.
        EXPECT_TRUE(UiChSelectGetState(m_select, &state));
        return state;
    }
    std::vector<uint32_t> NoteIds() const {
        std::vector<uint32_t> ids;
        for (const auto& note : S().notes)
            ids.push_back(note.first);
        return ids;
    }
    // Gives the data of the first notification with this id, not the latest. Tests interested in a
    // later one clear the notes beforehand.
    std::string Note(uint32_t id) const {
        for (const auto& note : S().notes)
            if (note.first == id)
                return note.second;
        return "none";
    }
    // Keystrokes into an edit box: it changes its text and notifies.
    static void TypeInto(FrameId edit, const char16_t* text) {
        // Empties the box first, so that the keystrokes make up the whole text and do not add to
        // what an earlier call typed.
        CtlEditSetText(edit, u"");
        for (const char16_t* c = text; *c; ++c) {
            // Each character goes in as a key message, not as a set text, so the box's own
            // handling of typing, such as capitalising, takes part.
            FrameCharMsg msg{*c, 0, 0};
            FrameMsgSendToClasses(F(edit), FRAME_MSG_CHAR, &msg, nullptr);
        }
    }
    static void TypeName(FrameId creator, const char16_t* text) {
        TypeInto(FrameGetChild(creator, UI_NAME_CREATOR_CHILD_EDIT), text);
    }
    // Selects by name through the screen's own message; null selects no character.
    void Choose(const char16_t* name) {
        FrameSendMessage(m_select, UI_CH_SELECT_MSG_SELECT_NAME, name, nullptr);
    }

    // The coded texts of an account content list's items, in order.
    static std::vector<std::u16string> ContentItems(FrameId panel, int32_t list) {
        std::vector<std::u16string> items;
        // Without a page the loop below yields no items, so a missing list looks the same as an
        // empty one.
        const FrameId page = ActEdContentGetListPage(panel, list);
        // Indices run up from 0 and the first one without a frame ends the list.
        for (int32_t i = 0; FrameId item = page ? CtlFrameListGetItemFrameId(page, i) : 0; ++i)
            items.push_back(Coded(item));
        return items;
    }

    FrameId m_owner = 0;
    FrameId m_select = 0;
};

// ---- The list ----

struct ListCase {
    // One screen opening per case: what the account and preferences hold, then what the cards, the
    // saved order and the counts must be.
    const char* name;
    std::vector<SelectChar> chars;
    // Added to the two slots an account starts with: 5 here makes 7.
    uint32_t slotUnlocks;
    // One unit per listed character, in name order, holding that character's slot counted from 1.
    // With Aldra and Borin, "\x02\x01" puts Aldra second and Borin first.
    std::u16string saved;
    int32_t sortMode;
    std::vector<std::string> cards;
    // The preference after opening. It differs from `saved` only where the order had to be
    // repaired; an order never saved stays empty.
    std::u16string savedAfter;
    uint32_t slots, charCount;
};

TEST_F(UiChSelectTest, TheCardsFollowTheSavedOrderOrTheSortModeWithEmptySlotsToTheCount) {
    const std::u16string none;
    // Repair keeps the entries that are usable and gives the others the first free slot. With two
    // slots "\x02\x02" leaves Aldra in slot 2 and moves Borin to 1, while "\x05" fits nobody and
    // becomes "\x01\x02". In mode 2 "Old", of version 5, still sorts with the ordinary characters,
    // while versions 1 and 2 go behind them.
    const ListCase cases[] = {
        // Name order (exact comparison: upper case first), then the empty slots up to
        // unlock 1 + 2; a deleted character is not listed.
        {"three characters and two unlocks",
         {{u"Cyd"}, {u"aby"}, {u"Bo"}, {u"Dan", 1, 0, 1, 6, 0, 3600}},
         2, none, 0, {"Bo", "Cyd", "aby", "-"}, none, 4, 3},
        {"more characters than slots keep every one", {{u"A"}, {u"B"}, {u"C"}}, 0, none, 1,
         {"A", "B", "C"}, none, 2, 3},
        {"a saved order swaps two", {{u"Aldra"}, {u"Borin"}}, 0, u"\x02\x01", 0,
         {"Borin", "Aldra"}, u"\x02\x01", 2, 2},
        {"the order's last slot is kept", {{u"Aldra"}, {u"Borin"}}, 1, u"\x03\x01", 0,
         {"Borin", "-", "Aldra"}, u"\x03\x01", 3, 2},
        {"one past the last slot is repaired", {{u"Aldra"}, {u"Borin"}}, 0, u"\x03\x01", 0,
         {"Borin", "Aldra"}, u"\x02\x01", 2, 2},
        {"a slot out of range is repaired and saved", {{u"Aldra"}, {u"Borin"}}, 0, u"\x05", 0,
         {"Aldra", "Borin"}, u"\x01\x02", 2, 2},
        {"a slot twice is repaired", {{u"Aldra"}, {u"Borin"}}, 0, u"\x02\x02", 0,
         {"Borin", "Aldra"}, u"\x02\x01", 2, 2},
        {"a unit past a byte is broken", {{u"Aldra"}, {u"Borin"}}, 0, u"\x0102\x02", 0,
         {"Aldra", "Borin"}, u"\x01\x02", 2, 2},
        {"mode 1 keeps the names", {{u"Aldra"}, {u"Borin"}}, 0, u"\x02\x01", 1,
         {"Aldra", "Borin"}, u"\x02\x01", 2, 2},
        // PvP characters by name, then the others by name, then the undecodable ones,
        // then the empty slots.
        {"mode 2",
         {{u"Ana"}, {u"Zed", 1, 1}, {u"Bad", 1, 1, 1, 2}, {u"Kai", 1, 1}, {u"Cut", 1, 0, 1, 1},
          {u"Old", 1, 0, 1, 5}},
         5, none, 2, {"Kai", "Zed", "Ana", "Old", "Bad", "Cut", "-"}, none, 7, 6},
        {"an unknown mode is the saved order", {{u"Aldra"}, {u"Borin"}}, 0, u"\x02\x01", 7,
         {"Borin", "Aldra"}, u"\x02\x01", 2, 2},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the previous case's characters, which would otherwise be listed as well.
        KcApiLogout();
        SetAccess(0x100, 0, {{UI_CH_SELECT_UNLOCK_SLOTS, c.slotUnlocks}});
        for (const SelectChar& ch : c.chars)
            StoreChar(ch);
        // Both preferences are written before the opening, which is when the cards are laid out
        // from them.
        PrefSetString(PREF_STRING_SLOT_ORDER, c.saved.c_str());
        PrefSetEnum(PREF_ENUM_CHAR_SORT_ORDER, c.sortMode);
        // Cleared just before the opening, so the cards heard are those of this case alone.
        S() = SelectHeard();
        OpenSelect();
        EXPECT_EQ(S().cards, c.cards);
        EXPECT_EQ(SlotOrder(), c.savedAfter);
        const UiChSelectState state = State();
        EXPECT_EQ(state.slotCount, c.slots);
        EXPECT_EQ(state.charCount, c.charCount);
        // The first number is the slots, the second the listed characters. With more characters
        // than slots the text shows 2 and 3.
        const TextParam counts[] = {TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, c.slots),
                                    TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST + 1, c.charCount),
                                    TEXT_PARAM_END};
        EXPECT_EQ(Coded(Child(UI_CH_SELECT_CHILD_SLOT_COUNT)),
                  std::u16string(TextEncodeIdParams(UI_CH_SELECT_TEXT_SLOT_COUNT, counts)));
        UiChSelectorState selector = {};
        ASSERT_TRUE(UiChSelectorGetState(Child(UI_CH_SELECT_CHILD_SELECTOR), &selector));
        // Compared with the cards and not with the slot count: three characters in two slots still
        // make three cards.
        EXPECT_EQ(selector.cards, uint32_t(c.cards.size()));
        FrameDestroy(m_select);
    }
}

TEST_F(UiChSelectTest, TheScreenHasItsChildrenAndTheCurrentCharacterIsSelected) {
    StoreChar({u"Aldra"});
    StoreChar({u"Borin"});
    const uint8_t id[16] = {};
    KcApiAccountSetCurrent(u"Borin", id);
    // Overrides the fixture's territory 4, so that opening the screen does ask for the offer.
    KcApiAccountTestSetTerritory(2);
    OpenSelect();
    EXPECT_EQ(S().api, (std::vector<std::string>{"offer"}));
    // The exact order matters here: both cards (7) are announced before the selection (15), so the
    // parent knows the cards when it hears which one is chosen.
    EXPECT_EQ(NoteIds(), (std::vector<uint32_t>{9, 7, 7, 15}));
    EXPECT_EQ(Note(15), "Borin");
    EXPECT_EQ(SelectName(State().selected), "Borin");
    // Slots count from 0. With no saved order the names decide, so Borin comes after Aldra and has
    // slot 1.
    EXPECT_EQ(State().selectedSlot, 1u);
    uint32_t slot = 0;
    FrameSendMessage(m_select, UI_CH_SELECT_MSG_GET_SLOT, nullptr, &slot);
    EXPECT_EQ(slot, 1u);
    // The buttons and their texts.
    const struct {
        int32_t code;
        uint32_t text;
    } buttons[] = {{UI_CH_SELECT_CHILD_LOGOUT, 450},  {UI_CH_SELECT_CHILD_PLAY, 451},
                   {UI_CH_SELECT_CHILD_PLAY_NO_CHAR, 451}, {UI_CH_SELECT_CHILD_CREATE, 447},
                   {UI_CH_SELECT_CHILD_CREATE_NO_CHAR, 447}, {UI_CH_SELECT_CHILD_DELETE, 448},
                   {UI_CH_SELECT_CHILD_EDIT_ACCT, 449}, {UI_CH_SELECT_CHILD_RENAME, 87533}};
    for (const auto& b : buttons)
        EXPECT_TRUE(Child(b.code)) << b.text;
    // A character is selected: Play and CharCreate shown, the no-character pair hidden.
    EXPECT_TRUE(FrameIsShown(Child(UI_CH_SELECT_CHILD_PLAY)));
    EXPECT_FALSE(FrameIsShown(Child(UI_CH_SELECT_CHILD_PLAY_NO_CHAR)));
    EXPECT_TRUE(FrameIsEnabled(Child(UI_CH_SELECT_CHILD_PLAY)));
    EXPECT_TRUE(FrameIsEnabled(Child(UI_CH_SELECT_CHILD_DELETE)));
    EXPECT_FALSE(FrameIsEnabled(Child(UI_CH_SELECT_CHILD_CREATE))) << "two of two slots used";
    // No rename unlocks: CharRename disabled and invisible.
    EXPECT_FALSE(FrameIsEnabled(Child(UI_CH_SELECT_CHILD_RENAME)));
    // Without an unlock the button is made transparent, not removed, so the child is still there
    // to be asked.
    EXPECT_EQ(FrameGetOpacity(Child(UI_CH_SELECT_CHILD_RENAME)), 0.0f);
    // The status override: four entries, the first selected, in the table's values.
    const FrameId status = Child(UI_CH_SELECT_CHILD_STATUS);
    ASSERT_EQ(CtlDropListGetCount(status), 4u);
    EXPECT_EQ(CtlDropListGetSelection(status), 0u);
    // The values do not follow the positions: choosing entry 1 sends 3, as the Play test relies
    // on.
    const uint32_t values[] = {1, 3, 2, 0};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(CtlDropListGetItemValue(status, i), values[i]);
    // The info panel shows the selection; the Sort child lists three modes.
    EXPECT_TRUE(Child(UI_CH_SELECT_CHILD_INFO));
    // The Sort child is a container; the drop list is its own child 0.
    EXPECT_EQ(CtlDropListGetCount(FrameGetChild(Child(UI_CH_SELECT_CHILD_SORT), 0)), 3u);
    // The offer query is answered from the screen.
    uint32_t offer[3] = {9, 9, 9};
    // The array starts with 9s, so the zeros below prove that the screen wrote an answer.
    FrameBroadcast(UI_MSG_PURCHASE_OFFER_QUERY, nullptr, offer);
    EXPECT_EQ(offer[0], 0u);
    EXPECT_EQ(offer[2], 0u);
    // The form "UiCharSelect" lays the screen out: Play left of the right edge at the
    // bottom, the info panel and the selector where it puts them.
    Turn();
    for (int32_t code : {UI_CH_SELECT_CHILD_PLAY, UI_CH_SELECT_CHILD_INFO,
                         UI_CH_SELECT_CHILD_SELECTOR, UI_CH_SELECT_CHILD_SORT}) {
        // A child the form does not place would be left without an extent, so both sizes have to
        // be above 0.
        Coord2f position, size;
        FrameGetClientGeometry(Child(code), &position, &size, nullptr, nullptr);
        EXPECT_GT(size.x, 0.0f) << code;
        EXPECT_GT(size.y, 0.0f) << code;
    }
    Coord2f play, playSize, info, infoSize;
    FrameGetClientGeometry(Child(UI_CH_SELECT_CHILD_PLAY), &play, &playSize, nullptr, nullptr);
    FrameGetClientGeometry(Child(UI_CH_SELECT_CHILD_INFO), &info, &infoSize, nullptr, nullptr);
    // Larger y is further up, so a smaller y for Play means it lies below the info panel.
    EXPECT_GT(play.x, info.x);
    EXPECT_LT(play.y, info.y) << "Play in the bottom bar, the info panel at the top";
}

TEST_F(UiChSelectTest, TheOfferIsAskedOnlyInTerritoriesZeroToThreeAndItsReplyMakesThePanel) {
    // Both ends of the range and the nearest value outside it on each side.
    for (int32_t territory : {-1, 0, 3, 4}) {
        KcApiAccountTestSetTerritory(territory);
        S() = SelectHeard();
        OpenSelect();
        const bool asked = territory >= 0 && territory <= 3;
        EXPECT_EQ(S().api.size(), asked ? 1u : 0u) << territory;
        FrameDestroy(m_select);
    }
    // The loop left territory 4, where no offer is asked for; a reply that arrives still makes the
    // panel.
    OpenSelect();
    // The second number is the offer's flags, which come back as offerFlags and in the second
    // field of the query's answer.
    const KcStatusOverrideRecord reply = {0, 4};
    Event(NET_EVENT_STATUS_OVERRIDE, reply);
    ASSERT_TRUE(Child(UI_CH_SELECT_CHILD_PURCHASE));
    EXPECT_EQ(State().offerFlags, 4u);
    EXPECT_EQ(State().offerReceived, 1u);
    EXPECT_EQ(Coded(FrameGetChild(Child(UI_CH_SELECT_CHILD_PURCHASE), UI_CH_PURCHASE_CHILD_TITLE)),
              Id(78771));
    uint32_t offer[3] = {};
    FrameBroadcast(UI_MSG_PURCHASE_OFFER_QUERY, nullptr, offer);
    EXPECT_EQ(offer[1], 4u);
    // A short reply is logged and changes nothing.
    Logged();
    // One byte less than the record, hence the 7 in the expected log line. The log was emptied
    // just before, so the match can come only from this reply.
    EventBytes(NET_EVENT_STATUS_OVERRIDE, &reply, sizeof(reply) - 1);
    EXPECT_NE(Logged().find("offer reply of 7 bytes"), std::string::npos);
    // The panel's click opens the store's page.
    Listen(UI_MSG_OPEN_URL);
    // Sent as a notification in the panel's name; the screen, not the panel, is what has to open
    // the page.
    Notify(Child(UI_CH_SELECT_CHILD_PURCHASE), UI_CH_PURCHASE_NOTIFY_CLICK);
    EXPECT_EQ(Heard().size(), 1u);
}

// ---- Restrictions ----

TEST_F(UiChSelectTest, AnAccountWithoutCharactersCreatesOneAtOnceUnlessItMayPlayNoChapter) {
    OpenSelect();
    // Opening is still under way when the lack of characters is noticed, so the request for
    // creation waits for the next turn.
    EXPECT_EQ(Note(UI_CH_SELECT_NOTIFY_CREATE), "none") << "not inside the screen's create";
    Turn();
    // "0" is the slot the new character is meant for.
    EXPECT_EQ(Note(UI_CH_SELECT_NOTIFY_CREATE), "0");
    FrameDestroy(m_select);

    // Both chapter masks 0: TxtAcctRestrict with the empty-content text, no creation.
    MissionCliTestSetChapterMasks(0, 0);
    // Forgets the creation heard in the first half, which would hide a missing restriction.
    S() = SelectHeard();
    OpenSelect();
    Turn();
    EXPECT_EQ(Note(UI_CH_SELECT_NOTIFY_CREATE), "none");
    ASSERT_TRUE(Child(UI_CH_SELECT_CHILD_ACCT_RESTRICT));
    // The same text the account-content panel uses for an account that has nothing.
    EXPECT_EQ(Coded(Child(UI_CH_SELECT_CHILD_ACCT_RESTRICT)), Id(123));
    EXPECT_FALSE(FrameIsEnabled(Child(UI_CH_SELECT_CHILD_CREATE_NO_CHAR)));
    // Bit 0 of the flags marks the account's restriction; bit 1, used in the next test, marks the
    // selected character's.
    EXPECT_EQ(State().flags & 1, 1u);
    // The access flags change (event 26): no access at all keeps the restriction, access
    // lifts it and the slots that came with it are added as empty cards.
    SetAccess(0, 0);
    Event(NET_EVENT_ACCESS_CHANGED, uint32_t(0));
    EXPECT_TRUE(Child(UI_CH_SELECT_CHILD_ACCT_RESTRICT));
    S().cards.clear();
    // One slot unlock takes the count from 2 to 3. Only the added slot is announced, as one empty
    // card, because the list of cards was cleared a step earlier.
    SetAccess(0x100, 0, {{UI_CH_SELECT_UNLOCK_SLOTS, 1}});
    Event(NET_EVENT_ACCESS_CHANGED, uint32_t(0));
    EXPECT_FALSE(Child(UI_CH_SELECT_CHILD_ACCT_RESTRICT));
    EXPECT_EQ(State().flags & 1, 0u);
    EXPECT_EQ(S().cards, (std::vector<std::string>{"-"}));
    EXPECT_EQ(State().slotCount, 3u);
    // With the restriction gone the button works again, so the creation does not need a new
    // screen.
    EXPECT_TRUE(FrameIsEnabled(Child(UI_CH_SELECT_CHILD_CREATE_NO_CHAR)));
}

TEST_F(UiChSelectTest, ACharacterOfAChapterTheMaskLacksIsRestrictedWithItsChaptersText) {
    struct Case {
        SelectChar ch;
        // The chapter mask that decides here, bit n for chapter n. The first mask stays 0x3F, so
        // the account as a whole is not restricted even when this one is 0.
        uint32_t pvm;
        uint32_t text; // 0: not restricted
        // Whether the text takes the chapter's name as a parameter; text 459 does, 85984 and 1260
        // stand alone.
        bool nested;
    };
    // Mask 0x1 holds only bit 0, so chapters 1 and 5 are missing. Mask 0x2 lacks bit 0 for chapter
    // 0, mask 0x3F ends at bit 5 and lacks chapter 6, and 0x4 is exactly chapter 2, which passes.
    const Case cases[] = {
        {{u"One", 1}, 0x1, 459, true},
        {{u"Five", 5}, 0x1, 459, true},
        {{u"Zero", 0}, 0x2, 85984, false},
        {{u"Six", 6}, 0x3F, 1260, false},
        {{u"Ok", 2}, 0x4, 0, false},
        {{u"None", 2, 0, 11}, 0, 0, false}, // no profession: never restricted
        {{u"Bad", 2, 0, 1, 2}, 0, 0, false}, // undecodable: never restricted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SelectName(c.ch.name));
        KcApiLogout();
        SetAccess(0x100, 0);
        MissionCliTestSetChapterMasks(0x3F, c.pvm);
        StoreChar(c.ch);
        OpenSelect();
        // The restriction belongs to the selected character, so one has to be chosen before its
        // text can appear.
        Choose(c.ch.name);
        const FrameId text = Child(UI_CH_SELECT_CHILD_CHAR_RESTRICT);
        // Checked for all cases, also those without a text, so a wrongly set flag is noticed there
        // too.
        EXPECT_EQ((State().flags & 2) != 0, c.text != 0);
        if (c.text) {
            ASSERT_TRUE(text);
            const std::u16string coded = Coded(text);
            if (c.nested) {
                // Holds the encoded chapter name while the outer text is built around it.
                TextWordArray nested;
                const TextParam params[] = {
                    TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST,
                                  TextEncodeIdTo(&nested, ConstChapterGetName(c.ch.chapter))),
                    TEXT_PARAM_END};
                EXPECT_EQ(coded, std::u16string(TextEncodeIdParams(c.text, params)));
            } else {
                EXPECT_EQ(coded, Id(c.text));
            }
        }
        // The restriction never disables Play.
        EXPECT_TRUE(FrameIsEnabled(Child(UI_CH_SELECT_CHILD_PLAY)));
        FrameDestroy(m_select);
    }
}

// ---- Play ----

TEST_F(UiChSelectTest, PlayGoesStraightOnForTheCurrentCharacterAndElseSelectsFirst) {
    StoreChar({u"Aldra"});
    StoreChar({u"Borin"});
    const uint8_t id[16] = {};
    // Only the name matters for this test's choice between playing at once and asking the server
    // first.
    KcApiAccountSetCurrent(u"Aldra", id);
    OpenSelect();
    // The current character: no select request, the play record at once, with the
    // status override's value.
    CtlDropListSelect(Child(UI_CH_SELECT_CHILD_STATUS), 1);
    Click(Child(UI_CH_SELECT_CHILD_PLAY));
    EXPECT_TRUE(S().api.empty());
    ASSERT_EQ(S().plays.size(), 1u);
    const UiChSelectPlay& play = S().plays[0];
    EXPECT_EQ(SelectName(play.characterName), "Aldra");
    // Comes from the record's id, whose first byte StoreChar set to the name's first letter.
    EXPECT_EQ(play.characterKey[0], uint8_t('A'));
    // Entry 1 of the status list has the value 3.
    EXPECT_EQ(play.statusOverride, 3u);
    // Fetches the stored record, so the blob handed over can be compared byte for byte, and not
    // only by its length.
    NetCharacterSummary aldra;
    KcApiGetCharacterSummary(u"Aldra", &aldra);
    EXPECT_EQ(play.dataBytes, aldra.summaryBytes);
    EXPECT_EQ(std::memcmp(play.data, aldra.summary, aldra.summaryBytes), 0);

    // A count past the blob's buffer copies the buffer only.
    KcApiAccountFindOrAddSummary(u"Aldra")->summaryBytes = NET_CHARACTER_SUMMARY_MAX + 1;
    Click(Child(UI_CH_SELECT_CHILD_PLAY));
    ASSERT_EQ(S().plays.size(), 2u);
    // The count sent on is cut to the buffer's size as well, so the receiver does not read past
    // the data it was given.
    EXPECT_EQ(S().plays[1].dataBytes, uint32_t(NET_CHARACTER_SUMMARY_MAX));

    // Another character: disabled, the wait dialog, UI message 0x10000050, the request.
    S() = SelectHeard();
    Listen(UI_MSG_LOGIN_STATE);
    Choose(u"Borin");
    Click(Child(UI_CH_SELECT_CHILD_PLAY));
    // One request and no play record: playing waits for the server's answer.
    EXPECT_EQ(S().api, (std::vector<std::string>{"select Borin"}));
    EXPECT_TRUE(S().plays.empty());
    // The whole screen is disabled, which keeps a second click or another choice from starting
    // while the request is out.
    EXPECT_FALSE(FrameIsEnabled(m_select));
    EXPECT_TRUE(Child(UI_CH_SELECT_CHILD_WAIT_SELECT));
    EXPECT_EQ(Heard().size(), 1u);
    // Its wait dialog's cancel cancels request type 17.
    Notify(Child(UI_CH_SELECT_CHILD_WAIT_SELECT), 7);
    EXPECT_EQ(S().api.back(), "cancel 17");
    // Cancelled by the player: nothing; an error: shown; success: played.
    NetCharacterSelectRecord reply = {};
    // Error 1 means the player cancelled, so the screen comes back without an error box; error 7
    // below does get one.
    reply.error = 1;
    Event(NET_EVENT_CHARACTER_SELECT, reply);
    EXPECT_TRUE(FrameIsEnabled(m_select));
    EXPECT_FALSE(Child(UI_CH_SELECT_CHILD_WAIT_SELECT));
    EXPECT_FALSE(Child(UI_CH_SELECT_CHILD_ERROR));
    // Cancelling leaves Borin selected, so a plain click starts the request again.
    Click(Child(UI_CH_SELECT_CHILD_PLAY));
    reply.error = 7;
    Event(NET_EVENT_CHARACTER_SELECT, reply);
    EXPECT_TRUE(Child(UI_CH_SELECT_CHILD_ERROR));
    EXPECT_TRUE(S().plays.empty());
    Click(Child(UI_CH_SELECT_CHILD_PLAY));
    // The same selection as before succeeds now, which shows that the earlier failures left no
    // state that blocks it.
    reply.error = 0;
    Event(NET_EVENT_CHARACTER_SELECT, reply);
    ASSERT_EQ(S().plays.size(), 1u);
    EXPECT_EQ(SelectName(S().plays[0].characterName), "Borin");
    // A reply nobody waits for does nothing.
    Event(NET_EVENT_CHARACTER_SELECT, reply);
    // The success was used up by the first reply. Without that check a repeated reply would start
    // the game twice.
    EXPECT_EQ(S().plays.size(), 1u);
}

TEST_F(UiChSelectTest, APlayStateOtherThanZeroRenamesOrShowsItsErrorAndSendsNothing) {
    // The last value is the play state, in this row the one that demands a new name before
    // playing.
    StoreChar({u"Aldra", 1, 0, 1, 6, UI_CH_SELECT_PLAY_STATE_RENAME});
    StoreChar({u"Borin", 1, 0, 1, 6, 42});
    OpenSelect();
    Choose(u"Aldra");
    Click(Child(UI_CH_SELECT_CHILD_PLAY));
    ASSERT_TRUE(Child(UI_CH_SELECT_CHILD_RENAME_DLG));
    EXPECT_FALSE(FrameIsEnabled(m_select)) << "while the dialog is up";
    // Closing the dialog is enough to enable the screen again, since no request was sent that it
    // would have to wait for.
    FrameDestroy(Child(UI_CH_SELECT_CHILD_RENAME_DLG));
    EXPECT_TRUE(FrameIsEnabled(m_select));
    Choose(u"Borin");
    // 42 is not the rename state, so it is shown as an error.
    Click(Child(UI_CH_SELECT_CHILD_PLAY));
    EXPECT_TRUE(Child(UI_CH_SELECT_CHILD_ERROR));
    // Holds for both clicks: the play state is looked at before any request is made.
    EXPECT_TRUE(S().api.empty());
    EXPECT_TRUE(S().plays.empty());
}

TEST_F(UiChSelectTest, ClassMessage72SelectsWithoutNotificationAndPlays) {
    StoreChar({u"Aldra"});
    StoreChar({u"Borin"});
    const uint8_t id[16] = {};
    // Borin is the account's current character, so the play below needs no select request and its
    // notification comes at once.
    KcApiAccountSetCurrent(u"Borin", id);
    OpenSelect();
    // Opening the screen announced cards and a selection; without them the exact list below shows
    // what this message alone causes.
    S().notes.clear();
    FrameSendMessage(m_select, UI_CH_SELECT_MSG_PLAY_NAME, u"Borin", nullptr);
    // Only the play notification. A selection would have added 15 in front of it.
    EXPECT_EQ(NoteIds(), (std::vector<uint32_t>{14}));
    // 73 with null selects none: the no-character buttons.
    Choose(nullptr);
    EXPECT_TRUE(FrameIsShown(Child(UI_CH_SELECT_CHILD_PLAY_NO_CHAR)));
    // Shown but disabled: there is nobody to play or delete.
    EXPECT_FALSE(FrameIsEnabled(Child(UI_CH_SELECT_CHILD_PLAY_NO_CHAR)));
    EXPECT_FALSE(FrameIsEnabled(Child(UI_CH_SELECT_CHILD_DELETE)));
}

// ---- Delete ----

TEST_F(UiChSelectTest, DeletingTheLastCharacterAsksForANewOneInSlotZero) {
    StoreChar({u"Aldra"});
    OpenSelect();
    Choose(u"Aldra");
    Click(Child(UI_CH_SELECT_CHILD_DELETE));
    const FrameId dialog = Child(UI_CH_SELECT_CHILD_DELETE_DLG);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(FrameIsEnabled(m_select)) << "disabled while the dialog is up";
    // Stands for the player confirming in the dialog, with the typed name as data.
    Notify(dialog, UI_CH_DLG_NOTIFY_DONE, u"Aldra");
    EXPECT_EQ(S().api, (std::vector<std::string>{"delete Aldra"}));
    EXPECT_TRUE(Child(UI_CH_SELECT_CHILD_WAIT_DELETE));
    FrameDestroy(dialog);
    // Two things keep the screen disabled, the dialog and the running request, and only the first
    // has ended.
    EXPECT_FALSE(FrameIsEnabled(m_select)) << "still waiting for the server";
    // A reply for another name is logged and ignored.
    NetCharacterDeleteRecord reply = {};
    // Ten bytes are the five letters; the zeroed record supplies the terminator.
    std::memcpy(reply.name, u"Borin", 10);
    Logged();
    Event(NET_EVENT_CHARACTER_DELETE, reply);
    const std::string log = Logged();
    EXPECT_NE(log.find("delete reply for 'Borin', asked for 'Aldra'; ignored"), std::string::npos)
        << log;
    EXPECT_TRUE(Child(UI_CH_SELECT_CHILD_WAIT_DELETE));
    // The server deleted it: the client API lists it as deleted.
    KcApiAccountFindOrAddSummary(u"Aldra")->deletion = NET_CHARACTER_DELETION_WORD;
    // Copies the terminator along, since the record still holds the other name.
    std::memcpy(reply.name, u"Aldra\0", 12);
    S().notes.clear();
    // Now the name is the one asked for, so the wait ends, the parent is told and the list is
    // built again.
    Event(NET_EVENT_CHARACTER_DELETE, reply);
    EXPECT_TRUE(FrameIsEnabled(m_select));
    EXPECT_EQ(Note(UI_CH_SELECT_NOTIFY_DELETED), "Aldra");
    // The only character is gone, so the screen asks for a new one as it does for an account that
    // has none.
    EXPECT_EQ(Note(UI_CH_SELECT_NOTIFY_CREATE), "0");
    EXPECT_EQ(State().charCount, 0u);
    EXPECT_EQ(SlotOrder(), u"") << "no characters, no order";
}

TEST_F(UiChSelectTest, DeletingKeepsTheOtherCharactersInTheirSlots) {
    StoreChar({u"Aldra"});
    StoreChar({u"Borin"});
    StoreChar({u"Cyd"});
    SetAccess(0x100, 0, {{UI_CH_SELECT_UNLOCK_SLOTS, 1}});
    // Aldra in slot 3, Borin in 2 and Cyd in 1, the reverse of the name order, so that sliding
    // characters together would show.
    PrefSetString(PREF_STRING_SLOT_ORDER, u"\x03\x02\x01");
    OpenSelect();
    EXPECT_EQ(S().cards, (std::vector<std::string>{"Cyd", "Borin", "Aldra"}));
    Choose(u"Borin");
    Click(Child(UI_CH_SELECT_CHILD_DELETE));
    Notify(Child(UI_CH_SELECT_CHILD_DELETE_DLG), UI_CH_DLG_NOTIFY_DONE, u"Borin");
    KcApiAccountFindOrAddSummary(u"Borin")->deletion = NET_CHARACTER_DELETION_WORD;
    NetCharacterDeleteRecord reply = {};
    std::memcpy(reply.name, u"Borin", 10);
    S().cards.clear();
    // The list is rebuilt from the records, which is why Borin's deletion mark was set before the
    // reply.
    Event(NET_EVENT_CHARACTER_DELETE, reply);
    // Aldra keeps slot 2 and Cyd slot 0: slot 1 is empty now.
    EXPECT_EQ(S().cards, (std::vector<std::string>{"Cyd", "-", "Aldra"}));
    // Borin's unit is taken out and the other two keep their values: Aldra 3, Cyd 1. Renumbering
    // to \x02\x01 would move Aldra into the gap.
    EXPECT_EQ(SlotOrder(), u"\x03\x01");
    // The deleted character was the selected one, so nothing is selected now.
    EXPECT_EQ(State().selected[0], 0);
}

// ---- Rename ----

TEST_F(UiChSelectTest, ARenameFromItsDialogMovesTheSelectionAndTellsTheParent) {
    StoreChar({u"Aldra"});
    // One unlock and none used leaves one rename, which enables the button that the fixture's
    // account has switched off.
    SetAccess(0x100, 0, {{UI_CH_SELECT_UNLOCK_RENAMES, 1}});
    OpenSelect();
    Choose(u"Aldra");
    EXPECT_TRUE(FrameIsEnabled(Child(UI_CH_SELECT_CHILD_RENAME)));
    Click(Child(UI_CH_SELECT_CHILD_RENAME));
    const FrameId dialog = Child(UI_CH_SELECT_CHILD_PAID_RENAME_DLG);
    ASSERT_TRUE(dialog);
    // The server renamed it.
    std::memcpy(KcApiAccountFindOrAddSummary(u"Aldra")->name, u"Elsa\0", 10);
    // The old name lets the screen recognise its selection, and the new one says where to move it.
    UiChSelectRename rename = {};
    std::memcpy(rename.oldName, u"Aldra", 10);
    std::memcpy(rename.newName, u"Elsa", 8);
    // The record already has the new name by then. The screen only follows, so it must find Elsa
    // in the account.
    Notify(dialog, UI_CH_DLG_NOTIFY_DONE, &rename);
    EXPECT_EQ(Note(UI_CH_SELECT_NOTIFY_RENAMED), "Aldra>Elsa");
    EXPECT_EQ(SelectName(State().selected), "Elsa");
}

// ---- Dialogs ----

TEST_F(UiChSelectTest, TheTypedNameMatchesWithItsBlankRunsMadeOneButNotInAnotherCase) {
    // Blanks and tabs at the start are dropped, and a run inside counts as one blank: "  Aldra \t
    // Vey " matches "Aldra Vey". A missing blank, a missing letter or other case does not.
    const struct {
        const char16_t* typed;
        bool matches;
    } cases[] = {
        {u"Aldra Vey", true},   {u"Aldra  Vey", true}, {u"  Aldra \t Vey ", true},
        {u"aldra vey", false},  {u"ALDRA VEY", false}, {u"AldraVey", false},
        {u"Aldra Ve", false},   {u"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UiChDlgNameMatches(c.typed, u"Aldra Vey"), c.matches) << SelectName(c.typed);
    EXPECT_TRUE(UiChDlgNameMatches(u"McLeod", u"McLeod")) << "the name's own case is kept";
}

TEST_F(UiChSelectTest, TheDeleteDialogEnablesDeleteOnlyForTheExactName) {
    const char16_t* name = u"Aldra Vey";
    // The dialog gets the address of the name pointer, not the name itself. It hangs directly
    // under the owner, so its notifications are noted there without a screen in between.
    FrameId dialog =
        FrameCreate(m_owner, 48, UI_CH_SELECT_CHILD_DELETE_DLG, UiChDeleteFrameProc, &name, nullptr);
    ASSERT_TRUE(dialog);
    const FrameId remove = FrameGetChild(dialog, UI_CH_DELETE_CHILD_DELETE);
    EXPECT_FALSE(FrameIsEnabled(remove));
    EXPECT_EQ(Coded(FrameGetChild(dialog, UI_CH_DELETE_CHILD_TEXT)),
              std::u16string(TextEncodeIdParams(
                  UI_CH_DELETE_TEXT,
                  std::vector<TextParam>{TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, name),
                                         TEXT_PARAM_END}
                      .data())));
    // The entry capitalises words as they are typed; a doubled blank still matches.
    const FrameId edit = FrameGetChild(dialog, UI_CH_DELETE_CHILD_EDIT);
    // One letter short, so the doubled blank cannot be what keeps the button off.
    TypeInto(edit, u"Aldra  Ve");
    EXPECT_FALSE(FrameIsEnabled(remove));
    // Typed in lower case, yet it matches, because the box has capitalised both words by the time
    // the name is compared.
    TypeInto(edit, u"aldra  vey");
    EXPECT_TRUE(FrameIsEnabled(remove));
    // One letter too many switches the button off again, so the state follows every change and
    // does not stay on after the first match.
    TypeInto(edit, u"Aldra Veyy");
    EXPECT_FALSE(FrameIsEnabled(remove));
    TypeInto(edit, u"Aldra  Vey");
    EXPECT_TRUE(FrameIsEnabled(remove));
    Click(remove);
    EXPECT_NE(Note(UI_CH_DLG_NOTIFY_DONE), "none");
    // The dialog destroys itself after telling its parent; the frame id must not be used from here
    // on.
    EXPECT_FALSE(FrameIsValid(dialog));
}

// Accept depends on two things at once, a valid new name and a rename still to spend. The cases
// vary the second while the name stays the same.
TEST_F(UiChSelectTest, ThePaidRenameCountsItsUnlocksAndNeverEnablesAcceptWithoutOne) {
    KcApiAccountTestSetTerritory(0); // the name rules of territory 0
    StoreChar({u"Aldra"});
    struct Case {
        uint32_t unlocks, used;
        uint32_t image, text;
        uint32_t shown; // the count in text 87530
    };
    // More used than unlocked (-2) is none left: no accept either.
    const Case cases[] = {{2, 1, 1, 87734, 1}, {1, 1, 3, 87733, 0}, {1, 3, 3, 87733, 0}};
    for (const Case& c : cases) {
        // Reads as two digits, unlocks then used: 21, 11 and 13.
        SCOPED_TRACE(c.unlocks * 10 + c.used);
        KcApiLogout();
        KcApiAccountTestSetTerritory(0);
        StoreChar({u"Aldra"});
        SetAccess(0x100, 0, {{UI_CH_SELECT_UNLOCK_RENAMES, c.unlocks}});
        for (uint32_t i = 0; i < c.used; ++i)
            KcApiAddRenameCount();
        const char16_t* name = u"Aldra";
        FrameId dialog = FrameCreate(m_owner, 48, UI_CH_SELECT_CHILD_PAID_RENAME_DLG,
                                     UiChPaidRenameFrameProc, &name, nullptr);
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(UiChPaidRenameTestGetImageList());
        EXPECT_EQ(Coded(FrameGetChild(dialog, UI_CH_PAID_CHILD_REMAINING_TEXT)), Id(c.text));
        HandleRec* list = nullptr;
        uint32_t index = 0;
        CtlImageListGetImageList(FrameGetChild(dialog, UI_CH_PAID_CHILD_REMAINING_IMAGE), &list,
                                 &index);
        EXPECT_EQ(index, c.image);
        // Clamps before the cast; -2 turned into an unsigned number would be huge.
        EXPECT_EQ(UiChDlgRenamesLeft() > 0 ? uint32_t(UiChDlgRenamesLeft()) : 0u, c.shown);
        // The old name typed, a new valid name: accept only while renames remain.
        const FrameId confirm = FrameGetChild(dialog, UI_CH_PAID_CHILD_CONFIRM);
        // One letter short gives the text for no match, the full name the one for a match.
        TypeInto(confirm, u"Aldr");
        EXPECT_EQ(Coded(FrameGetChild(dialog, UI_CH_PAID_CHILD_MATCH_TEXT)), Id(87735));
        TypeInto(confirm, u"Aldra");
        EXPECT_EQ(Coded(FrameGetChild(dialog, UI_CH_PAID_CHILD_MATCH_TEXT)), Id(87736));
        const FrameId entry = FrameGetChild(dialog, UI_CH_PAID_CHILD_NAME);
        TypeName(entry, u"Brenna Vale");
        uint32_t valid = 0;
        FrameSendMessage(entry, UI_NAME_CREATOR_MSG_IS_VALID, nullptr, &valid);
        // With the old name confirmed and the new one valid, only the remaining renames can make
        // the difference between the cases.
        EXPECT_EQ(FrameIsEnabled(FrameGetChild(dialog, UI_CH_RENAME_CHILD_ACCEPT)),
                  valid && c.unlocks > c.used);
        // Checked on its own, because with an invalid name the comparison above would hold for
        // every case and prove nothing.
        EXPECT_TRUE(valid);
        FrameDestroy(dialog);
    }
}

TEST_F(UiChSelectTest, ARenameReplyForOtherNamesIsIgnoredAndAPaidOneCountsAsUsed) {
    KcApiAccountTestSetTerritory(0); // the name rules of territory 0
    StoreChar({u"Aldra"});
    // Two unlocks, so one rename is still left even after the successful one at the end.
    SetAccess(0x100, 0, {{UI_CH_SELECT_UNLOCK_RENAMES, 2}});
    const char16_t* name = u"Aldra";
    FrameId dialog = FrameCreate(m_owner, 48, UI_CH_SELECT_CHILD_PAID_RENAME_DLG,
                                 UiChPaidRenameFrameProc, &name, nullptr);
    const FrameId entry = FrameGetChild(dialog, UI_CH_PAID_CHILD_NAME);
    TypeName(entry, u"Brenna Vale");
    TypeInto(FrameGetChild(dialog, UI_CH_PAID_CHILD_CONFIRM), u"Aldra");
    // The confirmation box's yes sends the request.
    uint32_t valid = 0;
    FrameSendMessage(entry, UI_NAME_CREATOR_MSG_IS_VALID, nullptr, &valid);
    // The click further down does nothing useful unless the name is valid, the confirmation
    // matches and accept is enabled, so these are asserted first and a failure points to its
    // cause.
    ASSERT_TRUE(valid);
    ASSERT_EQ(Coded(FrameGetChild(dialog, UI_CH_PAID_CHILD_MATCH_TEXT)), Id(87736));
    ASSERT_TRUE(FrameIsEnabled(FrameGetChild(dialog, UI_CH_RENAME_CHILD_ACCEPT)));
    Click(FrameGetChild(dialog, UI_CH_RENAME_CHILD_ACCEPT));
    // Accept only opens a question; the request goes out with the answer.
    ASSERT_TRUE(FrameGetChild(dialog, UI_CH_PAID_CHILD_BOX));
    // Button 6 of the box is its yes.
    Notify(FrameGetChild(dialog, UI_CH_PAID_CHILD_BOX), DLG_MSG_NOTIFY_BTN6);
    // Reads the name back from the entry, which may have changed what was typed, so the request is
    // compared with what the dialog really holds. The extra unit leaves room for the terminator.
    char16_t typed[NET_CHARACTER_NAME_CHARS + 1] = {};
    // The capacity travels in the parameter pointer itself; the message takes a number there, not
    // an address.
    FrameSendMessage(entry, UI_NAME_CREATOR_MSG_GET_TEXT,
                     reinterpret_cast<const void*>(uintptr_t(NET_CHARACTER_NAME_CHARS)), typed);
    ASSERT_EQ(S().api, (std::vector<std::string>{"paid Aldra " + SelectName(typed)}));
    // Disabled while waiting, so the name that was sent cannot be edited before the reply.
    EXPECT_FALSE(FrameIsEnabled(dialog));
    EXPECT_TRUE(FrameGetChild(dialog, UI_CH_RENAME_CHILD_WAIT));
    // Names not asked for (one of them a full 20 characters with no end): ignored.
    NetCharacterRenameRecord reply = {};
    // Fills the field to its last unit, so reading the name must stop at the field's end and
    // cannot count on a terminator.
    for (char16_t& c : reply.oldCharacterName)
        c = u'X';
    std::memcpy(reply.newCharacterName, typed, sizeof(reply.newCharacterName));
    Logged();
    // The new name is the right one and only the old name is wrong, so both have to match for a
    // reply to be accepted.
    Event(NET_EVENT_CHARACTER_RENAME_PAID, reply);
    EXPECT_NE(Logged().find("ignored"), std::string::npos);
    EXPECT_TRUE(FrameIsValid(dialog));
    // The required rename's event is not this dialog's.
    std::memcpy(reply.oldCharacterName, u"Aldra\0\0", 14);
    // The names fit now, and only the kind of event differs. The wait must go on, since the paid
    // request is still unanswered.
    Event(NET_EVENT_CHARACTER_RENAME, reply);
    EXPECT_TRUE(FrameGetChild(dialog, UI_CH_RENAME_CHILD_WAIT));
    // An error: shown, the dialog open for another try.
    reply.error = 9;
    // The same reply under the right event does end the wait, here with an error.
    Event(NET_EVENT_CHARACTER_RENAME_PAID, reply);
    EXPECT_TRUE(FrameGetChild(dialog, UI_CH_RENAME_CHILD_ERROR));
    EXPECT_TRUE(FrameIsEnabled(dialog));
    // A failed rename costs nothing; the count goes up only on success.
    EXPECT_EQ(KcApiGetRenameCount(), 0u);
    // Success after another request: the parent hears {old, new}, one rename more used.
    Notify(FrameGetChild(dialog, UI_CH_PAID_CHILD_BOX), DLG_MSG_NOTIFY_BTN6);
    // The names in the reply are still the ones asked for; clearing the error turns it into the
    // success.
    reply.error = 0;
    Event(NET_EVENT_CHARACTER_RENAME_PAID, reply);
    EXPECT_EQ(KcApiGetRenameCount(), 1u);
    EXPECT_FALSE(FrameIsValid(dialog));
    ASSERT_FALSE(S().notes.empty());
}

// Sets the required rename apart from the paid one: no unlocks are counted and no old name is
// typed, and the name itself must change.
TEST_F(UiChSelectTest, TheRequiredRenameKeepsAcceptOffForTheSameName) {
    KcApiAccountTestSetTerritory(0); // the name rules of territory 0
    StoreChar({u"Aldra"});
    const char16_t* name = u"Aldra";
    FrameId dialog = FrameCreate(m_owner, 48, UI_CH_SELECT_CHILD_RENAME_DLG, UiChRenameFrameProc,
                                 &name, nullptr);
    const FrameId entry = FrameGetChild(dialog, UI_CH_RENAME_CHILD_NAME);
    const FrameId accept = FrameGetChild(dialog, UI_CH_RENAME_CHILD_ACCEPT);
    for (const char16_t* typed : {u"Aldra", u"Brenna Vale"}) {
        TypeName(entry, typed);
        uint32_t valid = 0;
        FrameSendMessage(entry, UI_NAME_CREATOR_MSG_IS_VALID, nullptr, &valid);
        char16_t got[NET_CHARACTER_NAME_CHARS + 1] = {};
        FrameSendMessage(entry, UI_NAME_CREATOR_MSG_GET_TEXT,
                         reinterpret_cast<const void*>(uintptr_t(NET_CHARACTER_NAME_CHARS)), got);
        // Compares what the entry holds and not what was typed, since the entry may adjust the
        // text.
        const bool same = SelectName(got) == "Aldra";
        // "Aldra" may be a valid name and still must not be accepted, while "Brenna Vale" depends
        // on validity alone.
        EXPECT_EQ(FrameIsEnabled(accept), valid && !same) << SelectName(typed);
    }
    Click(FrameGetChild(dialog, UI_CH_RENAME_CHILD_CANCEL));
    // Empty data, as opposed to "none", says that the notification did arrive and that the owner
    // keeps no data for it.
    EXPECT_EQ(Note(UI_CH_DLG_NOTIFY_CANCEL), "");
    EXPECT_FALSE(FrameIsValid(dialog));
}

// ---- Purchase offer ----

uint32_t s_purchaseUnlocks[135];
// The callback given to the offer rules gets only an unlock number, so the counts lie in a global
// table. Numbers past the table read as 0, the same as an unlock not held.
uint32_t PurchaseUnlock(uint32_t unlock) {
    return unlock < 135 ? s_purchaseUnlocks[unlock] : 0;
}

TEST_F(UiChSelectTest, TheOfferIsTheFirstRowThatApplies) {
    // Holds every bit of the second access set that the first rows look for, so that those rows
    // drop out and the later ones can be reached.
    const uint64_t kOwnedEx = 0x20000 | 0x3F80 | uint64_t(2) << 32;
    struct Case {
        const char* name;
        uint64_t access, accessEx;
        std::vector<std::pair<uint32_t, uint32_t>> unlocks;
        // The offer of the first row that applies; 100 is the result when none does.
        uint32_t offer;
    };
    // The exclusions have a minimum: 91 with a count of 2 keeps row 6 out and gives 61, while a
    // count of 1 still gives 87. A case for a late row therefore has to switch off every row
    // before it.
    const Case cases[] = {
        {"row 0: first set lacks bit 0, second lacks a bit of 0x3F80", 0, 0, {}, 31},
        {"row 0 needs D: all of 0x3F80 owned skips it", 0x2, 0x3F80, {}, 14},
        {"row 2", 0x5, 0, {}, 7},
        {"rows 3-5 by mask A, D lacking 0x20000", 0x7, 0, {}, 17},
        {"row 6: mask A", 0x7, 0x20000, {}, 87},
        {"row 6 excluded at (91, 2), row 9 next", 0x7, 0x20000, {{91, 2}}, 61},
        {"one below the minimum does not exclude", 0x7, 0x20000, {{91, 1}}, 87},
        // Every earlier row kept out (C and D owned, exclusions at their minimum).
        {"row 28: unlock 27", 0x6, kOwnedEx,
         {{91, 2}, {90, 2}, {93, 1}, {1, 5}, {28, 1}, {27, 1}}, 50},
        {"row 29 without unlock 27", 0x6, kOwnedEx, {{91, 2}, {90, 2}, {93, 1}, {1, 5}, {28, 1}},
         51},
        {"no row", 0x7, kOwnedEx,
         {{91, 2}, {90, 2}, {93, 1}, {1, 5}, {28, 1}, {15, 1}, {17, 1}, {18, 1}, {32, 1}}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts of the previous case would keep rows out of this one.
        std::memset(s_purchaseUnlocks, 0, sizeof(s_purchaseUnlocks));
        for (const auto& u : c.unlocks)
            s_purchaseUnlocks[u.first] = u.second;
        // Everything the choice depends on is passed in, so the rules are tested without a screen
        // or an account.
        const UiChPurchaseAccount account = {c.access, c.accessEx, PurchaseUnlock};
        EXPECT_EQ(UiChPurchaseChooseOffer(account), c.offer);
    }
}

TEST_F(UiChSelectTest, TheOffersTextsArtAndSizeFollowItsFlags) {
    // 100 is the fallback offer: it has a title but no description, which is text 0.
    EXPECT_EQ(UiChPurchaseGetOfferTexts(100).title, 33141u);
    EXPECT_EQ(UiChPurchaseGetOfferTexts(100).description, 0u);
    EXPECT_EQ(UiChPurchaseGetOfferTexts(87).title, 82397u);
    EXPECT_TRUE(UiChPurchaseGetOfferTexts(87).swapStyles);
    // Bit 2 decides first: the large art's right-hand part.
    const UiChPurchaseFlagTexts big = UiChPurchaseGetFlagTexts(4 | 0x20, 0);
    // Bit 0x20 is set too but does not change the result, the same title the panel shows for flag
    // 4 alone.
    EXPECT_EQ(big.title, 78771u);
    EXPECT_EQ(big.description, 78769u);
    const UiChPurchasePicture picture = UiChPurchaseGetPicture(4, 0, 100);
    EXPECT_EQ(picture.art, 347724u);
    // The part cut from the art and the panel's size agree, 263 by 392, so the picture is drawn
    // without scaling.
    EXPECT_EQ(picture.source.x1 - picture.source.x0, 263.0f);
    EXPECT_EQ(picture.source.y1 - picture.source.y0, 392.0f);
    EXPECT_EQ(UiChPurchaseGetSize(4, 0, 100).x, 263.0f);
    EXPECT_EQ(UiChPurchaseGetSize(4, 0, 100).y, 392.0f);
    // 0x100 with the second set lacking 0x20000 comes before 0x80; with it, after.
    EXPECT_EQ(UiChPurchaseGetFlagTexts(0x100 | 0x80, 0).title, 92305u);
    // The same flags with another second access set: now 0x80 supplies the texts, so the order of
    // the checks depends on the account.
    EXPECT_EQ(UiChPurchaseGetFlagTexts(0x100 | 0x80, 0x20000).title, 92301u);
    EXPECT_EQ(UiChPurchaseGetFlagTexts(0x100 | 0x80, 0x20000).description, 1u);
    EXPECT_EQ(UiChPurchaseGetFlagTexts(0x1000, 0).title, 1u);
    EXPECT_EQ(UiChPurchaseGetFlagTexts(0x8000, 0).title, 94707u);
    // 0x400 alone leaves the offer's own texts in place.
    EXPECT_FALSE(UiChPurchaseGetFlagTexts(0x400, 0).changed);
    // No offer: the default art with margin 20, 216 wide.
    const UiChPurchasePicture none = UiChPurchaseGetPicture(0, 0, 100);
    EXPECT_EQ(none.art, 344384u);
    EXPECT_EQ(none.source.x0, 20.0f);
    EXPECT_EQ(UiChPurchaseGetSize(0, 0, 100).x, 216.0f);
    // 0x800 makes the offer 87 (margin 6, 244 wide); a known offer otherwise 160.
    EXPECT_EQ(UiChPurchaseGetPicture(0x800, 0, 31).art, 369091u);
    // The chosen offer passed in is 31, yet the size is that of 87, so the flag wins over the
    // choice. Without the flag, offer 31 is 160 wide.
    EXPECT_EQ(UiChPurchaseGetSize(0x800, 0, 31).x, 244.0f);
    EXPECT_EQ(UiChPurchaseGetSize(0, 0, 31).x, 160.0f);
    EXPECT_EQ(UiChPurchaseGetPicture(0, 0, 31).source.x0, 48.0f);
    EXPECT_EQ(UiChPurchaseGetPicture(0x4000, 0, 31).art, 369579u);
}

// ---- Account content ----

struct ContentRows {
    std::vector<uint32_t> texts;
};
// Collects one text id per row. It takes the text for rows not owned whatever the account has,
// because the id serves only to name the row. Returning true lets the enumeration go on to the
// next row.
bool ContentCollect(const ActContentRecord& r, void* user) {
    static_cast<ContentRows*>(user)->texts.push_back(r.textNotOwned);
    return true;
}

// Groups 0 and 3 and the unlock names as a test installs them; the build's own again
// when it goes.
struct ContentTables {
    // The vectors are moved into members before their addresses are handed out. The object has to
    // stay alive and in place as long as the content code may read the tables, so a test keeps it
    // as a local until its end.
    ContentTables(std::vector<ActContentRecord> group0, std::vector<ActContentRecord> group3,
                  std::vector<std::pair<uint32_t, ConstUnlockRecord>> unlocks)
        : m_group0(std::move(group0)), m_group3(std::move(group3)) {
        ActEdContentTestSetGroup(0, m_group0.data(), uint32_t(m_group0.size()));
        ActEdContentTestSetGroup(3, m_group3.data(), uint32_t(m_group3.size()));
        // Records are numbered from 1, so record 1 goes to element 0. Records not given stay zero:
        // no name and nothing to show.
        for (const auto& [index, record] : unlocks)
            m_unlocks[index - 1] = record;
        ConstUnlockTestSetTable(m_unlocks);
    }
    // Null brings back the build's own tables, also when a failed assertion leaves the test early.
    ~ContentTables() {
        ActEdContentTestSetGroup(0, nullptr, 0);
        ActEdContentTestSetGroup(3, nullptr, 0);
        ConstUnlockTestSetTable(nullptr);
    }
    std::vector<ActContentRecord> m_group0, m_group3;
    // Numbers 1 to 134 are valid; the test below finds nothing at 0 and at 135.
    ConstUnlockRecord m_unlocks[CONST_UNLOCK_RECORDS] = {};
};

// A row of groups 0 and 3: shown for the territory mask, owned by bit 0x10 of the
// second set; text t when not owned, t + 1 when owned.
ActContentRecord ContentRow(uint32_t text, uint32_t territoryMask = 0) {
    return {territoryMask, 0, {0, 0}, {0, 0}, {0x10, 0}, 0, text, text + 1, 0};
}

TEST_F(UiChSelectTest, TheMajorListShowsTheRowsTheAccessBitsGrant) {
    ContentRows rows;
    // Bits 0x1 and 0x4 each grant one row, and the texts come in the table's order.
    EXPECT_TRUE(ActEdContentEnum(1, 0, 0x1 | 0x4, 0, 0, ContentCollect, &rows));
    EXPECT_EQ(rows.texts, (std::vector<uint32_t>{91, 51763}));
    rows.texts.clear();
    // With no row to show the result is false, which a caller can use to put up the empty text.
    EXPECT_FALSE(ActEdContentEnum(1, 0, 0, 0, 0, ContentCollect, &rows));
    rows.texts.clear();
    ActEdContentEnum(1, 0, ACT_CONTENT_TIMED_BIT, 0x20000, 0, ContentCollect, &rows);
    EXPECT_EQ(rows.texts, (std::vector<uint32_t>{57877, 86}));

    // The panel: rows 0 and 2, no text 125; the store link; the build's groups 0 and 3
    // and unlock names hold nothing, so the minor list shows text 124.
    SetAccess(0x1 | 0x4, 0, {{5, 2}});
    // Created after the access flags are set, since the lists are filled from them at creation.
    FrameId panel = FrameCreate(m_owner, 0, 2, ActEdContentFrameProc, nullptr, nullptr);
    const std::vector<std::u16string> items = ContentItems(panel, ACT_CONTENT_CHILD_LIST_MAJOR);
    ASSERT_EQ(items.size(), 2u);
    for (const std::u16string& item : items)
        EXPECT_EQ(item.find(Id(125)), std::u16string::npos);
    EXPECT_EQ(ContentItems(panel, ACT_CONTENT_CHILD_LIST_MINOR),
              (std::vector<std::u16string>{Id(124)}));
    EXPECT_TRUE(FrameGetChild(panel, ACT_CONTENT_CHILD_TEXT_STORE));
    EXPECT_FALSE(FrameGetChild(panel, ACT_CONTENT_CHILD_BILLING));
    // Only an account with the timed bit asks the server for its content.
    EXPECT_TRUE(S().api.empty()) << "not timed";
    // The lists are the game's view over a frame-list page in the bordered frame; the
    // items static texts inset by 3; the panel draws the account panels' border.
    for (int32_t code : {ACT_CONTENT_CHILD_LIST_MAJOR, ACT_CONTENT_CHILD_LIST_MINOR}) {
        const FrameId list = FrameGetChild(panel, code);
        EXPECT_TRUE(FrameHasClass(list, UiCtlViewProc)) << code;
        EXPECT_TRUE(FrameHasClass(list, UiCtlPanelProc)) << code;
        // The whole style mask must be present, so the comparison is with the mask and not with 0.
        EXPECT_EQ(FrameGetStyle(list) & ACT_CONTENT_LIST_STYLE, ACT_CONTENT_LIST_STYLE) << code;
        EXPECT_TRUE(FrameHasClass(ActEdContentGetListPage(panel, code), CtlFrameListProc)) << code;
    }
    // The items hang under the list's page and not under the list, so the page has to be fetched
    // first.
    const FrameId item =
        CtlFrameListGetItemFrameId(ActEdContentGetListPage(panel, ACT_CONTENT_CHILD_LIST_MAJOR), 0);
    EXPECT_TRUE(FrameHasClass(item, CtlTextProc));
    const FrameInsets insets = FrameGetInsets(item);
    EXPECT_EQ(insets.left, 3.0f);
    EXPECT_EQ(insets.bottom, 3.0f);
    EXPECT_EQ(insets.right, 3.0f);
    EXPECT_EQ(insets.top, 3.0f);
    EXPECT_TRUE(FrameHasClass(panel, ActFrBorderProc));
    FrameDestroy(panel);
}

// The minor list: group 0's rows, then group 3's, then every unlock the account holds
// that has a name (counted ones as text 120 with the count and the name). A group-3 row
// the account does not own, with nothing in the major list, adds text 125 there.
TEST_F(UiChSelectTest, TheMinorListTakesGroupsZeroAndThreeThenTheUnlockNames) {
    // Each unlock entry is a record number, then {unlock type, name text, counted}. Record 134 is
    // the last valid one, so the walk over the unlocks has to reach the table's end. The row with
    // mask 0x2 is for territory 1 only.
    ContentTables tables({ContentRow(700), ContentRow(702, 0x2)}, {ContentRow(710)},
                         {{1, {5, 800, 0}},
                          {2, {7, 0, 0}},     // held but without a name
                          {3, {9, 802, 0}},   // named but not held
                          {134, {6, 801, 1}}});
    // The table's edges: both ends are found, and the numbers just outside are refused.
    ASSERT_TRUE(ConstUnlockGetRecord(1));
    ASSERT_TRUE(ConstUnlockGetRecord(134));
    EXPECT_FALSE(ConstUnlockGetRecord(0));
    EXPECT_FALSE(ConstUnlockGetRecord(135));
    // Territory 4: the row for territory 1 stays out; bit 0x10 owns nothing yet.
    SetAccess(0x100, 0, {{5, 1}, {6, 3}, {7, 2}});
    FrameId panel = FrameCreate(m_owner, 0, 2, ActEdContentFrameProc, nullptr, nullptr);
    std::vector<std::u16string> minor = ContentItems(panel, ACT_CONTENT_CHILD_LIST_MINOR);
    // Rows 700 and 710, then unlocks 5 and 6. Row 702 is for another territory, type 7 has no name
    // and type 9 is not held.
    ASSERT_EQ(minor.size(), 4u);
    // Compares only the first coded unit of a row; where the build can decode texts, the check
    // below reads the whole line.
    EXPECT_EQ(minor[0].substr(0, 1), Id(700).substr(0, 1));
    EXPECT_EQ(minor[1].substr(0, 1), Id(710).substr(0, 1));
    EXPECT_EQ(minor[2], Id(800));
    // Text 120 with the count, then the name.
    TextWordArray name;
    // Type 6 is held three times and its record is marked as counted, so the name 801 is wrapped
    // in text 120 with the number 3.
    const TextParam counted[] = {
        TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, 3),
        TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, TextEncodeIdTo(&name, 801)), TEXT_PARAM_END};
    EXPECT_EQ(minor[3], std::u16string(TextEncodeIdParams(120, counted)));
    if (UI_KIT_DECODES) {
        EXPECT_EQ(Decoded(minor[0]), u"#700()");
    }
    // Row 710 is not owned and the major list has nothing else, so text 125 stands there alone.
    EXPECT_EQ(ContentItems(panel, ACT_CONTENT_CHILD_LIST_MAJOR),
              (std::vector<std::u16string>{Id(125)}));
    FrameDestroy(panel);

    // Owned rows show their owned text and add no 125: the major list is empty, so it
    // shows the empty-content text.
    SetAccess(0x100, 0x10, {{5, 1}});
    // A new panel, as the old one was filled from the access flags before the change.
    panel = FrameCreate(m_owner, 0, 2, ActEdContentFrameProc, nullptr, nullptr);
    minor = ContentItems(panel, ACT_CONTENT_CHILD_LIST_MINOR);
    // Only type 5 is held now, so the unlock part shrinks to one line behind the two rows.
    ASSERT_EQ(minor.size(), 3u);
    // Bit 0x10 of the second set makes the rows owned, and ContentRow gave them 700 + 1 and 710 +
    // 1 as owned texts.
    EXPECT_EQ(minor[0].substr(0, 1), Id(701).substr(0, 1));
    if (UI_KIT_DECODES) {
        EXPECT_EQ(Decoded(minor[1]), u"#711()");
    }
    EXPECT_EQ(ContentItems(panel, ACT_CONTENT_CHILD_LIST_MAJOR),
              (std::vector<std::u16string>{Id(123)}));
    FrameDestroy(panel);

    // A chapter row in the major list: no 125 though group 3 has a row not owned.
    SetAccess(0x1, 0);
    panel = FrameCreate(m_owner, 0, 2, ActEdContentFrameProc, nullptr, nullptr);
    const std::vector<std::u16string> major = ContentItems(panel, ACT_CONTENT_CHILD_LIST_MAJOR);
    // Exactly one item shows that the chapter row alone decides: neither text 125 nor the empty
    // text is added to it.
    ASSERT_EQ(major.size(), 1u);
    EXPECT_EQ(major[0].substr(0, 1), Id(91).substr(0, 1));
    FrameDestroy(panel);
}

TEST_F(UiChSelectTest, ATimedAccountSkipsRowFourAndFillsFromTheServer) {
    SetAccess(ACT_CONTENT_TIMED_BIT, 0);
    FrameId panel = FrameCreate(m_owner, 0, 2, ActEdContentFrameProc, nullptr, nullptr);
    // The list stays empty on purpose: the server has not answered, and an empty text now would be
    // wrong a moment later.
    EXPECT_TRUE(ContentItems(panel, ACT_CONTENT_CHILD_LIST_MAJOR).empty())
        << "row 4 skipped, no empty text yet";
    EXPECT_EQ(S().api, (std::vector<std::string>{"timed"}));
    // Two entries of two numbers each, together with the word 90 for the first line.
    KcAccountContentRecord reply = {};
    reply.word = 90;
    reply.count = 2;
    reply.entries[0][0] = 5;
    reply.entries[0][1] = 1;
    reply.entries[1][0] = 2;
    reply.entries[1][1] = 3;
    Event(NET_EVENT_ACCOUNT_CONTENT, reply);
    const std::vector<std::u16string> items = ContentItems(panel, ACT_CONTENT_CHILD_LIST_MAJOR);
    // The first line plus one per entry: 1 + 2 = 3.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].substr(0, 1), Id(87).substr(0, 1));
    FrameDestroy(panel);
}

TEST_F(UiChSelectTest, TimedAccessEntriesAreCutAtEightAndShortRecordsRefused) {
    KcAccountContentRecord reply = {};
    // One text buffer for the first line and one for each entry the record can hold; the items are
    // built in these, so they have to live as long as the items are read.
    TArray<char16_t> storage[1 + KC_ACCOUNT_CONTENT_MAX];
    ActContentTimedItems items = {};
    // None, exactly full, one too many and the largest possible count. The last would run far past
    // the record if it were used unchecked.
    for (uint32_t count : {0u, 8u, 9u, 0xFFFFFFFFu}) {
        reply.count = count;
        Logged();
        ASSERT_TRUE(ActEdContentTimedItems(&reply, sizeof(reply), storage, &items));
        // A count up to 8 is taken as it is and a larger one becomes 8, with a log line only when
        // something was cut.
        EXPECT_EQ(items.count, count < 8 ? count : 8u) << count;
        EXPECT_EQ(Logged().find("showing 8") != std::string::npos, count > 8) << count;
    }
    // One byte short of the full record is already refused, before its fields are used.
    EXPECT_FALSE(ActEdContentTimedItems(&reply, sizeof(reply) - 1, storage, &items));
    // The size is right this time, so the refusal comes from the error field alone.
    reply.error = 3;
    EXPECT_FALSE(ActEdContentTimedItems(&reply, sizeof(reply), storage, &items));
}

TEST_F(UiChSelectTest, TheEmptyContentTextFollowsKindAndUnlocks) {
    // The fixture's account has access but no unlocks, which gives the general text.
    EXPECT_EQ(ActEdContentGetEmptyText(), 123u);
    SetAccess(0x100, 0, {{70, 1}});
    EXPECT_EQ(ActEdContentGetEmptyText(), 91381u);
    // With both unlocks held 68 decides, although 70 alone gives another text, so the order of the
    // checks matters.
    SetAccess(0x100, 0, {{68, 1}, {70, 1}});
    EXPECT_EQ(ActEdContentGetEmptyText(), 82857u);
}

} // namespace
