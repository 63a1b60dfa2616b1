// The mission client's protocol on channel 0: 15 client messages and 68 server
// messages. Each server message is unpacked into a record of 32-bit slots (texts as
// full buffers) and handed to one operation of the mission client.
#include "Kv/Mission/Cli/MsCliMsg.h"

#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliClock.h"
#include "Kv/Mission/Cli/MsCliConfig.h"
#include "Kv/Mission/Cli/MsCliContext.h"
#include "Kv/Mission/Cli/MsCliFeat.h"
#include "Kv/Mission/Cli/MsCliGame.h"
#include "Kv/Mission/Cli/MsCliObserve.h"
#include "Kv/Mission/Cli/MsCliTeam.h"
#include "Kv/Mission/Cli/MsCliMan.h"
#include "Kv/Mission/Cli/MsCliProgress.h"
#include "Kv/Mission/Cli/MsCliTourn.h"

#include "Kv/Const/ConstColor.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcGameCmd.h"
#include "Kv/Party/Cli/PyCliParty.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgChannel.h"

#if defined(_WIN32)
#include "Base/Rtl/File.h"
#endif

#include <cstring>
#include <iterator>

namespace {

// Field commands.
constexpr uint32_t MS_U8 = 0x104;
constexpr uint32_t MS_U16 = 0x204;
constexpr uint32_t MS_U32 = 0x404;
constexpr uint32_t MS_ID = 0x50;
constexpr uint32_t MS_XY = 0x12;
// The part above the low byte is the size in bytes: 0x805 is 8 << 8 | 5, and the 16 and 24 byte
// forms follow the same pattern. In the records these fields are plain byte arrays, such as
// serverTime[8], charId[16] and addr[24].
constexpr uint32_t MS_BYTES8 = 0x805;
constexpr uint32_t MS_BYTES16 = 0x1005;
constexpr uint32_t MS_BYTES24 = 0x1805;
constexpr uint32_t MS_VAR = 0x06;
// MsText(20) gives 0x1417. The number must equal the length of the char16_t array in the record,
// since the text takes up its full buffer there and shifts all that follows.
constexpr uint32_t MsText(uint32_t chars) {
    return chars << 8 | 0x17;
}
// Stands before MS_VAR: the record gets a 32-bit byte count and then a buffer of the given
// maximum, as summaryBytes and summary[1024] in MsMsgCharCreated.
constexpr uint32_t MsCount(uint32_t bytes) {
    return bytes << 8 | 0x0b;
}
// In 0x19e it gives a count followed by room for 16 pairs of mission and version, the layout that
// MsMissionVersionsMsg expects.
constexpr uint32_t MsRepeat(uint32_t count) {
    return count << 8 | 0x0c;
}

// ----- Client messages, in registration order.
const uint32_t s_msSend87[] = {0x87};
// The first entry is the message id, and the entries after it describe the values in the order
// they are passed to send.
const uint32_t s_msSend88[] = {0x88};
const uint32_t s_msSend89[] = {0x89};
const uint32_t s_msSend8a[] = {0x8a, MsText(20), MS_BYTES8};
const uint32_t s_msSend8b[] = {0x8b};
const uint32_t s_msSend8c[] = {0x8c, MS_U16, MS_U8};
const uint32_t s_msSend8d[] = {0x8d, MS_U32};
const uint32_t s_msSend8e[] = {0x8e};
// Sent by MissionCliMapLoad with a pointer to the 16 bytes of the account id.
const uint32_t s_msSend8f[] = {0x8f, MS_BYTES16};
const uint32_t s_msSend90[] = {0x90, MS_U8, MS_U8};
// The sender passes the byte count and then a pointer to the mask. The maximum of 112 has to keep
// up with MISSION_MASK_BYTES.
const uint32_t s_msSend91[] = {0x91, MsCount(112), MS_VAR};
// Carries one queued mission; 16 bits are enough because queued missions are checked to be below
// MISSIONS.
const uint32_t s_msSend92[] = {0x92, MS_U16};
const uint32_t s_msSend93[] = {0x93, MS_U8};
const uint32_t s_msSend94[] = {0x94, MS_U8};
const uint32_t s_msSend95[] = {0x95, MS_U32, MS_U16, MS_U8};

// std::size needs the array itself, not a pointer to it, and counts the leading id as an entry.
#define MS_ROW(cmds)                                                                               \
    { cmds, uint32_t(std::size(cmds)) }
const MsgSendDef s_msCliMsgSend[] = {
    MS_ROW(s_msSend87), MS_ROW(s_msSend88), MS_ROW(s_msSend89), MS_ROW(s_msSend8a),
    MS_ROW(s_msSend8b), MS_ROW(s_msSend8c), MS_ROW(s_msSend8d), MS_ROW(s_msSend8e),
    MS_ROW(s_msSend8f), MS_ROW(s_msSend90), MS_ROW(s_msSend91), MS_ROW(s_msSend92),
    MS_ROW(s_msSend93), MS_ROW(s_msSend94), MS_ROW(s_msSend95),
};
#undef MS_ROW

// ----- Server messages.
const uint32_t s_msRecvTourn[] = {0x170,  MS_U32, MS_U8,  MS_U32, MS_U32, MS_U32, MS_U32, MS_U32,
                                  MS_U32, MS_U8,  MS_U8,  MS_U8,  MS_U8,  MS_U8,  MS_U16, MS_U16,
                                  MS_U16, MS_U16, MS_U16, MS_U32, MS_U8,  MS_U8,  MS_U32, MS_U8};
// Field for field the layout of 0x170 after the id, though each has its own procedure.
const uint32_t s_msRecvTournRepl[] = {
    0x173, MS_U32, MS_U8,  MS_U32, MS_U32, MS_U32, MS_U32, MS_U32, MS_U32, MS_U8, MS_U8,  MS_U8,
    MS_U8, MS_U8,  MS_U16, MS_U16, MS_U16, MS_U16, MS_U16, MS_U32, MS_U8,  MS_U8, MS_U32, MS_U8};
const uint32_t s_msRecv16d[] = {0x16d, MS_U8};
const uint32_t s_msRecv16e[] = {0x16e};
const uint32_t s_msRecv16f[] = {0x16f};
const uint32_t s_msRecv171[] = {0x171, MS_U32};
const uint32_t s_msRecv172[] = {0x172, MS_U32};
const uint32_t s_msRecv174[] = {0x174, MS_U32, MS_U16, MS_U8, MsText(64)};
const uint32_t s_msRecv175[] = {0x175, MS_U32, MS_U16};
const uint32_t s_msRecv176[] = {0x176, MS_U32, MS_U16, MS_U8, MsText(64)};
const uint32_t s_msRecv177[] = {0x177, MS_U16, MsText(64), MsText(6), MS_U16, MS_U8,  MS_U8,
                                MS_U8, MS_U8,  MS_U16,     MS_U16,    MS_U8,  MS_U8,  MS_U8,
                                MS_U8, MS_U16, MS_U16,     MS_U32,    MS_U32, MS_U32, MS_U8};
const uint32_t s_msRecv178[] = {0x178, MS_U32, MS_U16, MS_U8};
const uint32_t s_msRecv179[] = {0x179, MS_U8};
const uint32_t s_msRecv17a[] = {0x17a};
const uint32_t s_msRecv17b[] = {0x17b, MS_U8, MS_U8, MS_U8, MS_U8};
const uint32_t s_msRecv17c[] = {0x17c, MsText(20)};
const uint32_t s_msRecv17d[] = {0x17d};
const uint32_t s_msRecv17e[] = {0x17e, MS_U32};
const uint32_t s_msRecv17f[] = {0x17f, MsText(122), MS_U8, MS_U32, MS_U32};
const uint32_t s_msRecv180[] = {0x180, MS_U32};
const uint32_t s_msRecv181[] = {0x181, MsText(122), MS_U8};
const uint32_t s_msRecv182[] = {0x182, MsText(128), MS_U32};
const uint32_t s_msRecv183[] = {0x183, MsText(128), MsText(256)};
const uint32_t s_msRecv184[] = {0x184, MsText(128), MS_U32};
const uint32_t s_msRecv185[] = {0x185};
const uint32_t s_msRecv186[] = {0x186, MS_U32};
// Unpacks into MsMsgCharCreated: the id bytes, the name, one value, then the summary's count and
// bytes.
const uint32_t s_msRecv187[] = {0x187, MS_BYTES16, MsText(20), MS_U16, MsCount(1024), MS_VAR};
const uint32_t s_msRecv188[] = {0x188};
const uint32_t s_msRecv189[] = {0x189};
const uint32_t s_msRecv18a[] = {0x18a, MS_U32};
const uint32_t s_msRecv18b[] = {0x18b, MS_U8};
const uint32_t s_msRecv18c[] = {0x18c, MS_U16};
const uint32_t s_msRecv18d[] = {0x18d};
const uint32_t s_msRecv18e[] = {0x18e, MS_U16, MS_U16, MS_U32};
const uint32_t s_msRecv190[] = {0x190, MS_U16};
const uint32_t s_msRecv18f[] = {0x18f, MS_U8, MS_U32};
const uint32_t s_msRecv191[] = {0x191,  MS_U16,     MS_U8,       MS_U8,     MS_U8,
                                MS_U32, MsText(64), MsRepeat(8), MsText(20)};
const uint32_t s_msRecv192[] = {0x192, MS_U16, MS_U8};
const uint32_t s_msRecv193[] = {0x193, MS_U8};
// MS_XY fills two slots, x and y, so these six fields make up the seven members that follow the id
// in MsMsgMapLoad.
const uint32_t s_msRecv194[] = {0x194, MS_U32, MS_XY, MS_U16, MS_U8, MS_U8, MS_BYTES8};
const uint32_t s_msRecv195[] = {0x195, MsCount(1024), MS_VAR};
const uint32_t s_msRecv196[] = {0x196, MS_U8, MS_U16, MS_U32};
const uint32_t s_msRecv197[] = {0x197, MS_U8};
// Six fields in the order of MsMsgMapTold. Message 0x1a3 begins with the same six, which is what
// lets MsMsgInstance embed that record.
const uint32_t s_msRecv198[] = {0x198, MS_ID, MS_U16, MS_U8, MS_U32, MS_U8, MS_U8};
const uint32_t s_msRecv199[] = {0x199, MS_U32, MS_U32};
const uint32_t s_msRecv19a[] = {0x19a, MS_U16};
const uint32_t s_msRecv19b[] = {0x19b, MsText(122)};
const uint32_t s_msRecv19c[] = {0x19c, MS_U32,      MS_U16, MS_U16, MS_U8, MS_U8,
                                MS_U8, MsRepeat(2), MS_U8,  MS_U8,  MS_U8, MS_U8,
                                MS_U8, MS_U8,       MS_U8,  MS_U16, MS_U8, MsText(48)};
const uint32_t s_msRecv19d[] = {0x19d};
const uint32_t s_msRecv19e[] = {0x19e, MsRepeat(16), MS_U16, MS_U32};
const uint32_t s_msRecv19f[] = {0x19f,  MS_U8,  MsText(122), MsText(122), MS_U8,
                                MS_U32, MS_U32, MS_U32,      MS_U32};
const uint32_t s_msRecv1a0[] = {0x1a0, MS_U8};
const uint32_t s_msRecv1a1[] = {0x1a1, MS_U8, MS_U8, MS_U32, MS_U32, MS_U32, MS_U32};
const uint32_t s_msRecv1a2[] = {0x1a2, MS_U8, MsText(122), MsText(122)};
const uint32_t s_msRecv1a5[] = {0x1a5,  MS_U8,       MS_U8,  MS_U32, MsText(122),
                                MS_U32, MsText(122), MS_U32, MS_U8,  MS_U8};
const uint32_t s_msRecv1a6[] = {0x1a6, MS_U8};
const uint32_t s_msRecv1a7[] = {0x1a7, MS_U8, MS_U32};
const uint32_t s_msRecv1a8[] = {0x1a8, MS_U8, MS_U32};
// The fields of 0x198, then those of 0x194 with a name of 20 characters put in ahead of the server
// time.
const uint32_t s_msRecv1a3[] = {0x1a3,  MS_ID, MS_U16, MS_U8, MS_U32, MS_U8,      MS_U8,
                                MS_U32, MS_XY, MS_U16, MS_U8, MS_U8,  MsText(20), MS_BYTES8};
const uint32_t s_msRecv1a4[] = {0x1a4, MS_BYTES24, MS_U32, MS_U8, MS_U16, MS_U8, MS_U32};
const uint32_t s_msRecv1a9[] = {0x1a9, MS_U8};
const uint32_t s_msRecv1aa[] = {0x1aa, MS_U32};
const uint32_t s_msRecv1ab[] = {0x1ab, MS_U16, MS_U32, MS_U32, MsText(20)};
const uint32_t s_msRecv1ac[] = {0x1ac, MS_U16, MS_U32, MS_U8, MS_U8, MS_U8, MsText(20)};
const uint32_t s_msRecv1ad[] = {0x1ad,  MS_U16, MS_U8,  MS_U8,  MS_U8,      MS_U8,    MS_U8,
                                MS_U16, MS_U8,  MS_U32, MS_U32, MsText(32), MsText(6)};
const uint32_t s_msRecv1ae[] = {0x1ae, MsText(122)};
const uint32_t s_msRecv1af[] = {0x1af, MS_U32};
const uint32_t s_msRecv1b0[] = {0x1b0, MS_U16, MS_U8, MS_U32};

// ----- Records
struct MsMsgWord {
    uint32_t id;
    uint32_t value;
};
struct MsMsgWord2 {
    uint32_t id;
    uint32_t a, b;
};
struct MsMsgWord3 {
    uint32_t id;
    uint32_t a, b, c;
};
struct MsMsgWord4 {
    uint32_t id;
    uint32_t a, b, c, d;
};
struct MsMsgText20 {
    uint32_t id;
    char16_t text[20];
};
struct MsMsgText122 {
    uint32_t id;
    char16_t text[122];
};
struct MsMsgConfigValue {
    uint32_t id;
    char16_t name[128];
    uint32_t value;
};
struct MsMsgConfigText {
    uint32_t id;
    char16_t name[128];
    char16_t text[256];
};
// The summary buffer has the maximum of the 0x187 layout; summaryBytes tells how much of it is
// filled.
struct MsMsgCharCreated {
    uint32_t id;
    uint8_t charId[16];
    char16_t name[20];
    uint32_t value;
    uint32_t summaryBytes;
    uint8_t summary[1024];
};
// serverTime is a byte array because it begins at offset 28. A 64-bit integer would be aligned to
// 32, leaving a gap that the unpacked stream does not have.
struct MsMsgMapLoad {
    uint32_t id;
    uint32_t fileId;
    uint32_t x, y;
    uint32_t plane;
    uint32_t rotation;
    uint32_t extra;
    uint8_t serverTime[8];
};
struct MsMsgMapTold {
    uint32_t id;
    uint32_t player;
    uint32_t mission;
    uint32_t map;
    uint32_t district;
    uint32_t districtLanguage;
    uint32_t observer;
};
// The embedded record comes first so that the message id stays at offset 0 and both messages can
// share IMsMsgToldIsValid and IMsMsgStoreTold.
struct MsMsgInstance {
    MsMsgMapTold told;
    uint32_t fileId;
    uint32_t x, y;
    uint32_t plane;
    uint32_t rotation;
    uint32_t extra;
    char16_t name[20];
    uint8_t serverTime[8];
};
struct MsMsgRedirect {
    uint32_t id;
    uint8_t addr[24];
    uint32_t territoryWord;
    uint32_t territory; // signed byte
    uint32_t mission;
    uint32_t pvp;
    uint32_t key;
};
// The id, 24 address bytes and five slots of 4 bytes: 4 + 24 + 20 = 48. Padding or a resized
// address would shift the later members away from the stream's layout.
static_assert(sizeof(MsMsgRedirect) == 48);

// An unchecked cast: T has to match the layout in the message's table row, since the compiler
// cannot compare the two.
template <class T> const T& IMsMsg(const void* msg) {
    return *static_cast<const T*>(msg);
}

void IMsMsgSend(std::initializer_list<uintptr_t> values) {
    IMsCliNet().send(values.begin(), uint32_t(values.size()));
}

// The Parts that own these messages' state are not built yet: the rows keep the
// stream's layout and the messages are taken without effect.
uint32_t IMsMsgNotYet(const void*, void*) {
    return 1;
}

uint32_t IMsMsgOnPlayerFlags(const void* msg, void*) {
    const uint32_t flags = IMsMsg<MsMsgWord>(msg).value;
    MissionCliContext* context = IMsCliGet();
    // Only these three bits follow the message; clearing them first lets a flag that was dropped
    // disappear. With flags 5, bit 1 and the game master flag are set and the developer flag is
    // cleared, while the other bits of playerFlags stay.
    context->playerFlags &= ~(1u | PLAYER_FLAG_DEVELOPER | PLAYER_FLAG_GAME_MASTER);
    if (flags & 1)
        context->playerFlags |= 1;
    if (flags & 2)
        context->playerFlags |= PLAYER_FLAG_DEVELOPER;
    if (flags & 4)
        context->playerFlags |= PLAYER_FLAG_GAME_MASTER;
    // The path data can be checked only once a map exists, so a message that comes earlier skips
    // the test.
    if (MapIsCreated() && !MapIsPathDataValid()) {
        LogMsg(LOG_ERROR, "Client pathing data out of sync with server.  You may observe your "
                          "character 'warping' during movement.");
        AgentSetPathDataMismatch();
    }
    FrameBroadcast(UI_MSG_PLAYER_FLAGS, nullptr, nullptr);
    return 1;
}

// The accumulated text, terminated.
const char16_t* IMsMsgAccumulated() {
    TArray<char16_t>& text = IMsCliGet()->text;
    text.Add(u'\0');
    return text.Ptr();
}

// Ends a run of 0x1ae pieces by showing them as one message, green when the value is not zero and
// red when it is. The text is cleared after the broadcast because the record points into it.
uint32_t IMsMsgOnTextShow(const void* msg, void*) {
    MissionCliShowMessage show = {IMsMsgAccumulated(), nullptr, 0, -1.0f,
                                  IMsMsg<MsMsgWord>(msg).value ? 0xFF00FF00u : 0xFFFF0000u};
    FrameBroadcast(UI_MSG_SHOW_MESSAGE, &show, nullptr);
    IMsCliGet()->text.Clear();
    return 1;
}

// The other way a run of 0x1ae pieces can end. Listeners get the address of the text pointer, not
// the text itself.
uint32_t IMsMsgOnTextUnlock(const void*, void*) {
    const char16_t* text = IMsMsgAccumulated();
    FrameBroadcast(UI_MSG_UNLOCK_TEXT, &text, nullptr);
    IMsCliGet()->text.Clear();
    return 1;
}

uint32_t IMsMsgOnTextAppend(const void* msg, void*) {
    const char16_t* text = IMsMsg<MsMsgText122>(msg).text;
    // The length leaves out the terminator, so several pieces join into one unbroken text.
    IMsCliGet()->text.Add(text, StrLen(text));
    return 1;
}

uint32_t IMsMsgOnChapterMasks(const void* msg, void*) {
    const MsMsgWord4& m = IMsMsg<MsMsgWord4>(msg);
    uint32_t* masks = IMsCliGet()->chapterMasks;
    // Stored through the MS_MASK indices, so the array need not follow the order on the wire. The
    // broadcast carries no data and comes last, so that a listener reading the context finds the
    // new masks.
    masks[MS_MASK_A] = m.a;
    masks[MS_MASK_B] = m.b;
    masks[MS_MASK_C] = m.c;
    masks[MS_MASK_D] = m.d;
    FrameBroadcast(UI_MSG_CHAPTER_MASKS, nullptr, nullptr);
    return 1;
}

uint32_t IMsMsgOnCharName(const void* msg, void*) {
    MissionCliSetCharName(IMsMsg<MsMsgText20>(msg).text);
    return 1;
}

uint32_t IMsMsgOnConfigFirst(const void* msg, void*) {
    MissionCliConfigOnFirstValue(IMsMsg<MsMsgConfigValue>(msg).name,
                                 IMsMsg<MsMsgConfigValue>(msg).value);
    return 1;
}

uint32_t IMsMsgOnConfigText(const void* msg, void*) {
    MissionCliConfigOnText(IMsMsg<MsMsgConfigText>(msg).name, IMsMsg<MsMsgConfigText>(msg).text);
    return 1;
}

uint32_t IMsMsgOnConfigValue(const void* msg, void*) {
    MissionCliConfigOnValue(IMsMsg<MsMsgConfigValue>(msg).name,
                            IMsMsg<MsMsgConfigValue>(msg).value);
    return 1;
}

// Kept for MissionCliShowMatchMessage, which prints it in the second line of types 16 and 17; it
// has to arrive before the match message that should show it.
uint32_t IMsMsgOnMatchValue(const void* msg, void*) {
    IMsCliGet()->matchValue = IMsMsg<MsMsgWord>(msg).value;
    return 1;
}

uint32_t IMsMsgOnCharCreated(const void* msg, void*) {
    const MsMsgCharCreated& m = IMsMsg<MsMsgCharCreated>(msg);
    // A summary over the limit drops the whole message: it is logged and the UI hears nothing of
    // the new character.
    if (m.summaryBytes > NET_CHARACTER_SUMMARY_MAX) {
        LogMsg(LOG_ERROR, "IMsMsgOnCharCreated (%u bytes): a summary longer than %u bytes",
               m.summaryBytes, NET_CHARACTER_SUMMARY_MAX);
        return 1;
    }
    MissionCliCharCreated created = {};
    std::memcpy(created.id, m.charId, sizeof(created.id));
    // The name and summary point into the message record, while the id is copied. A listener that
    // needs the texts after the broadcast has to copy them.
    created.name = m.name;
    created.value = m.value;
    created.summaryBytes = m.summaryBytes;
    created.summary = m.summary;
    FrameBroadcast(UI_MSG_CHAR_CREATED, &created, nullptr);
    return 1;
}

// Counts as knowing the map although no mission or map kind comes with it, so the language step
// need not wait for a 0x198.
uint32_t IMsMsgOnPvpInstance(const void*, void*) {
    IMsCliGet()->gameFlags |= MS_GAME_PVP_INSTANCE | MS_GAME_MAP_TOLD;
    MissionCliAnnounceLanguage();
    return 1;
}

// The 0x89 reply goes out before the UI is told.
uint32_t IMsMsgOnCharCreateStart(const void*, void*) {
    IMsMsgSend({0x89});
    FrameBroadcast(UI_MSG_MISSION_93, nullptr, nullptr);
    return 1;
}

uint32_t IMsMsgOnCharCreateFailed(const void* msg, void*) {
    const uint32_t error = IMsMsg<MsMsgWord>(msg).value;
    FrameBroadcast(UI_MSG_CHAR_CREATE_FAILED, &error, nullptr);
    return 1;
}

uint32_t IMsMsgOn18b(const void* msg, void*) {
    const uint32_t value = IMsMsg<MsMsgWord>(msg).value;
    FrameBroadcast(UI_MSG_CREDITS_ROLL, &value, nullptr);
    return 1;
}

uint32_t IMsMsgOnMapReady(const void*, void*) {
    MissionCliMapReadyProc();
    return 1;
}

// Without a map there is nothing to fade, and the message is dropped rather than kept for later.
uint32_t IMsMsgOnEnvFade(const void* msg, void*) {
    const MsMsgWord3& m = IMsMsg<MsMsgWord3>(msg);
    if (MapIsCreated())
        MapEnvFade(m.a, m.b, m.c);
    return 1;
}

uint32_t IMsMsgOnErrorRedirect(const void* msg, void*) {
    MissionCliOnErrorRedirect(IMsMsg<MsMsgWord>(msg).value);
    return 1;
}

uint32_t IMsMsgOnMatch(const void* msg, void*) {
    const MsMsgWord2& m = IMsMsg<MsMsgWord2>(msg);
    MissionCliShowMatchMessage(m.a, m.b);
    return 1;
}

uint32_t IMsMsgOn193(const void* msg, void*) {
    // Reduces the value to a flag in the second word: 2 gives {0, 1}, any other value gives {0,
    // 0}.
    const uint32_t words[2] = {0, IMsMsg<MsMsgWord>(msg).value == 2 ? 1u : 0u};
    FrameBroadcast(UI_MSG_MISSION_98, words, nullptr);
    return 1;
}

void IMsMsgSetServerTime(const uint8_t serverTime[8]) {
    uint64_t time;
    std::memcpy(&time, serverTime, sizeof(time));
    // The difference of server and local time, to be added to the local clock. The subtraction is
    // unsigned and the cast restores the sign: server 1000 and local 1500 give -500.
    IMsCliGet()->clockOffset = int64_t(time - TimeGetFileTime());
}

// The clock offset is set first, so that it already holds when the load is broadcast. The last
// argument asks for the 0x8f reply once the map has loaded.
uint32_t IMsMsgOnMapLoad(const void* msg, void*) {
    const MsMsgMapLoad& m = IMsMsg<MsMsgMapLoad>(msg);
    IMsMsgSetServerTime(m.serverTime);
    MissionCliMapLoad(m.fileId, m.x, m.y, m.rotation, m.extra, 1);
    return 1;
}

void IMsMsgStoreTold(const MsMsgMapTold& m) {
    MissionCliContext* context = IMsCliGet();
    context->playerId = m.player;
    context->mission = m.mission;
    context->map = m.map;
    context->district = int32_t(m.district);
    context->districtLanguage = m.districtLanguage;
    // An observed game leaves playedMission and playedMap alone, so they still name the last one
    // the player took part in.
    if (m.observer) {
        context->playerFlags |= PLAYER_FLAG_OBSERVER;
    } else {
        context->playedMission = m.mission;
        context->playedMap = m.map;
    }
}

// Refuses values outside the tables before they reach the context. MISSION_MAPS itself is not a
// kind of map: the manifest code reads it as no map being known.
bool IMsMsgToldIsValid(const char* function, const MsMsgMapTold& m) {
    if (m.map < MISSION_MAPS && m.mission < MISSIONS)
        return true;
    LogMsg(LOG_ERROR, "%s (mission %u, map %u): no such mission or map kind", function, m.mission,
           m.map);
    return false;
}

// A refused message leaves the context and the told flag untouched, so the language step is not
// run for it.
uint32_t IMsMsgOnMapTold(const void* msg, void*) {
    const MsMsgMapTold& m = IMsMsg<MsMsgMapTold>(msg);
    if (!IMsMsgToldIsValid("IMsMsgOnMapTold", m))
        return 1;
    IMsMsgStoreTold(m);
    IMsCliGet()->gameFlags |= MS_GAME_MAP_TOLD;
    MissionCliAnnounceLanguage();
    return 1;
}

uint32_t IMsMsgOnServerStats(const void* msg, void*) {
    const MsMsgWord2& m = IMsMsg<MsMsgWord2>(msg);
    float value;
    // The first slot holds the bits of a float, not an integer, so they are copied instead of
    // converted.
    std::memcpy(&value, &m.a, sizeof(value));
    KcApiSetServerStats(value, m.b);
    return 1;
}

uint32_t IMsMsgOnMusicTheme(const void* msg, void*) {
    // The hook belongs to an upper module and may be unset; the message then has no effect.
    if (IMsCliUpper().setMusicTheme)
        IMsCliUpper().setMusicTheme(IMsMsg<MsMsgWord>(msg).value);
    return 1;
}

uint32_t IMsMsgOnServerDialog(const void* msg, void*) {
    const char16_t* text = IMsMsg<MsMsgText122>(msg).text;
    FrameBroadcast(UI_MSG_SERVER_DIALOG, &text, nullptr);
    return 1;
}

// Does the work of 0x198, 0x17c and 0x194 in one message. The told values must be stored first
// because MissionCliMapLoad reads the mission and map from the context. In contrast to the
// separate messages, it neither sets the told flag nor runs the language step, and it loads with
// notify 0, so no 0x8f follows.
uint32_t IMsMsgOnInstance(const void* msg, void*) {
    const MsMsgInstance& m = IMsMsg<MsMsgInstance>(msg);
    if (!IMsMsgToldIsValid("IMsMsgOnInstance", m.told))
        return 1;
    IMsMsgStoreTold(m.told);
    IMsMsgSetServerTime(m.serverTime);
    MissionCliSetCharName(m.name);
    MissionCliMapLoad(m.fileId, m.x, m.y, m.rotation, m.extra, 0);
    return 1;
}

uint32_t IMsMsgOnRedirect(const void* msg, void*) {
    const MsMsgRedirect& m = IMsMsg<MsMsgRedirect>(msg);
    // The territory arrives as one unsigned byte in a slot; the casts restore its sign, so 255
    // becomes -1.
    KcApiSetTerritory(int32_t(int8_t(uint8_t(m.territory))));
    MissionCliConnectTarget target = {};
    target.territory = m.territoryWord;
    target.mission = m.mission;
    target.pvp = m.pvp;
    std::memcpy(&target.addr, m.addr, sizeof(target.addr));
    target.key = m.key;
    MissionCliContext* context = IMsCliGet();
    // While a connect is still pending, no second one is begun. The target is put aside in the
    // context with its guild value filled in, and a further redirect in that time replaces it.
    if (!(context->gameFlags & MS_GAME_CONNECT_PENDING)) {
        MissionCliConnect(target, 1);
        return 1;
    }
    context->gameFlags |= MS_GAME_REDIRECT_DEFERRED;
    target.guildValue = GuildCliGetHighValue();
    context->redirect = target;
    return 1;
}

uint32_t IMsMsgOnFireworks(const void* msg, void*) {
    // Starting needs the environment's art, which the map facade takes by name: only the
    // stop is wired until that mapping exists.
    if (IMsMsg<MsMsgWord>(msg).value == 2 && MapIsCreated())
        MapFireworksStop();
    return 1;
}

uint32_t IMsMsgOnServerValue(const void* msg, void*) {
    ItemCliEnableFileNotify();
    IMsCliGet()->serverValue = IMsMsg<MsMsgWord>(msg).value;
    return 1;
}

uint32_t IMsMsgOnDistrict(const void* msg, void*) {
    const uint32_t district = IMsMsg<MsMsgWord>(msg).value;
    IMsCliGet()->district = int32_t(district);
    // The number itself travels in the pointer argument, unlike the broadcasts that pass an
    // address; a listener must cast it and not dereference it.
    FrameBroadcast(UI_MSG_DISTRICT, reinterpret_cast<const void*>(uintptr_t(district)), nullptr);
    return 1;
}

uint32_t IMsMsgOn1b0(const void* msg, void*) {
    const MsMsgWord3& m = IMsMsg<MsMsgWord3>(msg);
    // Copied without the message id, so listeners see three plain words.
    const uint32_t words[3] = {m.a, m.b, m.c};
    FrameBroadcast(UI_MSG_MISSION_99, words, nullptr);
    return 1;
}

#define MS_ROW(cmds, proc)                                                                         \
    { cmds, uint32_t(std::size(cmds)), proc }
// Each row ties a layout to the procedure that casts the unpacked record. A layout and record that
// differ are not caught at compile time, so they have to be changed together.
const MsgRecvDef s_msCliMsgRecv[] = {
    MS_ROW(s_msRecv16d, IMsMsgOnPlayerFlags),
    MS_ROW(s_msRecv16e, IMsCliOnTournBegin),
    MS_ROW(s_msRecv16f, IMsCliOnTournEnd),
    MS_ROW(s_msRecvTourn, IMsCliOnTournAdd),
    MS_ROW(s_msRecv171, IMsCliOnTournRemove),
    MS_ROW(s_msRecv172, IMsCliOnTournDropRounds),
    MS_ROW(s_msRecvTournRepl, IMsCliOnTournReplace),
    MS_ROW(s_msRecv174, IMsCliOnTournRegAdd),
    MS_ROW(s_msRecv175, IMsCliOnTournRegRemove),
    MS_ROW(s_msRecv176, IMsCliOnTournRegUpdate),
    MS_ROW(s_msRecv177, IMsCliOnTournMatch),
    MS_ROW(s_msRecv178, IMsCliOnTournAttach),
    MS_ROW(s_msRecv179, IMsMsgOnTextShow),
    MS_ROW(s_msRecv17a, IMsMsgOnTextUnlock),
    MS_ROW(s_msRecv17b, IMsMsgOnChapterMasks),
    MS_ROW(s_msRecv17c, IMsMsgOnCharName),
    MS_ROW(s_msRecv17d, IMsCliOnClockRemove),
    MS_ROW(s_msRecv17e, IMsCliOnClockValue),
    MS_ROW(s_msRecv17f, IMsCliOnClockStart),
    MS_ROW(s_msRecv180, IMsCliOnClockStop),
    MS_ROW(s_msRecv181, IMsCliOnClockText),
    MS_ROW(s_msRecv182, IMsMsgOnConfigFirst),
    MS_ROW(s_msRecv183, IMsMsgOnConfigText),
    MS_ROW(s_msRecv184, IMsMsgOnConfigValue),
    MS_ROW(s_msRecv185, IMsMsgNotYet),
    MS_ROW(s_msRecv186, IMsMsgOnMatchValue),
    MS_ROW(s_msRecv187, IMsMsgOnCharCreated),
    MS_ROW(s_msRecv188, IMsMsgOnPvpInstance),
    MS_ROW(s_msRecv189, IMsMsgOnCharCreateStart),
    MS_ROW(s_msRecv18a, IMsMsgOnCharCreateFailed),
    MS_ROW(s_msRecv18b, IMsMsgOn18b),
    MS_ROW(s_msRecv18c, IMsMsgNotYet),
    MS_ROW(s_msRecv18d, IMsMsgOnMapReady),
    MS_ROW(s_msRecv18e, IMsMsgOnEnvFade),
    MS_ROW(s_msRecv190, IMsMsgOnErrorRedirect),
    MS_ROW(s_msRecv18f, IMsMsgOnMatch),
    MS_ROW(s_msRecv191, IMsCliOnFeatEntry),
    MS_ROW(s_msRecv192, IMsCliOnFeatComplete),
    MS_ROW(s_msRecv193, IMsMsgOn193),
    MS_ROW(s_msRecv194, IMsMsgOnMapLoad),
    MS_ROW(s_msRecv195, IMsCliOnManifestBytes),
    MS_ROW(s_msRecv196, IMsCliOnManifestStart),
    MS_ROW(s_msRecv197, IMsCliOnManifestPhase),
    MS_ROW(s_msRecv198, IMsMsgOnMapTold),
    MS_ROW(s_msRecv199, IMsMsgOnServerStats),
    MS_ROW(s_msRecv19a, IMsMsgOnMusicTheme),
    MS_ROW(s_msRecv19b, IMsMsgOnServerDialog),
    MS_ROW(s_msRecv19c, MissionCliOnObserveGame),
    MS_ROW(s_msRecv19d, MissionCliOnObserveEnd),
    MS_ROW(s_msRecv19e, IMsCliOnMissionVersions),
    MS_ROW(s_msRecv19f, IMsCliOnProgressAdd),
    MS_ROW(s_msRecv1a0, IMsCliOnProgressRemove),
    MS_ROW(s_msRecv1a1, IMsCliOnProgressUpdate),
    MS_ROW(s_msRecv1a2, IMsCliOnProgressTexts),
    MS_ROW(s_msRecv1a5, MissionCliOnScoreSet),
    MS_ROW(s_msRecv1a6, MissionCliOnScoreRemove),
    MS_ROW(s_msRecv1a7, MissionCliOnScoreResume),
    MS_ROW(s_msRecv1a8, MissionCliOnScoreStop),
    MS_ROW(s_msRecv1a3, IMsMsgOnInstance),
    MS_ROW(s_msRecv1a4, IMsMsgOnRedirect),
    MS_ROW(s_msRecv1a9, IMsMsgOnFireworks),
    MS_ROW(s_msRecv1aa, IMsMsgOnServerValue),
    MS_ROW(s_msRecv1ab, MissionCliOnTeamAccount),
    MS_ROW(s_msRecv1ac, MissionCliOnTeamParty),
    MS_ROW(s_msRecv1ad, MissionCliOnTeamGuild),
    MS_ROW(s_msRecv1ae, IMsMsgOnTextAppend),
    MS_ROW(s_msRecv1af, IMsMsgOnDistrict),
    MS_ROW(s_msRecv1b0, IMsMsgOn1b0),
};
#undef MS_ROW
// These counts fail the build when a row is added or lost without the number being changed too.
static_assert(std::size(s_msCliMsgSend) == 15);
static_assert(std::size(s_msCliMsgRecv) == 68);

// ----- Match messages

constexpr uint32_t MS_RED = 0xFFFF0000;
constexpr uint32_t MS_GREEN = 0xFF00FF00;
constexpr uint32_t MS_WHITE = 0xFFFFFFFF;

// How a match message reads in one of the three views.
struct MsMatchText {
    // An empty initialiser leaves it at 0, which makes MissionCliShowMatchMessage return without a
    // broadcast for that view.
    uint32_t textId; // 0: no message
    bool withTeam;
    uint32_t color; // 0: the default colour
};

// Players see own or other, depending on whether the message is about their team. Observers see
// observing, or observingOther where the row has one and the team is not their own.
struct MsMatchRow {
    MsMatchText own, other, observing;
    MsMatchText observingOther; // observing a team that is not the own one (0: as observing)
};

// Indexed by the message type, so an unused type such as 13 keeps an empty row to hold the later
// ones in place. In row 11 the own team reads 54746 in red and its opponents read 54745 in green.
const MsMatchRow s_msMatchRows[] = {
    /* 0 */ {{2628, false, MS_RED}, {}, {}, {}},
    /* 1 */ {{2629, false, MS_RED}, {}, {}, {}},
    /* 2 */ {{2630, false, 0}, {2631, false, 0}, {2632, true, 0}, {}},
    /* 3 */ {{37712, false, 0}, {54519, false, 0}, {54520, true, 0}, {}},
    /* 4 */ {{2636, false, 0}, {2638, true, 0}, {2636, false, 0}, {2638, true, 0}},
    /* 5 */ {{2633, false, 0}, {2634, false, 0}, {2635, true, 0}, {}},
    /* 6 */ {{2639, false, MS_RED}, {}, {2640, true, 0}, {}},
    /* 7 */ {{2641, false, MS_WHITE}, {2641, false, MS_WHITE}, {2641, false, MS_WHITE}, {}},
    /* 8 */ {{2642, false, MS_WHITE}, {2642, false, MS_WHITE}, {2642, false, MS_WHITE}, {}},
    /* 9 */ {{2643, false, 0}, {2644, false, 0}, {2645, true, 0}, {}},
    /* 10 */ {{28139, false, 0}, {28139, false, 0}, {28139, false, 0}, {}},
    /* 11 */
    {{54746, false, MS_RED},
     {54745, false, MS_GREEN},
     {54747, true, MS_RED},
     {54747, true, MS_WHITE}},
    /* 12 */
    {{58608, false, MS_RED},
     {58608, false, MS_GREEN},
     {58608, false, MS_RED},
     {58608, false, MS_WHITE}},
    /* 13 */ {{}, {}, {}, {}},
    /* 14 */ {{2646, false, MS_WHITE}, {2646, false, MS_WHITE}, {2646, false, MS_WHITE}, {}},
    /* 15 */ {{2647, false, MS_WHITE}, {2647, false, MS_WHITE}, {2647, false, MS_WHITE}, {}},
    /* 16 */ {{2648, false, 0}, {}, {2649, true, 0}, {}},
    /* 17 */ {{2650, false, 0}, {}, {2651, true, 0}, {}},
};

} // namespace

void MissionMsgTablesRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_msCliMsgSend,
                       uint32_t(std::size(s_msCliMsgSend)), s_msCliMsgRecv,
                       uint32_t(std::size(s_msCliMsgRecv)));
}

const MsgRecvDef* MissionMsgGetRecvDefs(uint32_t* count) {
    *count = uint32_t(std::size(s_msCliMsgRecv));
    return s_msCliMsgRecv;
}

const MsgSendDef* MissionMsgGetSendDefs(uint32_t* count) {
    *count = uint32_t(std::size(s_msCliMsgSend));
    return s_msCliMsgSend;
}

// In an outpost a player, though not an observer, starts or continues the mission cache exchange:
// with nothing queued this reports the mask, otherwise it asks for the next manifest. The
// reconnect timer is started on all maps.
void MissionCliMapReadyProc() {
    MissionCliContext* context = IMsCliGet();
    if (context->map == MISSION_MAP_OUTPOST && !(context->playerFlags & PLAYER_FLAG_OBSERVER))
        MissionCliMissionCacheNext();
    MissionCliStartReconnectTimer();
}

void MissionCliOnErrorRedirect(uint32_t mission) {
    const uint32_t pvp = MissionCliIsPvpMission(mission);
    const uint32_t gameType = MissionCliGetGameType(mission, pvp);
    // GAME_TYPES stands for no matching game type; the mission is then logged and the player stays
    // where they are.
    if (gameType == GAME_TYPES) {
        LogMsg(LOG_ERROR, "OnErrorRedirect: ms%d mp%d", mission, pvp);
        return;
    }
    MissionCliChangeMap(gameType, mission, NET_TERRITORY_CURRENT, 0, uint32_t(-1));
}

// Hands the load to the UI and answers the server by its outcome: 0x8b on failure, and 0x8f with
// the account id on success when notify is set.
void MissionCliMapLoad(uint32_t fileId, uint32_t x, uint32_t y, uint32_t rotation, uint32_t extra,
                       uint32_t notify) {
    MissionCliContext* context = IMsCliGet();
    // Stays an empty string in builds other than Windows.
    char16_t path[4] = {}; // FILE_ID_MAX_PATH
#if defined(_WIN32)
    MakeArchiveFileIdPath(fileId, path);
#endif
    // Filled in by a listener through the pointer in the record. If no one sets it, the load
    // counts as failed.
    uint32_t result = 0;
    // Pointers in the record: 64-bit builds carry them whole.
    const MissionCliMapLoadMsg load = {
        path,  context->mission, context->map, x, y, float(rotation) * 2.0f * 3.1415927f / 255.0f,
        extra, &result};
    FrameBroadcast(UI_MSG_MAP_LOAD, &load, nullptr);
    if (!result) {
#if defined(_WIN32)
        uint32_t lowest = 0, highest = 0;
        // After a failed load, the files at both ends of the map file's link range are deleted
        // from the archive; an end of 0 names no file and is skipped.
        if (FileGetLinkRange(nullptr, fileId, &lowest, &highest)) {
            if (lowest)
                FileDeleteId(nullptr, lowest);
            if (highest)
                FileDeleteId(nullptr, highest);
        }
#endif
        IMsMsgSend({0x8b});
        return;
    }
    if (notify) {
        uint8_t guid[16];
        // The array has to live until send returns, since the message is given only its address.
        KcApiGetAccountId(guid);
        IMsMsgSend({0x8f, uintptr_t(guid)});
    }
}

// Picks the row by type, the text by who is looking, and the colour from the row, the viewer or
// the team. Nothing is shown for an unknown type, an empty text or a token without a team.
void MissionCliShowMatchMessage(uint32_t type, uint32_t token) {
    // Token 0 means a message without a team and goes on; a token that finds no team ends the
    // call.
    const MsnTeamParty* team = token ? MsnTeamFind(token) : nullptr;
    if (token && !team)
        return;
    if (type >= std::size(s_msMatchRows))
        return;
    MissionCliContext* context = IMsCliGet();
    const bool observing = context->playerFlags & PLAYER_FLAG_OBSERVER;
    const MsnTeamParty* own = MsnTeamGetParty(PartyCliGetOwnPartyId());
    // Teams are compared by value, not by address. Without a team in the message this is false, so
    // a player then gets the text for other teams.
    const bool ownTeam = team && own && own->GetValue() == team->GetValue();
    const uint32_t color = team ? team->color : 0;
    // Used when the row has no colour of its own: type 2 is green for the own team and red for
    // opponents. For observers the team's colour replaces the green if it has one.
    uint32_t defaultColor = ownTeam || observing ? MS_GREEN : MS_RED;
    if (observing && team && color)
        ConstColorGetTeamArgb(&defaultColor, color);
    const MsMatchRow& row = s_msMatchRows[type];
    // For type 4 an observer reads 2636 about the own team and 2638 with the team name about
    // another. Type 2 has no observingOther text, so both cases fall back to 2632.
    MsMatchText text =
        !observing ? (ownTeam ? row.own : row.other)
                   : (!ownTeam && row.observingOther.textId ? row.observingOther : row.observing);
    if (!text.textId)
        return;
    // A message without a team, or with a team that has no colour, uses text 3 as the name; it
    // shows only in rows marked withTeam.
    const uint32_t teamNameId = color ? ConstColorGetTeamName(color) : 3;
    TextWordArray teamName, first, second;
    const TextParam params[] = {
        {TEXT_PARAM_KIND_SEGMENT_FIRST, uintptr_t(TextEncodeIdTo(&teamName, teamNameId))},
        TEXT_PARAM_END};
    const char16_t* coded = text.withTeam ? TextEncodeIdParamsTo(&first, text.textId, params)
                                          : TextEncodeIdTo(&first, text.textId);
    const char16_t* coded2 = nullptr;
    if (type == 14) {
        coded2 = TextEncodeIdTo(&second, 2653);
    } else if ((type == 16 || type == 17) && ownTeam && !observing) {
        const uint32_t missionType = MissionCliGetMissionType();
        if (missionType != 0 && missionType != 3 && missionType != 16) {
            const TextParam number[] = {{TEXT_PARAM_KIND_NUMBER_FIRST, context->matchValue},
                                        TEXT_PARAM_END};
            coded2 = TextEncodeIdParamsTo(&second, 2652, number);
        }
    }
    // A colour of 0 in the row gives way to the default worked out above.
    MissionCliShowMessage show = {coded, coded2, 0, -1.0f, text.color ? text.color : defaultColor};
    FrameBroadcast(UI_MSG_SHOW_MESSAGE, &show, nullptr);
}
