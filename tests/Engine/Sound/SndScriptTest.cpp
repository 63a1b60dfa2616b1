// The sound-script loader and stack machine, on a fake sound system that records what
// the scripts ask of it. Scripts are written with a small assembler.
#include "SndScriptTest.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Sound/SndScript.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// ---- The assembler ----

SndAsm& SndAsm::Op(uint8_t op) {
    code.push_back(op);
    return *this;
}
// Takes five bytes: the opcode and the value with its low byte first, so -2 becomes FE FF FF FF.
// Jump targets and ip checks in the tests depend on this length.
SndAsm& SndAsm::Push(int32_t value) {
    code.push_back(CMD_PUSH_INT);
    for (int i = 0; i < 4; ++i)
        code.push_back(uint8_t(uint32_t(value) >> (8 * i)));
    return *this;
}
// Takes two bytes. The index is not checked, so a test can write one that the machine has to
// reject, such as 32.
SndAsm& SndAsm::Var(uint8_t op, uint8_t index) {
    code.push_back(op);
    code.push_back(index);
    return *this;
}
// Takes three bytes. The target is an offset from the start of the code, low byte first, and not a
// distance from the jump; 8 is written as 08 00.
SndAsm& SndAsm::Jump(uint8_t op, uint16_t target) {
    code.push_back(op);
    code.push_back(uint8_t(target));
    code.push_back(uint8_t(target >> 8));
    return *this;
}
SndAsm& SndAsm::Name(const char16_t* name) {
    // The terminating zero is stored with the name, hence the + 1. Names follow one another in a
    // single run, and a script refers to them by their order, counted from 0.
    names.insert(names.end(), name, name + StrLen(name) + 1);
    return *this;
}

// An empty part gets no chunk at all, which is how a test makes a file without code or without
// names.
std::vector<uint8_t> SndAsm::File() const {
    HRiff riff = RiffCreate(SND_SCRIPT_FILE_TYPE);
    if (!names.empty()) {
        TArray<uint8_t>* chunk = RiffChunkWrite(riff, SND_SCRIPT_CHUNK_NAMES);
        // The size is passed in bytes, two for each 16-bit unit.
        chunk->Add(reinterpret_cast<const uint8_t*>(names.data()), uint32_t(names.size() * 2));
        RiffChunkWriteEnd(riff, SND_SCRIPT_CHUNK_NAMES);
    }
    if (!code.empty()) {
        TArray<uint8_t>* chunk = RiffChunkWrite(riff, SND_SCRIPT_CHUNK_CODE);
        chunk->Add(code.data(), uint32_t(code.size()));
        RiffChunkWriteEnd(riff, SND_SCRIPT_CHUNK_CODE);
    }
    TArray<uint8_t> out;
    RiffSave(riff, &out);
    HandleClose(riff);
    return std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count());
}

// Writes the script as a file image and reads it back, so each test also passes through the real
// loader.
HSndScriptCode SndAsm::Load(const char16_t* path) const {
    std::vector<uint8_t> image = File();
    // Opened in place, the container reads directly from `image`, so it is closed before that
    // vector goes away. The returned code is used after both are gone and so cannot depend on
    // either.
    HRiff riff = RiffOpen(RIFF_OPEN_IN_PLACE, uint32_t(image.size()), image.data());
    HSndScriptCode result = SndScriptLoad(path, riff);
    HandleClose(riff);
    return result;
}

namespace {

// ---- The fake sound system ----

class FakeSound : public CHandleObject {};

struct FakeHostLog {
    // Holds calls that change something. Plain queries, such as whether a sound is active, are
    // answered without an entry, so polling does not disturb the lists the tests compare.
    std::vector<std::string> calls;
    // Copies, because the script clears its record after a play and the record at that moment
    // would be lost.
    std::vector<SndInfo> plays; // the records of played sounds and music
    // Each entry is a handle of the fake's own, apart from the one the script received. It must be
    // closed exactly once, in EndSounds or in TearDown.
    std::vector<HSound> live;   // sounds the fake still plays
    // Answers for all music at once; a test sets it to false to let the track end.
    bool musicPlays = true;
    uint32_t keys[4] = {};
    // Two presets make 0 and 1 the valid indexes, and 2 the first that is refused.
    uint32_t presets = 2;
};
FakeHostLog s_host;

void HostCall(const std::string& text) {
    s_host.calls.push_back(text);
}
std::string Narrow(const char16_t* text) {
    return LogTestNarrow(text);
}
// Two handles refer to one sound: the fake keeps the first in its list and the script gets the
// duplicate. Either side can close its own without ending the other's.
HSound HostPlay(const char16_t* path, SndInfo* info) {
    HostCall("play " + Narrow(path));
    s_host.plays.push_back(*info);
    HSound sound = HandleCreate(new FakeSound, "HSound", 0);
    s_host.live.push_back(sound);
    return HandleDuplicate(sound);
}
// There is a single handle here and the script receives it. Music is not put in the list of live
// sounds, so musicPlays alone decides whether it plays.
HMusic HostPlayMusic(const char16_t* path, SndInfo* info) {
    HostCall("music " + Narrow(path));
    s_host.plays.push_back(*info);
    return HandleCreate(new FakeSound, "HMusic", 0);
}
void HostAdaptive(int32_t a, int32_t b, int32_t c) {
    HostCall("adaptive " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
}
// The call is only written down and the sound stays in the live list. A script that no longer
// polls after a stop has therefore let go of the sound itself.
void HostStopSound(HSound, uint32_t fadeMs) {
    HostCall("stop " + std::to_string(fadeMs));
}
// Compares the objects behind the handles, because the script holds a duplicate whose handle value
// need not equal the one in the list.
bool HostActive(HSound sound) {
    for (HSound live : s_host.live)
        if (HandleGet(live, 0) == HandleGet(sound, 0))
            return true;
    return false;
}
// Only the x coordinate is logged, cut to a whole number.
void HostPosition(HSound, const float* p) {
    HostCall("position " + std::to_string(int(p[0])));
}
void HostVolume(HSound, float) {
    HostCall("volume");
}
float HostLevel(HSound) {
    return 0.25f;
}
bool HostMusicPlaying(HMusic) {
    return s_host.musicPlays;
}
void HostMusicVolume(HMusic, float) {
    HostCall("music volume");
}
void HostStopMusic() {
    HostCall("stop music");
}
void HostFadeMusic(uint32_t ms) {
    HostCall("fade music " + std::to_string(ms));
}
// The theme 0x0A has bits 1 and 3 set, so a test of bit 3 yields 8. Key 99 stands for an ordinary
// global value, and other keys read as 0.
uint32_t HostGetKey(uint32_t key) {
    if (key == SND_KEY_MUSIC_MODE)
        return 7;
    if (key == SND_KEY_MUSIC_THEME)
        return 0x0000000A;
    return key == 99 ? 1234 : 0;
}
void HostSetKey(uint32_t key, uint32_t value) {
    HostCall("key " + std::to_string(key) + "=" + std::to_string(value));
}
void HostMusicMode(uint32_t mode, uint32_t theme) {
    HostCall("mode " + std::to_string(mode) + " " + std::to_string(theme));
}
void HostCallback(uint32_t key) {
    HostCall("callback " + std::to_string(key));
}
// The scale is logged in percent. Adding 0.5 before the cut to an integer rounds it, so a product
// that falls just below 50 is still written as 50.
void HostTypeScale(uint32_t type, float scale, uint32_t ms) {
    HostCall("scale " + std::to_string(type) + " " + std::to_string(int(scale * 100 + 0.5f)) + " " +
             std::to_string(ms));
}
void HostReverbScale(float scale, uint32_t ms) {
    HostCall("reverb scale " + std::to_string(int(scale * 100 + 0.5f)) + " " + std::to_string(ms));
}
// Category 5 is a 3-D category of sound type 2; any other is 2-D of type 0.
void HostCategory(uint32_t key, int32_t* soundType, int32_t* mode) {
    *soundType = key == 5 ? 2 : 0;
    *mode = key == 5 ? 1 : 0;
}
uint32_t HostPresets() {
    return s_host.presets;
}

// Matched by position with SndScriptHost. Several entries have the same signature, so two that are
// swapped would still compile and send calls to the wrong place.
const SndScriptHost s_fakeHost = {
    HostPlay,      HostPlayMusic,   HostAdaptive,   HostStopSound, HostActive,
    HostPosition,  HostVolume,      HostLevel,      HostMusicPlaying, HostMusicVolume,
    HostStopMusic, HostFadeMusic,   HostGetKey,     HostSetKey,    HostMusicMode,
    HostCallback,  HostTypeScale,   HostReverbScale, HostCategory, HostPresets,
};

class SndScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_host = FakeHostLog();
        SndScriptSetHost(&s_fakeHost);
        // A fixed seed gives the random instructions the same sequence in each test, whatever ran
        // before.
        SndScriptSeedRandom(1);
    }
    void TearDown() override {
        // The context goes first, while the fake host is still set, since it may hold sounds and
        // music. The fake's own handles follow and the host is removed last. A test that closes
        // its context itself must set the member to null.
        if (m_context)
            HandleClose(m_context);
        for (HSound sound : s_host.live)
            HandleClose(sound);
        SndScriptSetHost(nullptr);
    }
    // Loads the script and makes a context for a sound with the flags.
    void Start(const SndAsm& script, uint32_t flags = 0) {
        HSndScriptCode code = script.Load(u"Sounds\\Amb\\wind.scr");
        // A failed assertion here leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(code);
        float position[3] = {10, 20, 30};
        m_context = SndScriptContextCreate(code, position, 2.0f, flags);
        HandleClose(code); // the context holds its own reference
    }
    SndScriptTestState State() const { return SndScriptTestGetState(m_context); }
    // Returns the values in use with the bottom one first, so back() is the top of the stack.
    std::vector<int32_t> Stack() const {
        SndScriptTestState s = State();
        return std::vector<int32_t>(s.stack, s.stack + s.sp);
    }
    // The script's sound ended (the fake no longer plays it).
    void EndSounds() {
        for (HSound sound : s_host.live)
            HandleClose(sound);
        // Emptying the list keeps TearDown from closing the same handles again, and makes
        // HostActive answer false from now on.
        s_host.live.clear();
    }
    HSndScriptContext m_context = nullptr;
};

// The machine ended (ip past the code) and nothing remains to poll.
constexpr uint32_t kEnded = 0;

TEST_F(SndScriptTest, ArithmeticAndComparisonsLeaveTheirResultOnTheStack) {
    struct Case {
        int32_t a, b;
        uint8_t op;
        int32_t result;
    } cases[] = {
        {1, 2, CMD_ADD, 3},          {5, 3, CMD_SUB, 2},          {2, 3, CMD_LESS, 1},
        {3, 2, CMD_LESS, 0},         {-5, 3, CMD_LESS, 1},        {4, 4, CMD_EQUAL, 1},
        {4, 5, CMD_EQUAL, 0},        {4, 5, CMD_NOT_EQUAL, 1},    {4, 4, CMD_NOT_EQUAL, 0},
        {INT32_MAX, 1, CMD_ADD, INT32_MIN}, // wraps, no overflow trap
        {INT32_MIN, 1, CMD_SUB, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.op));
        // The first value pushed is the left operand, so 5, 3 and CMD_SUB give 2. The wait takes
        // its own 1 from the stack and leaves only the result.
        Start(SndAsm().Push(c.a).Push(c.b).Op(c.op).Push(1).Op(CMD_WAIT));
        EXPECT_EQ(SndScriptRun(m_context), 1u);
        EXPECT_EQ(Stack(), std::vector<int32_t>{c.result});
        HandleClose(m_context);
        // Cleared so that TearDown does not close the same handle a second time after the last
        // case.
        m_context = nullptr;
    }
}

TEST_F(SndScriptTest, AWaitReturnsItsTimeAndTheNextRunGoesOn) {
    Start(SndAsm().Push(200).Op(CMD_WAIT).Op(CMD_END));
    EXPECT_EQ(SndScriptRun(m_context), 200u);
    // The push takes five bytes and the wait one. The machine stops behind the wait, so the next
    // run does not repeat it.
    EXPECT_EQ(State().ip, 6u);
    EXPECT_EQ(SndScriptRun(m_context), kEnded);

    // The bounds of a wait: 1 and 300000 wait; 0 and 300001 end the script after 1 ms.
    struct Case {
        int32_t wait;
        uint32_t result;
        bool ended;
    } cases[] = {{1, 1, false}, {300000, 300000, false}, {0, 1, true}, {300001, 1, true}, {-1, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        // Start overwrites the member, so the former context has to be closed first.
        HandleClose(m_context);
        Start(SndAsm().Push(c.wait).Op(CMD_WAIT).Push(9).Op(CMD_END));
        // A wait of 1 and a refused wait both return 1. Only the next run tells them apart: the 9
        // is pushed if the script is still alive.
        EXPECT_EQ(SndScriptRun(m_context), c.result);
        EXPECT_EQ(SndScriptRun(m_context), kEnded);
        EXPECT_EQ(Stack().size(), c.ended ? 0u : 1u); // an ended script runs no further
    }
}

TEST_F(SndScriptTest, TheStackHoldsThirtyTwoValuesAndDropsFurtherPushes) {
    SndAsm script;
    // Each value equals its position, so the top of the stack shows which push was the last to
    // fit: 0 to 31 go in and 32 does not.
    for (int i = 0; i < 33; ++i)
        script.Push(i);
    Start(script.Push(1).Op(CMD_WAIT));
    // Pushes 33 and 34 were dropped: the wait takes 31.
    EXPECT_EQ(SndScriptRun(m_context), 31u);
    std::vector<int32_t> stack = Stack();
    // The wait removed one of the 32 values. The check is an assertion because back() needs a
    // stack that is not empty.
    ASSERT_EQ(stack.size(), 31u);
    EXPECT_EQ(stack.back(), 30);
}

TEST_F(SndScriptTest, VariablesUpToIndexThirtyOne) {
    Start(SndAsm().Push(7).Var(CMD_STORE_VAR, 31).Op(CMD_POP).Var(CMD_PUSH_VAR, 31).Push(1).Op(CMD_WAIT)
              .Push(8).Var(CMD_STORE_VAR, 32).Push(1).Op(CMD_WAIT));
    EXPECT_EQ(SndScriptRun(m_context), 1u);
    // Storing leaves the value on the stack, which is why the script pops it before it reads the
    // variable. The single 7 thus comes from variable 31.
    EXPECT_EQ(Stack(), std::vector<int32_t>{7});
    EXPECT_EQ(State().variables[31], 7);
    // Index 32 is an error: the script ends.
    EXPECT_EQ(SndScriptRun(m_context), kEnded);
    EXPECT_EQ(Stack(), (std::vector<int32_t>{7, 8}));

    // Reading index 32, storing from an empty stack, dropping from one: errors.
    for (SndAsm bad : {SndAsm().Var(CMD_PUSH_VAR, 32), SndAsm().Var(CMD_STORE_VAR, 0),
                       SndAsm().Op(CMD_DROP), SndAsm().Op(CMD_ADD)}) {
        HandleClose(m_context);
        // The push and the wait follow the faulty instruction. If the error were ignored, the run
        // would return 5 and not 0.
        Start(bad.Push(5).Op(CMD_WAIT));
        EXPECT_EQ(SndScriptRun(m_context), kEnded);
        EXPECT_TRUE(Stack().empty());
    }
    // CMD_POP on an empty stack is no error.
    HandleClose(m_context);
    Start(SndAsm().Op(CMD_POP).Push(5).Op(CMD_WAIT));
    // Unlike CMD_DROP, which is among the errors above, CMD_POP lets the script go on to the wait.
    EXPECT_EQ(SndScriptRun(m_context), 5u);
}

TEST_F(SndScriptTest, JumpsLoopsAndTheRunLimit) {
    // v0 = 3; loop: v0 -= 1; jump back while v0 != 0; push 42.
    SndAsm count;
    // Five bytes for the push, two for the store and one for the pop put the start of the loop at
    // offset 8, the target of the jump below.
    count.Push(3).Var(CMD_STORE_VAR, 0).Op(CMD_POP);              // 0..7
    count.Var(CMD_PUSH_VAR, 0).Push(1).Op(CMD_SUB).Var(CMD_STORE_VAR, 0); // 8..16
    // The store leaves the counter on the stack and the jump consumes it. The counter runs 2, 1,
    // 0; the jump is taken twice, then falls through, and 42 is alone on the stack.
    count.Jump(CMD_JUMP_NONZERO, 8).Push(42).Push(1).Op(CMD_WAIT);
    Start(count);
    EXPECT_EQ(SndScriptRun(m_context), 1u);
    EXPECT_EQ(Stack(), std::vector<int32_t>{42});
    EXPECT_EQ(State().variables[0], 0);

    // A jump to the code's end or past it ends the script without error.
    for (uint16_t target : {uint16_t(4), uint16_t(5), uint16_t(0xFFFF)}) {
        HandleClose(m_context);
        // The loader's END is the fifth byte. Target 4 lands on that END, 5 is just behind the
        // code and 0xFFFF far beyond it.
        Start(SndAsm().Jump(CMD_JUMP, target).Op(CMD_END)); // 4 bytes, plus the END appended
        EXPECT_EQ(SndScriptRun(m_context), kEnded);
    }

    // An endless loop is ended after 500 instructions in one run.
    HandleClose(m_context);
    // The pop keeps the stack from filling, so nothing but the instruction count can end this
    // loop.
    Start(SndAsm().Push(1).Op(CMD_POP).Jump(CMD_JUMP, 0));
    EXPECT_EQ(SndScriptRun(m_context), kEnded);
    // 499 instructions then a wait still waits.
    SndAsm atLimit;
    // Two instructions a round make 498, which leaves room for one push and one wait.
    for (int i = 0; i < 249; ++i)
        atLimit.Push(1).Op(CMD_POP);
    HandleClose(m_context);
    Start(atLimit.Push(3).Op(CMD_WAIT)); // instructions 499 and 500
    EXPECT_EQ(SndScriptRun(m_context), 3u);
    SndAsm pastLimit;
    for (int i = 0; i < 249; ++i)
        pastLimit.Push(1).Op(CMD_POP);
    HandleClose(m_context);
    // The added pop finds an empty stack, which is no error, so it changes only the count: it is
    // instruction 499 and the push is 500.
    Start(pastLimit.Op(CMD_POP).Push(3).Op(CMD_WAIT)); // the wait would be instruction 501
    EXPECT_EQ(SndScriptRun(m_context), kEnded);
}

TEST_F(SndScriptTest, BadCodeEndsTheScript) {
    // Opcode 47 exists, 48 does not; operands cut by the code's end.
    Start(SndAsm().Push(99).Op(CMD_GET_GLOBAL).Push(1).Op(CMD_WAIT));
    EXPECT_EQ(SndScriptRun(m_context), 1u);
    EXPECT_EQ(Stack(), std::vector<int32_t>{1234});
    // With the END appended: a push one byte short, a jump two short.
    std::vector<std::vector<uint8_t>> bad = {{48}, {255}, {CMD_PUSH_INT, 1, 2}, {CMD_JUMP}};
    for (const auto& code : bad) {
        HandleClose(m_context);
        SndAsm script;
        // The bytes are set directly, because the assembler's methods write complete operands. The
        // END that the loader adds counts as an operand byte: the push then has three of its four.
        script.code = code;
        Start(script);
        EXPECT_EQ(SndScriptRun(m_context), kEnded);
        EXPECT_TRUE(Stack().empty());
    }
    // A push whose value ends exactly at the last byte reads it (the END appended).
    HandleClose(m_context);
    SndAsm exact;
    exact.code = {CMD_PUSH_INT, 1, 2, 3};
    Start(exact);
    EXPECT_EQ(SndScriptRun(m_context), kEnded);
    // The three given bytes fill the low part, and the appended END, whose opcode is 0x0A, becomes
    // the highest byte. The code is used up after that, so the script ends.
    EXPECT_EQ(Stack(), std::vector<int32_t>{0x0A030201});
}

TEST_F(SndScriptTest, RandomNumbersStayInTheirRangeAndAvoidTheExcludedValue) {
    // CMD_RANDOM_OTHER with a = b = x gives a.
    Start(SndAsm().Push(6).Push(6).Push(6).Op(CMD_RANDOM_OTHER).Push(1).Op(CMD_WAIT));
    EXPECT_EQ(SndScriptRun(m_context), 1u);
    EXPECT_EQ(Stack(), std::vector<int32_t>{6});
    std::vector<int> seen(7);
    // The seed is not set again between rounds, so the generator carries on from one context to
    // the next. With a fresh seed each time, all rounds would give the same pair and the tally
    // below could not fill.
    for (int i = 0; i < 400; ++i) {
        HandleClose(m_context);
        // x = 4 of 2..5 (the bounds in either order), then a plain random 3..1.
        Start(SndAsm().Push(4).Push(5).Push(2).Op(CMD_RANDOM_OTHER).Push(3).Push(1).Op(CMD_RANDOM)
                  .Push(1).Op(CMD_WAIT));
        SndScriptRun(m_context);
        std::vector<int32_t> stack = Stack();
        ASSERT_EQ(stack.size(), 2u);
        // An assertion, not an expectation, because the value is used as an index into `seen` two
        // lines further down.
        ASSERT_TRUE(stack[0] >= 2 && stack[0] <= 5 && stack[0] != 4) << stack[0];
        ASSERT_TRUE(stack[1] >= 1 && stack[1] <= 3) << stack[1];
        ++seen[stack[0]];
    }
    EXPECT_TRUE(seen[2] && seen[3] && seen[5]);
    // The generator restarts with its seed.
    SndScriptSeedRandom(1);
    EXPECT_EQ(SndScriptGetSeed(), 1u);
}

TEST_F(SndScriptTest, APlayHandsTheParameterRecordOverAndStartsAfresh) {
    SndAsm script;
    script.Name(u"step1.mp3").Name(u"step2.mp3");
    // The script gives percentages and the record takes fractions: -50 becomes a pan of -0.5 and
    // 150 a pitch of 1.5.
    script.Push(-50).Op(CMD_PAN).Push(50).Op(CMD_VOLUME).Push(150).Op(CMD_PITCH).Push(2).Op(CMD_RANGE);
    // An envelope key is pushed as time, then value. The second pair puts -2000 at time 1000.
    script.Push(0).Push(-100).Op(CMD_VOLUME_KEY).Push(1000).Push(-2000).Op(CMD_VOLUME_KEY);
    script.Push(1).Op(CMD_PLAY);
    script.Push(0).Op(CMD_PLAY).Push(1).Op(CMD_WAIT);
    Start(script, SND_FLAG_LOOPING | SND_FLAG_PRIORITY | SND_FLAG_HANDLELESS);
    EXPECT_EQ(SndScriptRun(m_context), 1u);
    ASSERT_EQ(s_host.calls.size(), 2u);
    // Names of an ordinary path are joined to the script's folder.
    EXPECT_EQ(s_host.calls[0], "play Sounds\\Amb\\step2.mp3");
    const SndInfo& first = s_host.plays[0];
    uint32_t base = SND_FLAG_PRIORITY | SND_FLAG_HANDLELESS | 1;
    // Of the flags given to the context, priority and handleless stay and looping is left out; a 1
    // is added in the low type bits.
    EXPECT_EQ(State().baseFlags, base);
    // Pan, volume, pitch and the envelope each add their flag to the record. The range changes its
    // field without adding one.
    EXPECT_EQ(first.flags, base | SND_FLAG_PAN | SND_FLAG_VOLUME | SND_FLAG_PITCH | SND_FLAG_VOLUME_ENV);
    EXPECT_FLOAT_EQ(first.pan, -0.5f);
    EXPECT_FLOAT_EQ(first.pitch, 1.5f);
    EXPECT_FLOAT_EQ(first.range, 24.0f);
    EXPECT_EQ(first.position[2], 30.0f);
    ASSERT_EQ(first.volumeEnvelope.KeyCount(), 2u);
    EXPECT_EQ(first.volumeEnvelope.Key(1).i, -2000);
    // The second play has the base flags and empty envelopes again.
    const SndInfo& second = s_host.plays[1];
    EXPECT_EQ(second.flags, base);
    EXPECT_EQ(second.volumeEnvelope.KeyCount(), 0u);
    // Both plays are kept by the script, not only the latest.
    EXPECT_EQ(State().soundCount, 2u);
}

TEST_F(SndScriptTest, ValuesOutOfRangeAreErrorsOfTheInstruction) {
    struct Case {
        SndAsm script;
        bool error;
        const char* call; // what reached the sound system, or ""
    };
    // The operands go on the stack as time, scale, type, so the type is on top when the
    // instruction runs.
    auto type = [](int32_t t, int32_t s) {
        return SndAsm().Push(10).Push(s).Push(t).Op(CMD_TYPE_SCALE);
    };
    auto reverbScale = [](int32_t s) { return SndAsm().Push(10).Push(s).Op(CMD_REVERB_SCALE); };
    std::vector<Case> cases = {
        {type(4, 100), false, "scale 4 100 10"},
        {type(0, 0), false, "scale 0 0 10"},
        {type(5, 50), true, ""},
        {type(-1, 50), true, ""},
        {type(2, 101), true, ""},
        {type(2, -1), true, ""},
        {reverbScale(100), false, "reverb scale 100 10"},
        {reverbScale(101), true, ""},
        {reverbScale(-1), true, ""},
        {SndAsm().Push(101).Op(CMD_PAN), true, ""},
        {SndAsm().Push(100).Op(CMD_PAN), false, ""},
        {SndAsm().Push(19).Op(CMD_PITCH), true, ""},
        {SndAsm().Push(200).Op(CMD_PITCH), false, ""},
        {SndAsm().Push(101).Op(CMD_VOLUME), true, ""},
        {SndAsm().Push(0).Push(1).Op(CMD_VOLUME_KEY), true, ""},
        {SndAsm().Push(0).Push(-10000).Op(CMD_VOLUME_KEY), false, ""},
        {SndAsm().Push(5).Push(0).Op(CMD_VOLUME_KEY).Push(4).Push(0).Op(CMD_VOLUME_KEY), true, ""},
        {SndAsm().Push(-20000).Op(CMD_VOLUME_MB), false, ""}, // clamped, no error
        {SndAsm().Push(12000).Op(CMD_FADE_MUSIC), false, "fade music 12000"},
    };
    // The loop variable is not const, because the push and the wait are appended to the case's own
    // script.
    for (Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.script.code));
        s_host.calls.clear();
        Start(c.script.Push(7).Op(CMD_WAIT));
        // An instruction that is accepted lets the script reach the wait and return 7. An error
        // ends it before that, with no sound to poll, and gives 0.
        EXPECT_EQ(SndScriptRun(m_context), c.error ? kEnded : 7u);
        EXPECT_EQ(s_host.calls.empty() ? "" : s_host.calls[0], c.call);
        HandleClose(m_context);
        m_context = nullptr;
    }
}

TEST_F(SndScriptTest, AReverbRequestNamesAPresetOfTheTable) {
    Start(SndAsm().Push(1).Op(CMD_REVERB).Push(3).Op(CMD_WAIT).Push(2).Op(CMD_REVERB));
    // Before any request the index is -1, so it cannot be mistaken for preset 0.
    EXPECT_EQ(SndScriptGetReverbIndex(m_context), -1);
    EXPECT_EQ(SndScriptRun(m_context), 3u);
    EXPECT_TRUE(SndScriptTakeReverbRequest(m_context));
    EXPECT_FALSE(SndScriptTakeReverbRequest(m_context)); // taken once
    // Taking the request clears only the mark; the index stays readable.
    EXPECT_EQ(SndScriptGetReverbIndex(m_context), 1);
    // Index 2 is past the two presets: an error, the request stays down.
    EXPECT_EQ(SndScriptRun(m_context), kEnded);
    EXPECT_FALSE(SndScriptTakeReverbRequest(m_context));
    EXPECT_EQ(SndScriptGetReverbIndex(m_context), 1);
}

TEST_F(SndScriptTest, ThreeDModesComeFromTheScriptOrTheCategory) {
    SndAsm script;
    script.Name(u"a.mp3");
    script.Push(-50).Op(CMD_PAN).Push(1).Op(CMD_3D_MODE).Push(0).Op(CMD_PLAY); // pan: mode 1 adds nothing
    script.Push(5).Op(CMD_CATEGORY).Push(0).Op(CMD_PLAY);                     // category 5: 3-D
    script.Push(0).Op(CMD_PLAY).Push(1).Op(CMD_WAIT);
    Start(script);
    EXPECT_EQ(SndScriptRun(m_context), 1u);
    ASSERT_EQ(s_host.plays.size(), 3u);
    // The first play's category (key 0, 2-D) sets the script's mode: nothing added.
    EXPECT_EQ(s_host.plays[0].flags & (SND_FLAG_3D | SND_FLAG_RANGE), 0u);
    // The script asked for mode 1 before the first play, but the category of that play decided and
    // left 0. Category 5 on the second play does not change it any more.
    EXPECT_EQ(State().mode3d, 0);
    // The type comes from the category as well: the host reports type 2 for key 5.
    EXPECT_EQ(s_host.plays[1].flags & SND_TYPE_MASK, 2u);
    EXPECT_EQ(s_host.plays[1].flags & SND_FLAG_CATEGORY, SND_FLAG_CATEGORY);
    EXPECT_EQ(s_host.plays[1].categoryKey, 5u);

    HandleClose(m_context);
    // The plays of the first script are removed so that the indexes below count from 0 again.
    s_host.plays.clear();
    SndAsm mode;
    mode.Name(u"a.mp3");
    mode.Push(5).Op(CMD_CATEGORY).Push(0).Op(CMD_PLAY).Push(0).Op(CMD_PLAY);
    mode.Push(2).Op(CMD_3D_MODE).Push(0).Op(CMD_PLAY).Push(1).Op(CMD_WAIT);
    Start(mode);
    EXPECT_EQ(SndScriptRun(m_context), 1u);
    ASSERT_EQ(s_host.plays.size(), 3u);
    // Still the mode set by the first play's category, although the script chose mode 2 later. The
    // third play shows that choice in its own flags.
    EXPECT_EQ(State().mode3d, 1);
    // The mask covers three flag bits. Mode 1 from the category sets two of them, 0x1400, and mode
    // 2 sets all three, 0x1C00.
    EXPECT_EQ(s_host.plays[0].flags & 0x1C00u, 0x1400u);
    EXPECT_EQ(s_host.plays[1].flags & 0x1C00u, 0x1400u); // every play of the script
    EXPECT_EQ(s_host.plays[2].flags & 0x1C00u, 0x1C00u);
}

TEST_F(SndScriptTest, MusicRequestsAndWaitingForSounds) {
    SndAsm script;
    script.Name(u"theme.mp3").Name(u"battle.mp3");
    // The index is on top of the stack. Index 1 selects battle.mp3, so a machine that took the
    // operands in the wrong order would be noticed.
    script.Push(11).Push(12).Push(13).Push(1).Op(CMD_PLAY_MUSIC);    // a, b, c, index
    script.Op(CMD_MUSIC_PLAYING).Op(CMD_MUSIC_MODE).Op(CMD_MUSIC_THEME).Push(3).Op(CMD_MUSIC_THEME_BIT);
    script.Op(CMD_WAIT_SOUNDS).Push(42);
    Start(script);
    EXPECT_EQ(SndScriptRun(m_context), SND_SCRIPT_WAIT_SOUNDS_MS);
    ASSERT_EQ(s_host.calls.size(), 2u);
    EXPECT_EQ(s_host.calls[0], "adaptive 11 12 13");
    EXPECT_EQ(s_host.calls[1], "music Sounds\\Amb\\battle.mp3");
    EXPECT_EQ(s_host.plays[0].flags & SND_TYPE_MASK, 3u);
    // In order: music plays, the mode 7, the theme 10, and bit 3 of that theme, 0x0A & 8, which is
    // 8.
    EXPECT_EQ(Stack(), (std::vector<int32_t>{1, 7, 10, 8}));
    uint32_t waitIp = State().ip;
    EXPECT_EQ(SndScriptRun(m_context), SND_SCRIPT_WAIT_SOUNDS_MS); // still playing
    // The position does not move while something plays, so each run asks again at the same
    // instruction.
    EXPECT_EQ(State().ip, waitIp);
    s_host.musicPlays = false; // the track ended: the run goes on past the wait
    // The script passes the wait and ends in the same run. With no sound and no music left there
    // is nothing to poll, so it returns 0.
    EXPECT_EQ(SndScriptRun(m_context), kEnded);
    EXPECT_EQ(Stack().back(), 42);
    EXPECT_FALSE(State().music);

    // A type-3 play starts music without the adaptive library.
    HandleClose(m_context);
    // The log can be replaced without closing anything: this test has played only music, so the
    // list of live sounds is empty.
    s_host = FakeHostLog();
    Start(SndAsm().Name(u"x.mp3").Push(3).Op(CMD_PLAY_MUSIC), 0);
    EXPECT_EQ(SndScriptRun(m_context), kEnded); // too few values: an error
    HandleClose(m_context);
    SndAsm play3;
    play3.Name(u"x.mp3").Push(0).Push(0).Push(0).Push(0).Op(CMD_PLAY_MUSIC); // type 3 now
    // Starting music leaves the record at type 3, so this ordinary play also goes out as music,
    // with all three adaptive values at 0.
    play3.Push(0).Op(CMD_PLAY).Push(1).Op(CMD_WAIT);
    Start(play3);
    EXPECT_EQ(SndScriptRun(m_context), 1u);
    ASSERT_EQ(s_host.plays.size(), 2u);
    EXPECT_EQ(s_host.calls[2], "adaptive 0 0 0");
    EXPECT_EQ(s_host.calls[3], "music Sounds\\Amb\\x.mp3");
    EXPECT_EQ(s_host.plays[1].flags & SND_FLAG_NO_ADAPTIVE, SND_FLAG_NO_ADAPTIVE);
    // What the ordinary play started is held as the script's music and not counted among its
    // sounds.
    EXPECT_EQ(State().soundCount, 0u);
}

TEST_F(SndScriptTest, AnEndedScriptPollsItsSoundsUntilTheyEnd) {
    // Index 1 is past the list: an error; the sound already started plays on.
    Start(SndAsm().Name(u"a.mp3").Push(0).Op(CMD_PLAY).Push(1).Op(CMD_PLAY).Push(5).Op(CMD_WAIT));
    // The script has ended by its error, but the sound it started is active, so it asks to be run
    // again after the poll time and does not report the end.
    EXPECT_EQ(SndScriptRun(m_context), SND_SCRIPT_POLL_MS);
    EXPECT_EQ(SndScriptGetLevel(m_context), 0.25f);
    float p[3] = {5, 6, 7};
    SndScriptSetPosition(m_context, p);
    SndScriptSetVolume(m_context, 0.5f);
    EXPECT_EQ(s_host.calls.back(), "volume");
    // The new position is also kept in the script's own record and not only passed on to the
    // sounds already playing.
    EXPECT_EQ(State().info->position[0], 5.0f);
    EXPECT_EQ(SndScriptRun(m_context), SND_SCRIPT_POLL_MS);
    EndSounds();
    // With no sound active any more, the poll lets go of the handle and the script reports its
    // end.
    EXPECT_EQ(SndScriptRun(m_context), kEnded);
    EXPECT_EQ(State().soundCount, 0u);
}

TEST_F(SndScriptTest, StopAndResetCloseWhatTheScriptStarted) {
    SndAsm script;
    // Starts a sound and a music track, so both kinds of handle are there for the reset and the
    // stop to release.
    script.Name(u"a.mp3").Push(0).Op(CMD_PLAY).Push(0).Push(0).Push(0).Push(0).Op(CMD_PLAY_MUSIC);
    script.Push(9).Var(CMD_STORE_VAR, 4).Push(50).Op(CMD_WAIT);
    Start(script);
    EXPECT_EQ(SndScriptRun(m_context), 50u);
    SndScriptReset(m_context);
    EXPECT_EQ(State().ip, 0u);
    EXPECT_TRUE(Stack().empty());
    EXPECT_EQ(State().variables[4], 0);
    EXPECT_EQ(State().soundCount, 0u);
    EXPECT_FALSE(State().music);
    // Returning 50 again shows that the whole script ran from offset 0, plays included.
    EXPECT_EQ(SndScriptRun(m_context), 50u); // runs again from the start

    HandleClose(m_context);
    Start(script);
    EXPECT_EQ(SndScriptRun(m_context), 50u);
    s_host.calls.clear();
    SndScriptStop(m_context, 300);
    // The one sound is stopped with the given fade time. The music handle is released without a
    // call to the host.
    EXPECT_EQ(s_host.calls, std::vector<std::string>{"stop 300"});
    EXPECT_FALSE(State().music);
    // The fake still lists the sound as live, so the 0 means the script no longer holds it.
    EXPECT_EQ(SndScriptRun(m_context), kEnded); // the stopped sound is gone
}

TEST_F(SndScriptTest, KeyedValuesCallbacksAndMusicControls) {
    SndAsm script;
    // Setting takes the value first and the key on top. Key 3 reads back 77, and key 4, which was
    // not set, reads 0.
    script.Push(77).Push(3).Op(CMD_SET_LOCAL).Push(3).Op(CMD_GET_LOCAL).Push(4).Op(CMD_GET_LOCAL);
    script.Push(8).Push(1).Op(CMD_SET_GLOBAL).Push(6).Op(CMD_CALLBACK).Push(2).Op(CMD_SET_MUSIC_MODE);
    script.Op(CMD_STOP_MUSIC).Op(CMD_FILTER).Op(CMD_PRIORITY).Push(5).Op(CMD_GET_LOCAL).Push(1).Op(CMD_WAIT);
    Start(script, SND_FLAG_PRIORITY);
    // Sets a local value from outside before the script runs; the script reads it with the same
    // instruction as its own values.
    SndScriptSetValue(m_context, 5, 55);
    EXPECT_EQ(SndScriptRun(m_context), 1u);
    // The 0x2000 was pushed by CMD_PRIORITY for a context made with the priority flag. Values
    // handed to the host leave nothing on the stack.
    EXPECT_EQ(Stack(), (std::vector<int32_t>{77, 0, 0x2000, 55}));
    EXPECT_EQ(s_host.calls, (std::vector<std::string>{"key 1=8", "callback 6", "mode 2 0", "stop music"}));
    EXPECT_TRUE(State().info->flags & SND_FLAG_FILTER);
}

TEST_F(SndScriptTest, TheLoaderReadsNamesAndCodeAndRefusesWhatItCannotUse) {
    SndAsm script;
    script.Name(u"one.mp3").Name(u"two.mp3");
    script.Op(CMD_END);
    HSndScriptCode code = script.Load(u"Sounds\\x.scr");
    ASSERT_TRUE(code);
    // The file already ends with CMD_END, and the loader adds another one all the same, which
    // makes two bytes.
    EXPECT_EQ(SndScriptCodeBytes(code), 2u); // with the END appended
    EXPECT_EQ(SndScriptNameCount(code), 2u);
    float p[3] = {};
    HSndScriptContext context = SndScriptContextCreate(code, p, 0, 0);
    char16_t name[64];
    ASSERT_TRUE(SndScriptGetFileName(context, 1, name, 64));
    EXPECT_EQ(Narrow(name), "Sounds\\two.mp3");
    EXPECT_FALSE(SndScriptGetFileName(context, 2, name, 64));
    HandleClose(context);
    HandleClose(code);

    // An archive script's names stand as they are.
    code = script.Load(u"\x100\x101");
    context = SndScriptContextCreate(code, p, 0, 0);
    ASSERT_TRUE(SndScriptGetFileName(context, 0, name, 64));
    EXPECT_EQ(Narrow(name), "one.mp3");
    HandleClose(context);
    HandleClose(code);

    // Code at the size limit loads, one byte more is refused; so is a file list.
    CLogCapture log;
    SndAsm big;
    // Filler that is only loaded and not run, so its meaning does not matter here.
    big.code.assign(SND_SCRIPT_MAX_CODE_BYTES, CMD_POP);
    code = big.Load(u"big.scr");
    ASSERT_TRUE(code);
    // The limit applies to the code in the file. The appended END comes on top of it, so the
    // loaded size may be one more.
    EXPECT_EQ(SndScriptCodeBytes(code), SND_SCRIPT_MAX_CODE_BYTES + 1);
    HandleClose(code);
    big.code.push_back(CMD_POP);
    EXPECT_FALSE(big.Load(u"big.scr"));
    EXPECT_EQ(log.Take(), "Error: Sound script 'big.scr': code too long\n");

    SndAsm names;
    names.Op(CMD_END);
    // The limit is in bytes and a unit has two, so half as many units fill the list exactly. With
    // the last one set to zero, the whole list is one long name.
    names.names.assign(SND_SCRIPT_MAX_NAME_BYTES / 2, u'a');
    names.names.back() = 0;
    code = names.Load(u"n.scr");
    ASSERT_TRUE(code);
    EXPECT_EQ(SndScriptNameCount(code), 1u);
    HandleClose(code);
    // One more unit brings the list two bytes over the limit.
    names.names.push_back(0);
    EXPECT_FALSE(names.Load(u"n.scr"));
    EXPECT_EQ(log.Take(), "Error: Sound script 'n.scr': bad file list\n");

    // No code; a list of an odd byte count; a name without its terminator is no name.
    EXPECT_FALSE(SndAsm().Name(u"a").Load(u"c.scr"));
    EXPECT_EQ(log.Take(), "Error: Sound script 'c.scr': no code\n");
    // A 3-byte list.
    HRiff riff = RiffCreate(SND_SCRIPT_FILE_TYPE);
    // Written by hand, because the assembler stores whole 16-bit units and cannot make an odd
    // size. The length 3 leaves out the literal's own terminator.
    RiffChunkWrite(riff, SND_SCRIPT_CHUNK_NAMES)->Add(reinterpret_cast<const uint8_t*>("a\0b"), 3);
    RiffChunkWriteEnd(riff, SND_SCRIPT_CHUNK_NAMES);
    RiffChunkWrite(riff, SND_SCRIPT_CHUNK_CODE)->Add(uint8_t(CMD_END));
    RiffChunkWriteEnd(riff, SND_SCRIPT_CHUNK_CODE);
    EXPECT_FALSE(SndScriptLoad(u"d.scr", riff));
    // The loader does not take the container over, not even when it refuses the script; the caller
    // closes it.
    HandleClose(riff);
    EXPECT_EQ(log.Take(), "Error: Sound script 'd.scr': bad file list\n");
    SndAsm unterminated;
    // Set directly, because Name would add the terminator that has to be absent here.
    unterminated.names = {u'a', u'b'};
    code = unterminated.Op(CMD_END).Load(u"e.scr");
    ASSERT_TRUE(code);
    // The script loads in spite of this. Only the unterminated rest is ignored, so there is no
    // name for an index to reach.
    EXPECT_EQ(SndScriptNameCount(code), 0u);
    HandleClose(code);
}

} // namespace
