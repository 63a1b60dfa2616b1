// The cinematic client's tests on the shared game-module harness: a context with slot 12, a
// frame that records the client's broadcasts and answers the game camera's view, agent views
// that record what they are asked, and script bytes built statement by statement.
#pragma once

#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Cinematic/Cli/CiCliContext.h"
#include "Kv/Cinematic/Cli/CiCliMsg.h"
#include "Kv/Cinematic/Cli/CiCliScript.h"

#include "Base/Rtl/Time.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Sound/Snd.h"
#include "support/GameMsgTest.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ci_test {

constexpr uint32_t CI_TEST_CHANNEL = 0x64;
constexpr float PI = 3.14159265358979f;

using gm_test::Broadcast;

// Reads a recorded payload word as the float it carries. The bits are copied, not converted, so
// 0x3F800000 gives 1.0.
inline float F(uint32_t word) {
    float f;
    std::memcpy(&f, &word, 4);
    return f;
}

struct Character {
    uint32_t agent;
    Coord3f position;
    float height;
};

// What the script can ask of the game, plus the record of what it asked. SetUp replaces it with a
// fresh one, so changes do not leak into the next test.
struct World {
    bool answerCamera = true;
    // The default camera is level and 100 away along x, which gives a start distance of 100.
    Coord3f cameraPosition = {100, 0, 0};
    Coord3f cameraLookAt = {0, 0, 0};
    std::vector<Character> characters;
    std::vector<std::string> viewCalls;
};

inline World& W() {
    static World world;
    return world;
}

// Tells how many 32-bit words may be read from a message's payload. Ids not listed give 0, so that
// their payload is not read as plain words.
inline uint32_t PayloadWords(uint32_t id) {
    switch (id) {
    case UI_MSG_CINEMATIC_FADE_IN:
    case UI_MSG_CINEMATIC_BEGIN:
        return 1;
    case UI_MSG_CINEMATIC_70:
    case UI_MSG_CINEMATIC_VALUES:
        return 2;
    case UI_MSG_CINEMATIC_71:
    case UI_MSG_CINEMATIC_FADE_OUT:
        return 3;
    default:
        return 0;
    }
}

// Answers the camera request from World and records messages with ids from 0x10000000 up, then
// passes each message on to FrameDefProc.
inline int RecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_CAMERA_GET_VIEW) {
        // When switched off, the output pointers are left untouched, which is how a test gets a
        // missing game camera.
        if (W().answerCamera) {
            auto* view = static_cast<const CinematicCameraView*>(param);
            *view->position = W().cameraPosition;
            *view->lookAt = W().cameraLookAt;
            *view->fov = 1.0f;
        }
    } else if (hdr->msgId >= 0x10000000) {
        Broadcast broadcast = {hdr->msgId, {}, {}};
        const uint32_t words = param ? PayloadWords(hdr->msgId) : 0;
        for (uint32_t i = 0; i < words; ++i)
            broadcast.words.push_back(static_cast<const uint32_t*>(param)[i]);
        // These two payloads hold pointers to text, so the strings are copied now instead of
        // keeping pointers beyond the call.
        if (hdr->msgId == UI_MSG_CINEMATIC_CAPTION) {
            auto* caption = static_cast<const CinematicUiCaption*>(param);
            broadcast.text = caption->text;
            broadcast.words.push_back(caption->milliseconds);
        } else if (hdr->msgId == UI_MSG_CINEMATIC_TEXTS) {
            auto* texts = static_cast<const CinematicUiTexts*>(param);
            broadcast.text = std::u16string(texts->first) + u"|" + texts->second;
            broadcast.words.push_back(texts->value);
        }
        gm_test::R().broadcasts.push_back(broadcast);
    }
    return FrameDefProc(hdr, param, result);
}

// Returns null for an unknown agent. The pointer refers into the characters vector, so it lasts
// only until that vector is changed.
inline const Character* FindCharacter(uint32_t agent) {
    for (const Character& character : W().characters)
        if (character.agent == agent)
            return &character;
    return nullptr;
}

// The position and height functions dereference the lookup directly, so they may be called only
// for an agent that the first function has confirmed. The table is static because only its address
// is installed.
inline const CinematicCliViewCalls& ViewCalls() {
    static const CinematicCliViewCalls calls = {
        [](uint32_t agent) { return FindCharacter(agent) != nullptr; },
        [](uint32_t agent, Coord3f* position) { *position = FindCharacter(agent)->position; },
        [](uint32_t agent) { return FindCharacter(agent)->height; },
        [](bool on) { W().viewCalls.push_back(on ? "mode on" : "mode off"); },
        [](uint32_t agent, uint32_t statement, uint32_t b, uint32_t c) {
            // The format is "view", agent, statement and two arguments, in decimal, which the
            // tests compare as whole strings.
            W().viewCalls.push_back("view " + std::to_string(agent) + " " +
                                    std::to_string(statement) + " " + std::to_string(b) + " " +
                                    std::to_string(c));
        },
        [](uint32_t agent, HandleRec*) {
            W().viewCalls.push_back("voice " + std::to_string(agent));
        },
        [](uint32_t agent) { W().viewCalls.push_back("unvoice " + std::to_string(agent)); },
    };
    return calls;
}

// Script bytes: a header byte, then statements.
class Bytes {
public:
    // The header is both the first byte of the script and the switch that makes At write group
    // keys.
    explicit Bytes(uint8_t header = 0) : m_header(header) { m_bytes.push_back(header); }
    // Keeps the low byte only, so wider values and negative ones cast to unsigned pass through.
    Bytes& U8(uint32_t v) {
        m_bytes.push_back(uint8_t(v));
        return *this;
    }
    // Low byte first: 0x1234 becomes 34 12, and U32 writes its low half first in the same way.
    Bytes& U16(uint32_t v) { return U8(v).U8(v >> 8); }
    Bytes& U32(uint32_t v) { return U16(v).U16(v >> 16); }
    Bytes& Text(const std::u16string& text) {
        for (char16_t c : text)
            U16(c);
        // A zero 16-bit unit ends the text, so "Look" takes ten bytes.
        return U16(0);
    }
    // A timed statement's id, group key (with a header), track and milliseconds.
    Bytes& At(uint32_t id, uint32_t track, uint32_t ms, uint32_t group = 0) {
        // Writes 6 bytes, or 7 with a group key. A group passed to a Bytes whose header is 0 is
        // dropped.
        U8(id);
        if (m_header)
            U8(group);
        return U8(track).U32(ms);
    }
    const std::vector<uint8_t>& Get() const { return m_bytes; }
    const uint8_t* Data() const { return m_bytes.data(); }
    uint32_t Size() const { return uint32_t(m_bytes.size()); }

private:
    uint8_t m_header;
    std::vector<uint8_t> m_bytes;
};

} // namespace ci_test

// Runs the cinematic client as a module on the game harness, with RecordProc as its frame and the
// recording view calls installed, and owns the one script under test.
class CiCliTest : public CGameMsgTest {
protected:
    void SetUp() override {
        ci_test::W() = ci_test::World();
        AgentContextRegister();
        StartModule({PROP_SLOT_CINEMATIC_CLI, CinematicCliContextCreate, CinematicCliContextDestroy,
                     ci_test::CI_TEST_CHANNEL, CinematicMsgGetRecvDefs, ci_test::RecordProc,
                     0x10000000, 0x10000110});
        TimeSetRealTime(0x12345678, 0x01d00000, 1000); // the sound volumes' fades read it
        CinematicCliInstallViewCalls(&ci_test::ViewCalls());
        CinematicCliTestSetSend(gm_test::SentValues);
    }

    // The script goes first, while the view calls and the module its destructor may use are still
    // in place; the base class shuts down last.
    void TearDown() override {
        delete m_script;
        CinematicCliReset();
        CinematicCliTestSetSend(nullptr);
        CinematicCliInstallViewCalls(nullptr);
        CGameMsgTest::TearDown();
    }

    // A script of the bytes, begun (the start camera taken).
    CinematicScript* Build(const ci_test::Bytes& bytes, bool begin = true) {
        // The old script must go before the new one is made: its destruction sets the running
        // sound key to 0, which would undo the 1 set by its successor.
        delete m_script;
        m_script = new CinematicScript(bytes.Data(), bytes.Size());
        if (begin)
            m_script->Begin();
        // Drops broadcasts from the start and from earlier scripts, so a test counts only those of
        // its own tracks.
        gm_test::R().broadcasts.clear();
        return m_script;
    }

    // Returns copies in the order sent and leaves the record alone, so repeated calls see the same
    // messages plus newer ones.
    std::vector<gm_test::Broadcast> Take(uint32_t id) {
        std::vector<gm_test::Broadcast> out;
        for (const gm_test::Broadcast& broadcast : gm_test::R().broadcasts)
            if (broadcast.id == id)
                out.push_back(broadcast);
        return out;
    }

    // Owned by the fixture; a test that deletes it must set it to null or replace it.
    CinematicScript* m_script = nullptr;
};
