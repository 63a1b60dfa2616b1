/*
 * Keeps one static record of what the edit line must remember: sent lines, whisper names, unsent
 * texts and a packed set of known names. The fragments must be set, as ChatEditStart does, before
 * they are read; ChatEditReset empties them again. Whisper names are taken and the set is rebuilt
 * only between ChatEditActivate and ChatEditDeactivate, while history and fragments work
 * regardless. A new whisper name, a friend event, a reset or an activation leads to
 * ChatEditRebuildNames, which gathers the names anew from the whisper list, party, friends and
 * guild and broadcasts the set if it differs.
 */
#include "Kv/Chat/CtChatEdit.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Chat/CtApi.h"
#include "Kv/Chat/CtChatLog.h"
#include "Kv/Friend/FriendApi.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Guild/Cli/GuCliContext.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Party/Cli/PyCliContext.h"
#include "Kv/Party/Cli/PyCliParty.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

#include <utility>

namespace {

constexpr uint32_t CT_EDIT_NAME_TEXT = 8;
constexpr uint32_t CT_EDIT_NAME_KIND = 7;
constexpr uint32_t CT_EDIT_PARTY_PLAYER_FLAG = 1;

// Owns the strings in history and whisperNames, made with StrDup and freed when they drop out or
// at a reset. atCursor and remembered only point at lines of history, so code that frees a line
// must move both off it.
struct CtEditState {
    TArray<char16_t> fragmentMessage;
    TArray<char16_t> fragmentWhisperName;
    uint32_t focusMessage = 0;
    uint32_t focusWhisperName = 0;
    // Oldest first. The cursor is a marker between lines: outside the list, or just
    // after `atCursor` (null: before the oldest).
    TArray<char16_t*> history;
    bool cursorInList = false;
    char16_t* atCursor = nullptr;
    // Where recall starts once the cursor is outside the list: the line last sent, whether newly
    // added or resent unchanged.
    char16_t* remembered = nullptr;
    TArray<char16_t*> whisperNames{CHAT_EDIT_WHISPER_NAMES}; // most recent first
    TArray<char16_t> names;
    bool active = false;
    bool handlerAdded = false;
};

CtEditState& ICtEdit() {
    static CtEditState state;
    return state;
}

// The index of a line in the history (the line is there).
uint32_t ICtEditIndexOf(const char16_t* line) {
    const TArray<char16_t*>& history = ICtEdit().history;
    for (uint32_t i = 0; i < history.Count(); ++i) {
        // Compares pointers, not texts, as the same text can be in the history more than once.
        if (history[i] == line)
            return i;
    }
    ASSERT_MSG(false, "line");
    return 0;
}

void ICtEditPlaceCursor() {
    CtEditState& st = ICtEdit();
    if (st.cursorInList)
        return;
    st.cursorInList = true;
    st.atCursor = st.remembered ? st.remembered
                                : (st.history.Count() ? st.history[st.history.Count() - 1] : nullptr);
}

void ICtEditSetFragment(TArray<char16_t>* fragment, uint32_t* focus, const char16_t* text,
                        uint32_t hadFocus) {
    ASSERT_MSG(text, "text");
    fragment->Shrink(0);
    // The terminator is stored too, so an empty text has count 1 and stays distinct from a
    // fragment never set, with count 0.
    fragment->Add(text, StrLen(text) + 1);
    *focus = hadFocus;
}

void ICtEditGetFragment(const TArray<char16_t>& fragment, uint32_t focus, TArray<char16_t>* text,
                        uint32_t* hadFocus, const char* fragmentName) {
    ASSERT_MSG(text, "text");
    ASSERT_MSG(hadFocus, "hadFocus");
    // A count of 0 asserts, so callers ask ChatEditHasFragments first when the chat may not have
    // started.
    ASSERT_MSG(fragment.Count(), fragmentName);
    text->Shrink(0);
    text->Add(fragment.Ptr(), fragment.Count());
    *hadFocus = focus;
}

void ICtEditAppendName(TArray<char16_t>* names, const char16_t* name) {
    const TextParam params[] = {TextParamText(CT_EDIT_NAME_KIND, name), TEXT_PARAM_END};
    const char16_t* coded = TextEncodeIdParams(CT_EDIT_NAME_TEXT, params);
    names->Add(coded, StrLen(coded) + 1);
}

} // namespace

void ChatEditReset() {
    CtEditState& st = ICtEdit();
    for (char16_t* name : st.whisperNames)
        MemFree(name);
    st.whisperNames.Shrink(0);
    st.cursorInList = false;
    st.atCursor = nullptr;
    st.remembered = nullptr;
    for (char16_t* line : st.history)
        MemFree(line);
    st.history.Shrink(0);
    st.fragmentMessage.Shrink(0);
    st.fragmentWhisperName.Shrink(0);
    // The whisper list is already empty here, so an active chat's set is left with party, friend
    // and guild names. A reset does not change active.
    ChatEditRebuildNames();
    if (st.handlerAdded) {
        IChatHandlerRemove(ChatEditOnEvent);
        st.handlerAdded = false;
    }
}

void ChatEditStart() {
    CtEditState& st = ICtEdit();
    // The flag keeps a second start without a reset from registering the handler twice.
    if (!st.handlerAdded) {
        IChatHandlerAdd(ChatEditOnEvent);
        st.handlerAdded = true;
    }
    ChatEditSetMessageFragment(u"", 0);
    ChatEditSetWhisperFragment(u"", 0);
}

void ChatEditActivate() {
    // Set first, as the rebuild returns at once while inactive. The rebuild picks up what changed
    // in the meantime.
    ICtEdit().active = true;
    ChatEditRebuildNames();
}

void ChatEditDeactivate() {
    // The whisper list and the last set are kept, though later events no longer update the set.
    ICtEdit().active = false;
}

void ChatEditHistoryAdd(const char16_t* text) {
    CtEditState& st = ICtEdit();
    // With A, B, C sent, recalling B and sending it unchanged adds nothing and remembers B, so
    // after a cursor reset an older call gives B again.
    char16_t* current = st.cursorInList ? st.atCursor : nullptr;
    if (current && !StrCmp(current, text)) {
        st.remembered = current;
        return;
    }
    ASSERT_MSG(text && text[0], "length");
    st.history.Add(StrDup(text));
    if (st.history.Count() > CHAT_EDIT_HISTORY_LINES) {
        char16_t* oldest = st.history[0];
        for (uint32_t i = 1; i < st.history.Count(); ++i)
            st.history[i - 1] = st.history[i];
        st.history.Shrink(st.history.Count() - 1);
        // The marker just after the oldest line is now before every line.
        if (st.atCursor == oldest)
            st.atCursor = nullptr;
        MemFree(oldest);
    }
    // A cursor already in the list stays where it is; recall starts from this line only after
    // ChatEditHistoryResetCursor.
    st.remembered = st.history[st.history.Count() - 1];
}

const char16_t* ChatEditHistoryOlder() {
    CtEditState& st = ICtEdit();
    if (st.cursorInList) {
        if (st.atCursor) {
            const uint32_t index = ICtEditIndexOf(st.atCursor);
            if (index)
                st.atCursor = st.history[index - 1];
        }
    } else {
        // The first call gives the remembered line itself and does not step past it. With an empty
        // history it gives null.
        ICtEditPlaceCursor();
    }
    return st.atCursor;
}

const char16_t* ChatEditHistoryNewer() {
    CtEditState& st = ICtEdit();
    ICtEditPlaceCursor();
    // A null atCursor stands before the oldest line, so the next index is 0. Past the newest line
    // null is returned but the cursor stays: with A, B, C a following older call gives B.
    const uint32_t next = st.atCursor ? ICtEditIndexOf(st.atCursor) + 1 : 0;
    if (next >= st.history.Count())
        return nullptr;
    st.atCursor = st.history[next];
    return st.atCursor;
}

void ChatEditHistoryResetCursor() {
    ICtEdit().cursorInList = false;
}

void ChatEditAddWhisperName(const char16_t* name) {
    CtEditState& st = ICtEdit();
    if (!st.active)
        return;
    TArray<char16_t*>& names = st.whisperNames;
    uint32_t found = names.Count();
    for (uint32_t i = 0; i < names.Count() && found == names.Count(); ++i) {
        // A name equal in its first CHAT_EDIT_NAME_CHARS characters counts as known, and the entry
        // keeps its stored text.
        if (!StrCmp(names[i], name, CHAT_EDIT_NAME_CHARS))
            found = i;
    }
    bool rebuild = false;
    // An unknown name takes the last slot: a new one while the list is short, else that of the
    // name unused longest, whose string is freed.
    if (found == names.Count()) {
        if (names.Count() < CHAT_EDIT_WHISPER_NAMES)
            names.Add(nullptr);
        found = names.Count() - 1;
        MemFree(names[found]);
        names[found] = StrDup(name);
        rebuild = true;
    }
    char16_t* entry = names[found];
    // Moves the entries before the found one back by one: A, B, C with C found at 2 becomes C, A,
    // B.
    for (uint32_t i = found; i > 0; --i)
        names[i] = names[i - 1];
    names[0] = entry;
    // A name that only moved to the front leaves the known names the same, so the set keeps its
    // former order until another rebuild.
    if (rebuild)
        ChatEditRebuildNames();
}

const char16_t* ChatEditGetLastWhisperName() {
    const TArray<char16_t*>& names = ICtEdit().whisperNames;
    // The pointer belongs to the list and holds until the name is pushed out or a reset frees it.
    return names.Count() ? names[0] : nullptr;
}

bool ChatEditHasFragments() {
    const CtEditState& st = ICtEdit();
    return st.fragmentMessage.Count() && st.fragmentWhisperName.Count();
}

void ChatEditGetMessageFragment(TArray<char16_t>* text, uint32_t* hadFocus) {
    const CtEditState& st = ICtEdit();
    ICtEditGetFragment(st.fragmentMessage, st.focusMessage, text, hadFocus,
                       "s_fragmentMessage.Count()");
}

void ChatEditGetWhisperFragment(TArray<char16_t>* text, uint32_t* hadFocus) {
    const CtEditState& st = ICtEdit();
    ICtEditGetFragment(st.fragmentWhisperName, st.focusWhisperName, text, hadFocus,
                       "s_fragmentWhisperName.Count()");
}

void ChatEditSetMessageFragment(const char16_t* text, uint32_t hadFocus) {
    CtEditState& st = ICtEdit();
    ICtEditSetFragment(&st.fragmentMessage, &st.focusMessage, text, hadFocus);
}

void ChatEditSetWhisperFragment(const char16_t* text, uint32_t hadFocus) {
    CtEditState& st = ICtEdit();
    ICtEditSetFragment(&st.fragmentWhisperName, &st.focusWhisperName, text, hadFocus);
}

void ChatEditGetNames(TArray<char16_t>* packedEncodedTextSet) {
    ASSERT_MSG(packedEncodedTextSet, "packedEncodedTextSet");
    const TArray<char16_t>& names = ICtEdit().names;
    packedEncodedTextSet->Shrink(0);
    packedEncodedTextSet->Add(names.Ptr(), names.Count());
}

void ChatEditRebuildNames() {
    CtEditState& st = ICtEdit();
    if (!st.active)
        return;
    const char16_t* own = GuildCliGetOwnCharName();
    if (!own)
        own = u"";
    TArray<char16_t> names;
    for (const char16_t* name : st.whisperNames) {
        // StrCmp gives nonzero for differing names, so the own character is left out.
        if (StrCmp(name, own))
            ICtEditAppendName(&names, name);
    }
    const uint32_t ownPlayer = MissionCliGetPlayerId();
    const uint32_t players = PartyCliGetPlayerCount(0);
    for (uint32_t i = 0; i < players; ++i) {
        const PartyClient::PlayerEntry* member = PartyCliGetPlayer(0, i);
        ASSERT_MSG(member, "member");
        if (!(member->state & CT_EDIT_PARTY_PLAYER_FLAG) || member->playerId == ownPlayer)
            continue;
        char16_t name[CHAT_EDIT_NAME_CHARS];
        const char16_t* display = CharCliPlayerGetCharName(member->playerId);
        // Drops a bracketed part of the display text and keeps at most 19 characters, one less
        // than the buffer.
        ChatCopyPlayerName(name, display ? display : u"", CHAT_EDIT_NAME_CHARS);
        ICtEditAppendName(&names, name);
    }
    uint32_t friendAt = 0;
    while (const FriendEntry* entry = FriendEnum(&friendAt)) {
        // Friends with status 0 are left out. Names are not compared between sources, so a friend
        // who is also a guild member can be in the set twice.
        if (entry->status && StrCmp(entry->characterName, own))
            ICtEditAppendName(&names, entry->characterName);
    }
    uint32_t position = 0;
    while (const GuildClient::Member* member = GuildCliEnumMembers(&position)) {
        if (member->value2 && StrCmp(member->character, own))
            ICtEditAppendName(&names, member->character);
    }
    // Counts are compared first, so MemCmp reads equal lengths and is skipped for empty sets. The
    // same names in another order count as a change.
    const bool changed = names.Count() != st.names.Count() ||
                         (names.Count() && MemCmp(names.Ptr(), st.names.Ptr(), names.Bytes()));
    // Stored before the broadcast, so a receiver calling ChatEditGetNames gets the new set. The
    // message points at this same array, which the next rebuild replaces.
    st.names = std::move(names);
    if (changed) {
        const ChatEditNamesMsg msg = {&st.names};
        FrameBroadcast(UI_MSG_CHAT_NAMES, &msg, nullptr);
    }
}

void ChatEditOnEvent(const EventInfo* info, const void* payload) {
    // The size must be checked before the header is read from the payload.
    if (!info || info->bytes < sizeof(EventAppHdr))
        return;
    const auto* hdr = static_cast<const EventAppHdr*>(payload);
    // The event only triggers the rebuild; the names come from FriendEnum, not from the payload.
    if (hdr->code == NET_EVENT_FRIEND_UPDATE || hdr->code == NET_EVENT_FRIEND_STATUS)
        ChatEditRebuildNames();
}
