// The Friends dialog on the UI test kit, over the real friend table: where entries show,
// what their rows say, the add boxes and their limits, the run-wide expanded groups, the
// row actions, the rename dialog and the body that follows the auth connection.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Engine/Agent/Agent.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Friend/FriendApi.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Net/Cli/KcConn.h"
#include "Kv/Ui/Controls/UiCtlHint.h"
#include "Kv/Ui/Game/Friend/GmFriends.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/UiReauth.h"

#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace {

bool& FriendsAuthUp() {
    static bool up = true;
    return up;
}
std::vector<std::string>& FriendsAuthCalls() {
    static std::vector<std::string> calls;
    return calls;
}
std::string FriendsNarrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text)
        out.push_back(char(*text));
    return out;
}

std::vector<std::u16string>& FriendsWhispers() {
    static std::vector<std::u16string> names;
    return names;
}
int FriendsWhisperListener(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_WHISPER_TO)
        FriendsWhispers().push_back(param ? static_cast<const char16_t*>(param) : u"(null)");
    return FrameDefProc(hdr, param, result);
}

const FriendCliAuthCalls s_friendsAuth = {
    [](const char16_t* character, const char16_t* name, uint32_t code) {
        FriendsAuthCalls().push_back("add " + FriendsNarrow(character) + "/" + FriendsNarrow(name) +
                                     " " + std::to_string(code));
    },
    [](const uint8_t*, const char16_t* name, uint32_t code) {
        FriendsAuthCalls().push_back("change " + FriendsNarrow(name) + " " + std::to_string(code));
    },
    [](const uint8_t*, const char16_t* name) {
        FriendsAuthCalls().push_back("rename " + FriendsNarrow(name));
    },
    [](uint32_t status) { FriendsAuthCalls().push_back("status " + std::to_string(status)); },
    [](uint32_t, EventHandler, int32_t) {},
    [](uint32_t, EventHandler) {},
};

class GmFriendsTest : public UiKitTest {
protected:
    void SetUp() override {
        // The status header reads the own name from the character client.
        AgentContextRegister();
        PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
        UiKitTest::SetUp();
        FriendsAuthUp() = true;
        FriendsAuthCalls().clear();
        KcApiProtocol auth = {};
        auth.getStatus = [](uint32_t* connId) -> int32_t {
            *connId = 1;
            return FriendsAuthUp() ? 0 : 5;
        };
        KcApiSetProtocol(KC_PROTOCOL_AUTH, &auth);
        FriendCliTestSetAuthCalls(&s_friendsAuth);
        FriendTestReset();
        GmFriendsTestResetExpanded();
    }
    void TearDown() override {
        if (FrameIsValid(m_dialog))
            FrameDestroy(m_dialog);
        FriendTestReset();
        FriendCliTestSetAuthCalls(nullptr);
        KcApiSetProtocol(KC_PROTOCOL_AUTH, nullptr);
        UiKitTest::TearDown();
    }

    FriendEntry* Add(uint32_t category, uint32_t status, const char16_t* name,
                     const char16_t* character = nullptr) {
        return FriendGetTable().Add(category, status, nullptr, name, character ? character : name);
    }
    void OpenDialog() {
        m_dialog = Open(GmFriendsListFrameProc);
        Turn();
    }
    FrameId Group(uint32_t group) const {
        const FrameId view = At(m_dialog, {GM_FRIENDS_CHILD_WINDOW, GM_FRIENDS_WINDOW_VIEW});
        const FrameId page = view ? CtlViewGetPageFrame(view) : 0;
        return page ? CtlFrameListGetItemFrameId(page, GM_FRIENDS_ITEM_GROUP_FIRST + int32_t(group))
                    : 0;
    }
    FrameId GroupItem(uint32_t group, int32_t code) const {
        const FrameId list = At(Group(group), {GM_FRIENDS_GROUP_LIST});
        return list ? CtlFrameListGetItemFrameId(list, code) : 0;
    }
    bool GroupItemShown(uint32_t group, int32_t code) const {
        return CtlFrameListIsItemShown(At(Group(group), {GM_FRIENDS_GROUP_LIST}), code);
    }
    FrameId Row(uint32_t group, const FriendEntry* entry) const {
        const FrameId rows = GroupItem(group, GM_FRIENDS_GROUP_ROWS);
        return rows ? CtlFrameListGetItemFrameId(rows, int32_t(entry->friendId)) : 0;
    }
    std::vector<uint32_t> RowIds(uint32_t group) const {
        std::vector<uint32_t> ids;
        const FrameId rows = GroupItem(group, GM_FRIENDS_GROUP_ROWS);
        FrameId item = 0;
        CtlFrameListGetRelatedItem(rows, CTL_FRAMELIST_RELATION_FIRST, 0, &item, nullptr);
        while (item) {
            ids.push_back(uint32_t(FrameGetChildCode(item)));
            const int32_t code = FrameGetChildCode(item);
            item = 0;
            CtlFrameListGetRelatedItem(rows, CTL_FRAMELIST_RELATION_AFTER, code, &item, nullptr);
        }
        return ids;
    }
    static std::u16string Literal(const char16_t* name) {
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, name),
                                    TEXT_PARAM_END};
        TextWordArray words;
        return TextEncodeIdParamsTo(&words, 8, params);
    }
    static std::u16string BothNames(const char16_t* name, const char16_t* character) {
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, name),
                                    TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST + 1, character),
                                    TEXT_PARAM_END};
        TextWordArray words;
        return TextEncodeIdParamsTo(&words, 489, params);
    }
    static void Announce(uint32_t msg, const FriendEntry* entry) {
        if (msg == UI_MSG_FRIEND_CHANGED) {
            const FriendCliChangedMsg changed = {entry, 0, 0};
            FrameBroadcast(msg, &changed, nullptr);
        } else {
            const FriendCliEntryMsg added = {entry};
            FrameBroadcast(msg, &added, nullptr);
        }
        Turn();
    }
    // The box's Enter with a typed name.
    void Commit(uint32_t group, int32_t box, const char16_t* text) {
        const FrameId edit = GroupItem(group, box);
        ASSERT_TRUE(edit);
        CtlEditSetText(edit, text);
        Notify(edit, CTL_EDIT_NOTIFY_ENTER);
        Turn();
    }

    FrameId m_dialog = 0;
};

// Each entry in its group by category and status; statuses 2 and 3 carry their text, others
// none; groups without rows and without an add box hide.
TEST_F(GmFriendsTest, EntriesShowInTheirGroupsWithTheirStatus) {
    struct Case {
        uint32_t category, status;
        const char16_t* name;
        uint32_t group;
        uint32_t statusText; // 0: no status child
    };
    const Case cases[] = {
        {1, 1, u"Ann", 0, 0}, {1, 2, u"Bea", 0, 496}, {1, 3, u"Cid", 0, 495}, {1, 0, u"Dov", 1, 0},
        {1, 4, u"Eli", 1, 0}, {2, 0, u"Fay", 2, 0},   {3, 1, u"Gus", 3, 0},   {0, 1, u"Hal", 5, 0},
    };
    std::vector<FriendEntry*> entries;
    for (const Case& c : cases)
        entries.push_back(Add(c.category, c.status, c.name));
    OpenDialog();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(FriendsNarrow(c.name));
        for (uint32_t group = 0; group < FRIEND_GROUPS; ++group)
            EXPECT_EQ(Row(group, entries[i]) != 0, group == c.group) << group;
        if (c.group >= FRIEND_GROUPS)
            continue;
        const FrameId row = Row(c.group, entries[i]);
        const FrameId status = At(row, {GM_FRIENDS_ROW_STATUS});
        EXPECT_EQ(status != 0, c.statusText != 0);
        if (status) {
            EXPECT_EQ(Coded(status), Id(c.statusText));
        }
    }
    EXPECT_TRUE(FrameIsShown(Group(3)));
    EXPECT_FALSE(FrameIsShown(Group(4))); // empty, no box

    // An empty table: only the groups with an add box stay.
    FrameDestroy(m_dialog);
    FriendTestReset();
    OpenDialog();
    const bool shown[FRIEND_GROUPS] = {true, false, true, false, false};
    for (uint32_t group = 0; group < FRIEND_GROUPS; ++group)
        EXPECT_EQ(FrameIsShown(Group(group)), shown[group]) << group;
}

// A differing character name shows both names where the group shows them; offline friends
// and ignored entries only the friend name. Rows sort by name, A..Z folded.
TEST_F(GmFriendsTest, RowNamesAndOrder) {
    FriendEntry* online = Add(1, 1, u"Zed", u"Zed Two");
    FriendEntry* same = Add(1, 1, u"amy");
    FriendEntry* party = Add(3, 0, u"Max", u"Maxi");
    FriendEntry* offline = Add(1, 0, u"Ola", u"Olaf");
    FriendEntry* ignored = Add(2, 0, u"Ivo", u"Ivan");
    FriendEntry* middle = Add(1, 1, u"Bob");
    OpenDialog();
    EXPECT_EQ(Coded(At(Row(0, online), {GM_FRIENDS_ROW_NAME})), BothNames(u"Zed", u"Zed Two"));
    EXPECT_EQ(Coded(At(Row(0, same), {GM_FRIENDS_ROW_NAME})), Literal(u"amy"));
    EXPECT_EQ(Coded(At(Row(3, party), {GM_FRIENDS_ROW_NAME})), BothNames(u"Max", u"Maxi"));
    EXPECT_EQ(Coded(At(Row(1, offline), {GM_FRIENDS_ROW_NAME})), Literal(u"Ola"));
    EXPECT_EQ(Coded(At(Row(2, ignored), {GM_FRIENDS_ROW_NAME})), Literal(u"Ivo"));
    EXPECT_EQ(RowIds(0),
              (std::vector<uint32_t>{same->friendId, middle->friendId, online->friendId}));
}

// The friends box closes at 100 friends and the ignore box at 20 ignored, each coming back
// when one goes.
TEST_F(GmFriendsTest, AddBoxesFollowTheLimits) {
    struct Case {
        uint32_t category, limit, group;
        int32_t box;
    };
    for (const Case& c : {Case{1, 100, 0, GM_FRIENDS_GROUP_FRIEND_BOX},
                          Case{2, 20, 2, GM_FRIENDS_GROUP_IGNORE_BOX}}) {
        SCOPED_TRACE(c.category);
        FriendTestReset();
        std::vector<FriendEntry*> entries;
        for (uint32_t i = 0; i + 1 < c.limit; ++i)
            entries.push_back(
                Add(c.category, 1,
                    (u"N" + std::u16string(1, char16_t(u'A' + i / 26)) + char16_t(u'a' + i % 26))
                        .c_str()));
        OpenDialog();
        EXPECT_TRUE(FrameIsEnabled(GroupItem(c.group, c.box)));
        EXPECT_TRUE(GroupItemShown(c.group, c.box));
        Announce(UI_MSG_FRIEND_ADDED, Add(c.category, 1, u"Last"));
        EXPECT_FALSE(FrameIsEnabled(GroupItem(c.group, c.box)));
        EXPECT_FALSE(GroupItemShown(c.group, c.box));
        FriendTestSet(u"Last", 3);
        Announce(UI_MSG_FRIEND_CHANGED, FriendFindByFriendName(u"Last"));
        EXPECT_TRUE(FrameIsEnabled(GroupItem(c.group, c.box)));
        EXPECT_TRUE(GroupItemShown(c.group, c.box));
        FrameDestroy(m_dialog);
    }
}

// A typed name is added to the box's list, or an entry of that name moves there; the box
// waits disabled for the friend client's answer, which clears it (a refusal keeps the text).
TEST_F(GmFriendsTest, AddByNameAddsOrMoves) {
    Add(2, 0, u"Ivo");
    OpenDialog();
    Commit(0, GM_FRIENDS_GROUP_FRIEND_BOX, u"  New   Pal ");
    const FrameId box = GroupItem(0, GM_FRIENDS_GROUP_FRIEND_BOX);
    EXPECT_FALSE(FrameIsEnabled(box));
    EXPECT_TRUE(GroupItemShown(0, GM_FRIENDS_GROUP_FRIEND_BOX)); // a commit does not hide it
    char16_t typed[32] = {}, text[32] = {};
    CtlEditGetText(box, 32, typed);
    EXPECT_NE(typed[0], 0);
    FrameBroadcast(UI_MSG_FRIEND_ERROR, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(box));
    CtlEditGetText(box, 32, text);
    EXPECT_EQ(std::u16string(text), std::u16string(typed));

    Commit(0, GM_FRIENDS_GROUP_FRIEND_BOX, u"Ivo");
    Commit(2, GM_FRIENDS_GROUP_IGNORE_BOX, u"Foe");
    EXPECT_EQ(FriendsAuthCalls(),
              (std::vector<std::string>{"add New Pal/New Pal 1", "change Ivo 1", "add Foe/Foe 2"}));
    Announce(UI_MSG_FRIEND_ADDED, Add(1, 1, u"Foe2"));
    CtlEditGetText(box, 32, text);
    EXPECT_EQ(std::u16string(text), u"");
    EXPECT_TRUE(FrameIsEnabled(box));
}

// Actions chosen on a row reach the friend client; whisper names the character, and a
// double click whispers only in groups that offer it.
TEST_F(GmFriendsTest, RowActions) {
    FriendEntry* pal = Add(1, 1, u"Pal", u"Pally");
    FriendEntry* foe = Add(2, 0, u"Foe");
    FriendEntry* away = Add(1, 0, u"Off", u"Offy");
    OpenDialog();
    FriendsWhispers().clear();
    const FrameId listener = FrameCreate(0, 0, 0, FriendsWhisperListener, nullptr, nullptr);
    FrameSubscribe(listener, UI_MSG_WHISPER_TO);
    auto choose = [&](uint32_t group, const FriendEntry* entry, uint32_t action) {
        Notify(At(Row(group, entry), {GM_FRIENDS_ROW_ACTION}), GM_CHAR_ACTION_NOTIFY_CHOSEN,
               reinterpret_cast<const void*>(uintptr_t(action)));
    };
    choose(0, pal, 0);
    choose(0, pal, 3);
    choose(2, foe, 1);
    for (uint32_t doubleClick : {0u, 1u}) {
        for (auto [group, entry] : {std::pair<uint32_t, FriendEntry*>{0, pal}, {1, away}}) {
            FrameMouseMsg mouse = {0, doubleClick, 1, 1, 1, 1, 0};
            FrameMsgSendToClasses(F(Row(group, entry)), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
        }
    }
    FrameDestroy(listener);
    EXPECT_EQ(FriendsWhispers(), (std::vector<std::u16string>{u"Pally", u"Pally"}));
    EXPECT_EQ(FriendsAuthCalls(), (std::vector<std::string>{"change Pal 2", "change Foe 1"}));
}

// A collapsed group keeps its rows hidden after the dialog is closed and reopened.
TEST_F(GmFriendsTest, CollapsedGroupStaysCollapsed) {
    Add(1, 1, u"Pal");
    OpenDialog();
    EXPECT_EQ(GmFriendsGetExpanded(), 31u);
    Notify(GroupItem(0, GM_FRIENDS_GROUP_HEADER), UI_CTL_GROUP_HEADER_NOTIFY_OPEN, nullptr);
    EXPECT_EQ(GmFriendsGetExpanded(), 30u);
    EXPECT_FALSE(GroupItemShown(0, GM_FRIENDS_GROUP_ROWS));
    FrameDestroy(m_dialog);
    OpenDialog();
    EXPECT_FALSE(GroupItemShown(0, GM_FRIENDS_GROUP_ROWS));
    EXPECT_FALSE(GroupItemShown(0, GM_FRIENDS_GROUP_FRIEND_BOX));
    EXPECT_TRUE(GroupItemShown(0, GM_FRIENDS_GROUP_HEADER));
    EXPECT_TRUE(GroupItemShown(2, GM_FRIENDS_GROUP_ROWS) || !GroupItem(2, GM_FRIENDS_GROUP_ROWS));
}

// The body follows the auth connection and is rebuilt by every state event; a short event
// is logged and changes nothing.
TEST_F(GmFriendsTest, BodyFollowsTheAuthConnection) {
    FriendsAuthUp() = false;
    OpenDialog();
    EXPECT_TRUE(At(m_dialog, {GM_FRIENDS_CHILD_REAUTH}));
    EXPECT_FALSE(At(m_dialog, {GM_FRIENDS_CHILD_WINDOW}));
    Event(NET_EVENT_AUTH_STATUS, uint32_t(1));
    const FrameId window = At(m_dialog, {GM_FRIENDS_CHILD_WINDOW});
    EXPECT_TRUE(window);
    EXPECT_FALSE(At(m_dialog, {GM_FRIENDS_CHILD_REAUTH}));
    Event(NET_EVENT_AUTH_STATUS, uint32_t(1));
    EXPECT_NE(At(m_dialog, {GM_FRIENDS_CHILD_WINDOW}), window); // rebuilt
    EventBytes(NET_EVENT_AUTH_STATUS, "\0\0", 2);
    EXPECT_TRUE(At(m_dialog, {GM_FRIENDS_CHILD_WINDOW}));
    Event(NET_EVENT_AUTH_STATUS, uint32_t(0));
    EXPECT_TRUE(At(m_dialog, {GM_FRIENDS_CHILD_REAUTH}));
    EXPECT_FALSE(At(m_dialog, {GM_FRIENDS_CHILD_WINDOW}));
}

// Build a full list (100 friends, 20 ignored) and rebuild it on an auth state event: the
// rebuild is reported against one 11.1 ms frame.
TEST_F(GmFriendsTest, FullListRebuildTime) {
    for (uint32_t i = 0; i < 120; ++i)
        Add(i < 100 ? 1 : 2, i % 5,
            (u"P" + std::u16string(1, char16_t(u'A' + i / 26)) + char16_t(u'a' + i % 26)).c_str());
    OpenDialog();
    const auto start = std::chrono::steady_clock::now();
    Event(NET_EVENT_AUTH_STATUS, uint32_t(1));
    Turn();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ friends ] full list rebuilt and laid out in %.2f ms\n", ms);
    EXPECT_FALSE(GroupItemShown(0, GM_FRIENDS_GROUP_FRIEND_BOX));
}

} // namespace

namespace {

// The status list shows the own status and sets the status of the chosen row:
// rows 0..3 are statuses 1, 3, 2, 0.
TEST_F(GmFriendsTest, StatusListMapsRowsToStatuses) {
    FriendSetMyStatus(3);
    FriendsAuthCalls().clear();
    OpenDialog();
    const FrameId view = At(m_dialog, {GM_FRIENDS_CHILD_WINDOW, GM_FRIENDS_WINDOW_VIEW});
    const FrameId header =
        CtlFrameListGetItemFrameId(CtlViewGetPageFrame(view), GM_FRIENDS_ITEM_STATUS);
    const FrameId list = At(header, {GM_FRIENDS_STATUS_LIST});
    ASSERT_TRUE(list);
    EXPECT_EQ(CtlDropListGetCount(list), 4u);
    EXPECT_EQ(CtlDropListGetSelection(list), 1u);
    for (uint32_t row : {0u, 1u, 2u, 3u, 4u})
        Notify(list, CTL_DROPLIST_NOTIFY_SELECT, reinterpret_cast<const void*>(uintptr_t(row)));
    EXPECT_EQ(FriendGetMyStatus(), 0u);
    std::vector<std::string> statuses;
    for (const std::string& call : FriendsAuthCalls())
        statuses.push_back(call);
    EXPECT_EQ(statuses, (std::vector<std::string>{"status 1", "status 3", "status 2", "status 0"}));
}

} // namespace

namespace {

// The map a friend is on is appended where the group shows it (online, party); a map id
// past the mission table is logged and left out.
TEST_F(GmFriendsTest, MapTextWithinTheMissionTable) {
    FriendEntry* last = Add(1, 1, u"Ann");
    last->value = CONST_MISSIONS - 1;
    FriendEntry* past = Add(1, 1, u"Bea");
    past->value = CONST_MISSIONS;
    FriendEntry* offline = Add(1, 0, u"Cid");
    offline->value = 5;
    Logged();
    OpenDialog();
    TextWordArray expected, mapName;
    TextEncodeIdParamsTo(
        &expected, 8,
        std::array{TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, u"Ann"), TEXT_PARAM_END}.data());
    const uint32_t nameText =
        ConstMissionGetClientData(CONST_MISSIONS - 1)->word[MISSION_WORD_NAME];
    TextAppendIdParams(&expected, 2067,
                       std::array{TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, u""),
                                  TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST + 1,
                                                TextEncodeIdTo(&mapName, nameText)),
                                  TEXT_PARAM_END}
                           .data());
    EXPECT_EQ(Coded(At(Row(0, last), {GM_FRIENDS_ROW_NAME})), std::u16string(expected.Ptr()));
    EXPECT_EQ(Coded(At(Row(0, past), {GM_FRIENDS_ROW_NAME})), Literal(u"Bea"));
    EXPECT_EQ(Coded(At(Row(1, offline), {GM_FRIENDS_ROW_NAME})), Literal(u"Cid"));
    EXPECT_NE(Logged().find("map 877"), std::string::npos);
}

} // namespace

namespace {

// The marks the rename dialog gives its new-name box (recorded above the box).
std::vector<uint32_t>& RenameMarks() {
    static std::vector<uint32_t> marks;
    return marks;
}
int RenameMarkRecorder(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == CTL_EDIT_MSG_SET_CLASSES) {
        auto pair = static_cast<const CtlPairMsg*>(param);
        auto words = reinterpret_cast<const uint32_t*>(pair->second);
        RenameMarks().assign(words, words + pair->first);
    }
    return FrameDefProc(hdr, param, result);
}

class GmFriendsRenameTest : public GmFriendsTest {
protected:
    // A friend with a user key, its dialog open and the rename dialog opened from its row.
    void OpenRename(const char16_t* name = u"Pal") {
        const uint8_t key[FRIEND_KEY_BYTES] = {7, 1, 2, 3};
        m_entry = FriendGetTable().Add(1, 1, key, name, name);
        OpenDialog();
        Notify(At(Row(0, m_entry), {GM_FRIENDS_ROW_ACTION}), GM_CHAR_ACTION_NOTIFY_CHOSEN,
               reinterpret_cast<const void*>(uintptr_t(5)));
        m_rename = At(Group(0), {GM_FRIENDS_GROUP_RENAME});
        ASSERT_TRUE(m_rename);
        FrameAddClass(Part(GM_FRIENDS_RENAME_NEW), RenameMarkRecorder, uint32_t(0));
        RenameMarks().assign({99});
        Turn();
    }
    FrameId Part(int32_t code) const { return At(m_rename, {code}); }
    void TypeName(const char16_t* text) {
        CtlEditSetText(Part(GM_FRIENDS_RENAME_NEW), text);
        Notify(Part(GM_FRIENDS_RENAME_NEW), CTL_EDIT_NOTIFY_CHANGED);
    }
    std::u16string ErrorShown() const {
        const FrameId error = Part(GM_FRIENDS_RENAME_ERROR);
        if (!FrameIsShown(error))
            return u"(hidden)";
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(error, &coded);
        std::u16string out(coded.Ptr(), coded.Count());
        while (!out.empty() && !out.back())
            out.pop_back();
        return out;
    }
    static std::u16string WithName(uint32_t textId, const char16_t* name) {
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, name),
                                    TEXT_PARAM_END};
        TextWordArray words;
        return TextEncodeIdParamsTo(&words, textId, params);
    }

    FriendEntry* m_entry = nullptr;
    FrameId m_rename = 0;
};

// Each change of the new name is checked: a clean name enables the rename; a character
// the chat rules refuse or a word the filter changes is marked, names its error and
// blocks the rename. The invalid-character error stays as first shown while characters
// stay invalid.
TEST_F(GmFriendsRenameTest, NewNameIsCheckedAsTyped) {
    OpenRename();
    char16_t current[32] = {};
    CtlEditGetText(Part(GM_FRIENDS_RENAME_CURRENT), 32, current);
    EXPECT_EQ(std::u16string(current), u"Pal");
    EXPECT_FALSE(FrameIsEnabled(Part(GM_FRIENDS_RENAME_OK)));
    EXPECT_TRUE(FrameHasKeyFocus(Part(GM_FRIENDS_RENAME_NEW)));
    EXPECT_EQ(ErrorShown(), u"(hidden)");

    struct Step {
        const char16_t* typed;
        std::vector<uint32_t> marks;
        std::u16string error;
        bool renameEnabled;
    };
    const Step steps[] = {
        {u"Pally", {}, u"(hidden)", true},
        {u"Pa\uE000ly", {0, 0, 1, 0, 0}, WithName(715, u"Pa\uE000ly"), false},
        // Still invalid: the first error text stays.
        {u"Q\uE000", {0, 1}, WithName(715, u"Pa\uE000ly"), false},
        {u"Fuck Pal", {1, 1, 1, 1, 0, 0, 0, 0}, WithName(1275, u"Fuck Pal"), false},
        // From the filter's error to an invalid character: the error changes.
        {u"\uE000", {1}, WithName(715, u"\uE000"), false},
        {u"", {}, u"(hidden)", false},
        {u"Fuck", {1, 1, 1, 1}, WithName(1275, u"Fuck"), false},
        // The filter's error is rewritten for each new text.
        {u"Fuck Fuck", {1, 1, 1, 1, 0, 1, 1, 1, 1}, WithName(1275, u"Fuck Fuck"), false},
        {u"Twenty Characters Xy", {}, u"(hidden)", true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(FriendsNarrow(step.typed));
        TypeName(step.typed);
        EXPECT_EQ(RenameMarks(), step.marks);
        EXPECT_EQ(ErrorShown(), step.error);
        EXPECT_EQ(FrameIsEnabled(Part(GM_FRIENDS_RENAME_OK)), step.renameEnabled);
    }
    // The column is at least 250 wide.
    EXPECT_GE(FrameMeasure(m_rename, {0, 0}).x, 250.0f);
}

// Rename asks the auth server and waits with its inputs disabled; a refusal shows the
// comm client's text for the error with the name, a success closes the dialog.
TEST_F(GmFriendsRenameTest, RenameWaitsForTheAnswer) {
    OpenRename();
    TypeName(u"Pally");
    FriendsAuthCalls().clear();
    Notify(Part(GM_FRIENDS_RENAME_OK), CTL_BTN_NOTIFY_CLICKED);
    EXPECT_EQ(FriendsAuthCalls(), (std::vector<std::string>{"rename Pally"}));
    for (int32_t code : {GM_FRIENDS_RENAME_NEW, GM_FRIENDS_RENAME_CANCEL, GM_FRIENDS_RENAME_OK})
        EXPECT_FALSE(FrameIsEnabled(Part(code))) << code;

    struct Refusal {
        uint32_t error, text;
    };
    for (const Refusal& refusal : {Refusal{21, 501}, Refusal{231, 83574}, Refusal{9999, 1272}}) {
        const FriendCliRenameMsg refused = {u"Pally", refusal.error};
        FrameBroadcast(UI_MSG_FRIEND_RENAME_RESULT, &refused, nullptr);
        EXPECT_EQ(ErrorShown(), WithName(refusal.text, u"Pally")) << refusal.error;
        EXPECT_TRUE(FrameIsEnabled(Part(GM_FRIENDS_RENAME_NEW)));
        EXPECT_TRUE(FrameIsEnabled(Part(GM_FRIENDS_RENAME_CANCEL)));
        EXPECT_FALSE(FrameIsEnabled(Part(GM_FRIENDS_RENAME_OK)));
    }
    const FriendCliRenameMsg done = {u"Pally", 0};
    FrameBroadcast(UI_MSG_FRIEND_RENAME_RESULT, &done, nullptr);
    EXPECT_FALSE(FrameIsValid(m_rename));
    EXPECT_TRUE(FrameIsValid(m_dialog));
}

// The entry may be gone when the player renames: nothing is asked. Cancel closes; the
// loss of the auth connection takes the dialog with the window.
TEST_F(GmFriendsRenameTest, GoneEntryCancelAndAuthLoss) {
    OpenRename();
    TypeName(u"Pally");
    FriendGetTable().Remove(m_entry);
    FriendsAuthCalls().clear();
    Notify(Part(GM_FRIENDS_RENAME_OK), CTL_BTN_NOTIFY_CLICKED);
    EXPECT_TRUE(FriendsAuthCalls().empty());
    EXPECT_TRUE(FrameIsEnabled(Part(GM_FRIENDS_RENAME_NEW)));
    Notify(Part(GM_FRIENDS_RENAME_CANCEL), CTL_BTN_NOTIFY_CLICKED);
    EXPECT_FALSE(FrameIsValid(m_rename));

    FrameDestroy(m_dialog);
    FriendTestReset();
    OpenRename(u"Other");
    Event(NET_EVENT_AUTH_STATUS, uint32_t(0));
    EXPECT_FALSE(FrameIsValid(m_rename));
    EXPECT_TRUE(At(m_dialog, {GM_FRIENDS_CHILD_REAUTH}));
}

// A name that fills its field without a terminator is cut at the field in the current
// name's box.
TEST_F(GmFriendsRenameTest, UnterminatedNameIsCutAtTheField) {
    const uint8_t key[FRIEND_KEY_BYTES] = {9};
    FriendEntry* full = FriendGetTable().Add(1, 1, key, u"Full", u"Tail");
    memcpy(full->friendName, u"Abcdefghijklmnopqrst", FRIEND_NAME_CHARS * sizeof(char16_t));
    OpenDialog();
    Notify(At(Row(0, full), {GM_FRIENDS_ROW_ACTION}), GM_CHAR_ACTION_NOTIFY_CHOSEN,
           reinterpret_cast<const void*>(uintptr_t(5)));
    m_rename = At(Group(0), {GM_FRIENDS_GROUP_RENAME});
    ASSERT_TRUE(m_rename);
    char16_t current[32] = {};
    CtlEditGetText(Part(GM_FRIENDS_RENAME_CURRENT), 32, current);
    EXPECT_EQ(std::u16string(current), u"Abcdefghijklmnopqrst");
    FrameDestroy(m_dialog);
    FriendTestReset();
    OpenRename(u"Abcdefghijklmnopqrs"); // 19, as the table keeps names
    CtlEditGetText(Part(GM_FRIENDS_RENAME_CURRENT), 32, current);
    EXPECT_EQ(std::u16string(current), u"Abcdefghijklmnopqrs");
}

} // namespace
