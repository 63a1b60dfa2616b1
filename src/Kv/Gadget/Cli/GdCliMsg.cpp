// The gadget client's protocol. Server data never stops the program: an index past the
// tables is logged and the message dropped.
#include "Kv/Gadget/Cli/GdCliMsg.h"

#include "Kv/Const/ConstColor.h"
#include "Kv/Gadget/Cli/GdCliApi.h"
#include "Kv/Gadget/Cli/GdCliContext.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"

#include <iterator>

namespace {

// Turns the messages 0x106 to 0x114 into changes of the context's gadget and agent records,
// commands to map props, calls to the upper layer and frame broadcasts. A row pairs each message's
// field list with a handler, which reads the unpacked record through IGdMsg and returns 1 even
// where it drops the message. Prop commands go through s_gdMap, which tests can replace. The
// dialog text is kept between messages: the pieces of 0x10A gather in it until 0x10B broadcasts
// and clears it.
constexpr uint32_t GD_MSG_U8 = 0x104;
constexpr uint32_t GD_MSG_U16 = 0x204;
constexpr uint32_t GD_MSG_U32 = 0x404;
constexpr uint32_t GD_NAME_CHARS = 32;
constexpr uint32_t GD_TEXT_CHARS = 122;
// The capacity in characters sits above the low byte: 32 gives 0x2017 here and 122 gives 0x7A17
// below. The message structs size their arrays by the same constants, which keeps rows and structs
// in step.
constexpr uint32_t GD_MSG_NAME = GD_NAME_CHARS << 8 | 0x17;
constexpr uint32_t GD_MSG_TEXT = GD_TEXT_CHARS << 8 | 0x17;

// The character client's notice and dialog records carry the same words.
constexpr uint32_t GD_UI_MSG_NOTICE = 0x100000A1;
constexpr uint32_t GD_UI_MSG_DIALOG = 0x100000A4;
struct GdNoticeMsg {
    uint32_t a;
    const char16_t* text;
    uint32_t b, c;
};
// The text points into the dialog buffer, which is cleared right after the broadcast; a receiver
// that keeps it must copy it.
struct GdDialogMsg {
    uint32_t zero;
    uint32_t agent;
    const char16_t* text; // null: none
};

// The server sends the index, so the order of the rows is part of the protocol. A row left out at
// the end would compile and read as 0.
constexpr uint32_t s_gdSequences[GADGET_CLI_SEQUENCES] = {
    0x00000000, 0x35E6AE29, 0x3D1F8A72, 0x31D3EDC8, 0x30502BC2, 0x30B261B9, 0x311497B0,
    0x3176CDA7, 0x31D9039E, 0x36F05E31, 0xF76334BD, 0xCC893A74, 0x30141DF7, 0x6EBF21C4,
    0x3036B0EC, 0x3036B0EC, 0x303419C9, 0x4AB1F342, 0xB303D4B2, 0x8B83B5DE, 0x33DCAD77,
    0x3CAF86A8, 0x45825FD9, 0x316D40A5, 0x3A4019D6, 0x4312F307,
};

const GadgetCliMapCalls s_gdMapCalls = {
    MapPropSetSequence,
    MapPropResetTexture,
    [](uint32_t prop, const float shift[5]) {
        // The order is the one IGdMsgOnTeamColor fills in: brightness, contrast, hue, saturation,
        // lightness. Both places must change together.
        MapPropSetColorAdjust(prop, {shift[0], shift[1], shift[2], shift[3], shift[4]});
    },
    // The map switches a prop's obstacle through its walkable layer of that number.
    [](uint32_t prop, uint32_t obstacle, bool on) {
        // The sense turns round here: an obstacle that is on blocks the way, so its layer gets 0
        // for walkable.
        MapSetPropLayerWalkable(prop, obstacle, on ? 0 : 1);
    },
    // The map keeps no sight blocking of its props.
    [](uint32_t, uint32_t, uint32_t) {},
    MapPropSetTextureCallback,
};
const GadgetCliMapCalls* s_gdMap = &s_gdMapCalls;

// The dialog text the pieces of 0x10A build; module-wide, not per context.
TArray<char16_t>& IGdDialog() {
    // Once a piece has come, the terminator is counted too, so Count() is the number of characters
    // plus one.
    static TArray<char16_t> text{64};
    return text;
}

// Shared by the messages that carry only numbers. A handler may read just as many words as its row
// lists: one for 0x10B, three for 0x10D.
struct GdMsgWords {
    uint32_t id;
    uint32_t value[3];
};
// Numbers take 32 bits here whatever their width in the row: kind is listed as GD_MSG_U8 and still
// has a full word.
struct GdMsgDescribe {
    uint32_t id;
    uint32_t gadget, value, flags, kind;
    char16_t name[GD_NAME_CHARS];
};
struct GdMsgText {
    uint32_t id;
    uint32_t value;
    char16_t text[GD_TEXT_CHARS];
};
struct GdMsgNotice {
    uint32_t id;
    uint32_t a;
    char16_t text[GD_TEXT_CHARS];
    uint32_t b, c;
};
struct GdMsgPiece {
    uint32_t id;
    char16_t text[GD_TEXT_CHARS];
};
struct GdMsgAgentName {
    uint32_t id;
    uint32_t agent;
    char16_t name[GD_NAME_CHARS];
};

// A plain cast with no check of the id or the size: T must be the struct laid out like the row the
// handler is registered with.
template <class T> const T& IGdMsg(const void* msg) {
    return *static_cast<const T*>(msg);
}

// The unpacker's text, cut to its capacity.
template <uint32_t N> struct GdText {
    explicit GdText(const char16_t (&from)[N]) {
        for (uint32_t i = 0; i < N; ++i)
            text[i] = from[i];
        // A text that fills its field may come without a terminator, so the last character is
        // given up for one: of 32 characters received, 31 stay.
        text[N - 1] = 0;
    }
    char16_t text[N];
};

// Null is an ordinary result: the handlers then drop the message without a log line.
GadgetCliAgentRec* IGdMsgAgent(uint32_t agent) {
    return IGdCliFindAgent(agent);
}

// Reads the flags copied when the agent was created, so a later 0x107 changes the gadget's record
// but not the answer for an agent already alive.
bool IGdMsgHasView(const GadgetCliAgentRec* rec) {
    return !(rec->flags & 1) && GadgetCliGetUpperCalls().hasView(rec->agent);
}

uint32_t IGdMsgOnDescribe(const void* msg, void*) {
    const GdMsgDescribe& m = IGdMsg<GdMsgDescribe>(msg);
    // Tested here because IGdCliDescribe returns nothing that could tell of a refused index.
    if (m.gadget >= GADGET_CLI_INDEX_LIMIT) {
        LogMsg(LOG_ERROR, "GadgetCliDescribe (gadget %u): index too large", m.gadget);
        return 1;
    }
    const GdText<GD_NAME_CHARS> name(m.name);
    IGdCliDescribe(m.gadget, m.value, m.flags, uint8_t(m.kind), name.text);
    return 1;
}

// Replaces the flags instead of adding to them: what 0x106 stored is lost and only bit 0, the one
// IGdMsgHasView tests, stays set. The record is made if the description has not come yet.
uint32_t IGdMsgOnNoView(const void* msg, void*) {
    const uint32_t gadget = IGdMsg<GdMsgWords>(msg).value[0];
    if (GadgetCliGadget* rec = IGdCliGrow(gadget))
        rec->flags = 1;
    else
        LogMsg(LOG_ERROR, "GadgetCliSetNoView (gadget %u): index too large", gadget);
    return 1;
}

uint32_t IGdMsgOnText(const void* msg, void*) {
    const GdMsgText& m = IGdMsg<GdMsgText>(msg);
    const GdText<GD_TEXT_CHARS> text(m.text);
    // Points at the local copy, which ends with this handler; a receiver must copy the text to
    // keep it.
    const GadgetCliTextMsg ui = {m.value, text.text};
    FrameBroadcast(UI_MSG_GADGET_TEXT, &ui, nullptr);
    return 1;
}

uint32_t IGdMsgOnNotice(const void* msg, void*) {
    const GdMsgNotice& m = IGdMsg<GdMsgNotice>(msg);
    const GdText<GD_TEXT_CHARS> text(m.text);
    const GdNoticeMsg ui = {m.a, text.text, m.b, m.c};
    FrameBroadcast(GD_UI_MSG_NOTICE, &ui, nullptr);
    return 1;
}

uint32_t IGdMsgOnPiece(const void* msg, void*) {
    const GdText<GD_TEXT_CHARS> piece(IGdMsg<GdMsgPiece>(msg).text);
    TArray<char16_t>& dialog = IGdDialog();
    // The piece goes over the terminator of the text so far.
    if (dialog.Count())
        dialog.Shrink(dialog.Count() - 1);
    // Only the characters before the terminator are added, then one new terminator: "ab" and then
    // "cde" leave counts of 3 and 6.
    uint32_t chars = 0;
    while (piece.text[chars])
        ++chars;
    dialog.Add(piece.text, chars);
    dialog.Add(char16_t(0));
    return 1;
}

uint32_t IGdMsgOnDialog(const void* msg, void*) {
    TArray<char16_t>& dialog = IGdDialog();
    // A count of 1 is a lone terminator, left by an empty piece; it is sent as null, like no text
    // at all.
    const bool empty = dialog.Count() < 2;
    const GdDialogMsg ui = {0, IGdMsg<GdMsgWords>(msg).value[0], empty ? nullptr : dialog.Ptr()};
    FrameBroadcast(GD_UI_MSG_DIALOG, &ui, nullptr);
    // Must follow the broadcast, whose record points into this buffer. Without it the next dialog
    // would begin with this one's text.
    dialog.Clear();
    return 1;
}

// Whether a team has the token the server names; logged when none has (outside a game
// map the mission client keeps no teams to ask).
bool IGdMsgTeamIsKnown(const char* function, uint32_t value, uint32_t teamToken) {
    if (MissionCliGetMap() == MISSION_MAP_GAME && MissionCliValidateTeam(teamToken))
        return true;
    // The same words are logged for a wrong map and for an unknown token, so the line alone does
    // not tell which test failed.
    LogMsg(LOG_ERROR, "%s (%u, team %u): MissionCliValidateTeam(teamToken)", function, value,
           teamToken);
    return false;
}

// The colouring procedure 0x10F gives the map: the value is the team token.
void IGdMsgColorTexture(HHandle texture, uintptr_t value, uint32_t flag) {
    const uint32_t teamToken = uint32_t(value);
    // The token is checked when the map asks for the colour; IGdMsgOnTeamColoring passes on what
    // the server sent without looking at it.
    if (!IGdMsgTeamIsKnown("GadgetCliColorTexture", flag, teamToken))
        return;
    const uint32_t party = MissionCliFindTeam(teamToken, 0);
    const uint32_t colorId = MissionCliTeamGetColor(party);
    const GadgetCliUpperCalls& upper = GadgetCliGetUpperCalls();
    // The tabard is looked up only where the map's flag is set. With no flag or no tabard the
    // team's colour shift is used, and colour 0 leaves the texture as it is.
    if (const GuildCliTabard* tabard = flag ? MissionCliTeamGetTabard(party) : nullptr)
        upper.buildTabard(texture, tabard, colorId);
    else if (colorId)
        upper.adjustTexture(texture, *ConstColorGetTeamShift(colorId));
}

// Changes the record alone and does not tell the upper layer. Bit 0 is the one IGdMsgOnState tests
// to choose between setActive and setInactive.
uint32_t IGdMsgOnReset(const void* msg, void*) {
    if (GadgetCliAgentRec* rec = IGdMsgAgent(IGdMsg<GdMsgWords>(msg).value[0]))
        rec->stateFlags &= ~1u;
    return 1;
}

uint32_t IGdMsgOnSequence(const void* msg, void*) {
    const GdMsgWords& m = IGdMsg<GdMsgWords>(msg);
    if (m.value[1] >= GADGET_CLI_SEQUENCES) {
        LogMsg(LOG_ERROR, "GadgetCliPropSetSequence (prop %u, sequence %u): index too large",
               m.value[0], m.value[1]);
        return 1;
    }
    // Bit 0 becomes 3 and bit 1 becomes 4, so the values 0, 1, 2 and 3 give 0, 3, 4 and 7; higher
    // bits are ignored.
    const uint32_t flags = ((m.value[2] & 1) ? 3 : 0) + ((m.value[2] & 2) ? 4 : 0);
    s_gdMap->setSequence(m.value[0], s_gdSequences[m.value[1]], flags);
    return 1;
}

uint32_t IGdMsgOnTeamColor(const void* msg, void*) {
    const GdMsgWords& m = IGdMsg<GdMsgWords>(msg);
    // Colour 0 stands for no team colour and takes the other branch, which resets the textures of
    // blit ids 1 and 2.
    if (m.value[1]) {
        const ConstColorShift* shift = ConstColorGetTeamShift(m.value[1]);
        const float adjust[5] = {shift->brightness, shift->contrast, shift->hue, shift->saturation,
                                 shift->lightness};
        s_gdMap->setColorAdjust(m.value[0], adjust);
    } else {
        s_gdMap->resetTexture(m.value[0], 1);
        s_gdMap->resetTexture(m.value[0], 2);
    }
    return 1;
}

uint32_t IGdMsgOnTeamColoring(const void* msg, void*) {
    const GdMsgWords& m = IGdMsg<GdMsgWords>(msg);
    // Nothing is coloured yet: the map holds value[1] and hands it back to IGdMsgColorTexture as
    // the team token.
    s_gdMap->setTextureCallback(m.value[0], m.value[1], IGdMsgColorTexture);
    return 1;
}

uint32_t IGdMsgOnObstacles(const void* msg, void*) {
    const GdMsgWords& m = IGdMsg<GdMsgWords>(msg);
    for (uint32_t bit = 0; bit < 32; ++bit) {
        // value[2] selects the obstacles to touch and value[1] holds their bits. A mask of 0x5
        // touches obstacles 0 and 2; a bit set in value[1] alone does nothing.
        if (!(m.value[2] & (1u << bit)))
            continue;
        const bool set = (m.value[1] & (1u << bit)) != 0;
        s_gdMap->switchObstacle(m.value[0], bit, !set);
        s_gdMap->setSightBlock(m.value[0], bit, set ? 2 : 1);
    }
    return 1;
}

uint32_t IGdMsgOnValue(const void* msg, void*) {
    const GdMsgWords& m = IGdMsg<GdMsgWords>(msg);
    // The value is not stored in the record, so for an agent without a view it is lost.
    if (GadgetCliAgentRec* rec = IGdMsgAgent(m.value[0]))
        if (IGdMsgHasView(rec))
            GadgetCliGetUpperCalls().setTexture(rec->agent, m.value[1]);
    return 1;
}

uint32_t IGdMsgOnAgentName(const void* msg, void*) {
    const GdMsgAgentName& m = IGdMsg<GdMsgAgentName>(msg);
    GadgetCliAgentRec* rec = IGdMsgAgent(m.agent);
    const GdText<GD_NAME_CHARS> name(m.name);
    // An empty name keeps the stored one. Otherwise the old string is freed, so a pointer taken
    // from ownName does not outlast a renaming.
    if (rec && name.text[0]) {
        MemFree(rec->ownName);
        rec->ownName = StrDup(name.text);
    }
    return 1;
}

uint32_t IGdMsgOnTeam(const void* msg, void*) {
    const GdMsgWords& m = IGdMsg<GdMsgWords>(msg);
    GadgetCliAgentRec* rec = IGdMsgAgent(m.value[0]);
    if (!rec || !IGdMsgTeamIsKnown("GadgetCliSetTeam", m.value[0], m.value[1]))
        return 1;
    if (IGdMsgHasView(rec))
        GadgetCliGetUpperCalls().setTeamColor(rec->agent, m.value[1]);
    return 1;
}

uint32_t IGdMsgOnState(const void* msg, void*) {
    const GdMsgWords& m = IGdMsg<GdMsgWords>(msg);
    GadgetCliAgentRec* rec = IGdMsgAgent(m.value[0]);
    if (!rec)
        return 1;
    // Taken before the new state overwrites the old. 0x21 after 0x01 gives 0x20 and setExcluded is
    // called; a second 0x21 gives 0 and it is not.
    const uint32_t changed = rec->stateFlags ^ m.value[1];
    // Stored before the view is tested, so the next difference is right even for an agent that has
    // no view now.
    rec->stateFlags = m.value[1];
    if (!IGdMsgHasView(rec))
        return 1;
    const GadgetCliUpperCalls& upper = GadgetCliGetUpperCalls();
    // Called for each state message, also when bit 0 is unchanged; only the excluded bit waits for
    // a change.
    if (m.value[1] & 1)
        upper.setActive(rec->agent, m.value[1]);
    else
        upper.setInactive(rec->agent, m.value[1]);
    if (changed & 0x20)
        upper.setExcluded(rec->agent, (m.value[1] & 0x20) != 0);
    return 1;
}

// Each list holds the message id and then the fields in the order of the struct its handler reads.
// A field added here needs its member at the same place there.
const uint32_t s_gdRecv106[] = {0x106, GD_MSG_U32, GD_MSG_U32, GD_MSG_U32, GD_MSG_U8, GD_MSG_NAME};
const uint32_t s_gdRecv107[] = {0x107, GD_MSG_U32};
const uint32_t s_gdRecv108[] = {0x108, GD_MSG_U32, GD_MSG_TEXT};
const uint32_t s_gdRecv109[] = {0x109, GD_MSG_U8, GD_MSG_TEXT, GD_MSG_U32, GD_MSG_U16};
const uint32_t s_gdRecv10a[] = {0x10a, GD_MSG_TEXT};
const uint32_t s_gdRecv10b[] = {0x10b, GD_MSG_U32};
const uint32_t s_gdRecv10c[] = {0x10c, GD_MSG_U32};
const uint32_t s_gdRecv10d[] = {0x10d, GD_MSG_U16, GD_MSG_U8, GD_MSG_U32};
const uint32_t s_gdRecv10e[] = {0x10e, GD_MSG_U16, GD_MSG_U8};
const uint32_t s_gdRecv10f[] = {0x10f, GD_MSG_U16, GD_MSG_U32};
const uint32_t s_gdRecv110[] = {0x110, GD_MSG_U16, GD_MSG_U32, GD_MSG_U32};
const uint32_t s_gdRecv111[] = {0x111, GD_MSG_U32, GD_MSG_U32};
const uint32_t s_gdRecv112[] = {0x112, GD_MSG_U32, GD_MSG_NAME};
const uint32_t s_gdRecv113[] = {0x113, GD_MSG_U32, GD_MSG_U32};
const uint32_t s_gdRecv114[] = {0x114, GD_MSG_U32, GD_MSG_U32};

// std::size counts the id as well: 6 for 0x106, 2 for 0x107. It needs the array itself and would
// not compile with a pointer.
#define GD_ROW(cmds, proc)                                                                         \
    { cmds, uint32_t(std::size(cmds)), proc }
const MsgRecvDef s_gdCliMsgRecv[] = {
    GD_ROW(s_gdRecv106, IGdMsgOnDescribe),  GD_ROW(s_gdRecv107, IGdMsgOnNoView),
    GD_ROW(s_gdRecv108, IGdMsgOnText),      GD_ROW(s_gdRecv109, IGdMsgOnNotice),
    GD_ROW(s_gdRecv10a, IGdMsgOnPiece),     GD_ROW(s_gdRecv10b, IGdMsgOnDialog),
    GD_ROW(s_gdRecv10c, IGdMsgOnReset),     GD_ROW(s_gdRecv10d, IGdMsgOnSequence),
    GD_ROW(s_gdRecv10e, IGdMsgOnTeamColor), GD_ROW(s_gdRecv10f, IGdMsgOnTeamColoring),
    GD_ROW(s_gdRecv110, IGdMsgOnObstacles), GD_ROW(s_gdRecv111, IGdMsgOnValue),
    GD_ROW(s_gdRecv112, IGdMsgOnAgentName), GD_ROW(s_gdRecv113, IGdMsgOnTeam),
    GD_ROW(s_gdRecv114, IGdMsgOnState),
};
#undef GD_ROW

} // namespace

void GadgetMsgTablesRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, nullptr, 0, s_gdCliMsgRecv,
                       uint32_t(std::size(s_gdCliMsgRecv)));
}

// The rows have static storage: the caller may keep the pointer and must not free it.
const MsgRecvDef* GadgetMsgGetRecvDefs(uint32_t* count) {
    *count = uint32_t(std::size(s_gdCliMsgRecv));
    return s_gdCliMsgRecv;
}

// Keeps the pointer and makes no copy, so the table must live until null is set again. The
// handlers call its members without testing them, so none may be null.
void GadgetCliTestSetMapCalls(const GadgetCliMapCalls* calls) {
    s_gdMap = calls ? calls : &s_gdMapCalls;
}

// Gives 0 both for row 0 and for an index past the table.
uint32_t GadgetCliGetSequence(uint32_t index) {
    return index < GADGET_CLI_SEQUENCES ? s_gdSequences[index] : 0;
}
