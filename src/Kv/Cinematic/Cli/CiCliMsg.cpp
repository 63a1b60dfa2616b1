// The cinematic client's protocol on channel 0. Server data never stops the program:
// a message that needs a script while none exists is logged and dropped.
#include "Kv/Cinematic/Cli/CiCliMsg.h"

#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Cinematic/Cli/CiCliContext.h"
#include "Kv/Cinematic/Cli/CiCliScript.h"

#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"

#include <iterator>

namespace {

constexpr uint32_t CI_MSG_U8 = 0x104;
constexpr uint32_t CI_MSG_U16 = 0x204;
constexpr uint32_t CI_MSG_U32 = 0x404;
constexpr uint32_t CI_MSG_VAR = 0x06;
constexpr uint32_t CI_MSG_NAME_CHARS = 80;
constexpr uint32_t CI_MSG_PIECE_BYTES = 1024;

const uint32_t s_ciSend62[] = {0x62};
const MsgSendDef s_ciCliMsgSend[] = {{s_ciSend62, 1}};

const uint32_t s_ciRecvFd[] = {0xfd};
const uint32_t s_ciRecvFe[] = {0xfe, CI_MSG_U8, CI_MSG_U8};
const uint32_t s_ciRecvFf[] = {0xff, CI_MSG_U8};
const uint32_t s_ciRecv100[] = {0x100, CI_MSG_U8};
const uint32_t s_ciRecv101[] = {0x101, CI_MSG_U32, CI_MSG_U16, CI_MSG_NAME_CHARS << 8 | 0x17};
const uint32_t s_ciRecv102[] = {0x102};
const uint32_t s_ciRecv103[] = {0x103, CI_MSG_PIECE_BYTES << 8 | 0x0b, CI_MSG_VAR};
const uint32_t s_ciRecv104[] = {0x104};

// Handlers view a received message through these structs, so the members follow the order of the
// matching receive row. A row with one value, such as 0xff or 0x100, fills value[0] and leaves
// value[1] without meaning.
struct CiMsgWords {
    uint32_t id;
    uint32_t value[2];
};
struct CiMsgToken {
    uint32_t id;
    uint32_t token;
    uint32_t agent;
    char16_t name[CI_MSG_NAME_CHARS];
};
struct CiMsgPiece {
    uint32_t id;
    uint32_t bytes;
    uint8_t data[CI_MSG_PIECE_BYTES];
};

// The cast checks nothing: T must be the struct that fits the row the handler is registered with.
template <class T> const T& ICiMsg(const void* msg) {
    return *static_cast<const T*>(msg);
}

// The name is used for the log line, so each caller passes the operation that was dropped.
CinematicScript* ICiMsgScript(const char* name) {
    CinematicScript* script = ICiCliGet()->script;
    if (!script)
        LogMsg(LOG_ERROR, "%s: no cinematic script", name);
    return script;
}

uint32_t ICiMsgOnFinish(const void*, void*) {
    if (CinematicScript* script = ICiCliGet()->script)
        script->Finish();
    return 1;
}

uint32_t ICiMsgOnValues(const void* msg, void*) {
    CinematicScript* script = ICiCliGet()->script;
    // Begin sets the playing flag, so values that arrive while a script is downloaded but not
    // begun are ignored without a log line.
    if (script && (script->Flags() & CINE_FLAG_PLAYING)) {
        const CiMsgWords& m = ICiMsg<CiMsgWords>(msg);
        const CinematicUiValues values = {m.value[0], m.value[1]};
        FrameBroadcast(UI_MSG_CINEMATIC_VALUES, &values, nullptr);
    }
    return 1;
}

uint32_t ICiMsgOnTrack(const void* msg, void*) {
    if (CinematicScript* script = ICiMsgScript("CinematicCliStartTrack"))
        script->StartTrack(ICiMsg<CiMsgWords>(msg).value[0]);
    return 1;
}

// Plays a cut-scene with no script bytes. A running one must end first because the context's
// pointer is overwritten here. The constructor logs the empty input as invalid and leaves no
// tracks, and the null data tells the UI that this is not a downloaded script.
uint32_t ICiMsgOnEmpty(const void* msg, void*) {
    ICiCliStopRunning();
    CinematicCliContext* context = ICiCliGet();
    context->script = new CinematicScript(nullptr, 0);
    ICiCliStart(nullptr);
    if (ICiMsg<CiMsgWords>(msg).value[0])
        FrameBroadcast(UI_MSG_CINEMATIC_FLAG, nullptr, nullptr);
    return 1;
}

uint32_t ICiMsgOnToken(const void* msg, void*) {
    const CiMsgToken& m = ICiMsg<CiMsgToken>(msg);
    if (CinematicScript* script = ICiMsgScript("CinematicCliAddCharToken")) {
        char16_t name[CI_MSG_NAME_CHARS];
        for (uint32_t i = 0; i < CI_MSG_NAME_CHARS; ++i)
            name[i] = m.name[i];
        // At most 79 characters survive. The forced terminator matters because AddCharToken copies
        // until it meets one.
        name[CI_MSG_NAME_CHARS - 1] = 0;
        script->AddCharToken(m.token, m.agent, name);
    }
    return 1;
}

// Begins the script that the closing piece of the download has built, so this message has to
// follow it.
uint32_t ICiMsgOnBegin(const void*, void*) {
    if (ICiMsgScript("CinematicCliBegin")) {
        const uint32_t data = 1;
        ICiCliStart(&data);
    }
    return 1;
}

// Collects a download piece by piece, and a piece of 0 bytes closes it. Pieces of 1024, 500 and 0
// bytes give a script of 1524 bytes. Any piece ends a cut-scene that is still present, which also
// frees the context's script pointer for the new object.
uint32_t ICiMsgOnPiece(const void* msg, void*) {
    const CiMsgPiece& m = ICiMsg<CiMsgPiece>(msg);
    ICiCliStopRunning();
    CinematicCliContext* context = ICiCliGet();
    if (m.bytes) {
        context->bytes.Add(m.data, m.bytes);
        return 1;
    }
    context->script = new CinematicScript(context->bytes.Ptr(), context->bytes.Count());
    // The constructor has already parsed the bytes into its own arrays, so the buffer can be
    // emptied for the next download.
    context->bytes.Clear();
    return 1;
}

// Uses MarkFinished instead of Finish, which would throw away the queued events at once.
uint32_t ICiMsgOnServerFinish(const void*, void*) {
    if (CinematicScript* script = ICiMsgScript("CinematicCliFinish"))
        script->MarkFinished();
    return 1;
}

// Takes the word count from the array itself, so a row stays right when its message gains a field.
#define CI_ROW(cmds, proc)                                                                         \
    { cmds, uint32_t(std::size(cmds)), proc }
const MsgRecvDef s_ciCliMsgRecv[] = {
    CI_ROW(s_ciRecvFd, ICiMsgOnFinish), CI_ROW(s_ciRecvFe, ICiMsgOnValues),
    CI_ROW(s_ciRecvFf, ICiMsgOnTrack),  CI_ROW(s_ciRecv100, ICiMsgOnEmpty),
    CI_ROW(s_ciRecv101, ICiMsgOnToken), CI_ROW(s_ciRecv102, ICiMsgOnBegin),
    CI_ROW(s_ciRecv103, ICiMsgOnPiece), CI_ROW(s_ciRecv104, ICiMsgOnServerFinish),
};
#undef CI_ROW

} // namespace

void CinematicMsgTablesRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_ciCliMsgSend,
                       uint32_t(std::size(s_ciCliMsgSend)), s_ciCliMsgRecv,
                       uint32_t(std::size(s_ciCliMsgRecv)));
}

const MsgRecvDef* CinematicMsgGetRecvDefs(uint32_t* count) {
    *count = uint32_t(std::size(s_ciCliMsgRecv));
    return s_ciCliMsgRecv;
}

const MsgSendDef* CinematicMsgGetSendDefs(uint32_t* count) {
    *count = uint32_t(std::size(s_ciCliMsgSend));
    return s_ciCliMsgSend;
}
