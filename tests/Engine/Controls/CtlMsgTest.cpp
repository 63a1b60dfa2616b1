// The message wrappers against a control that records what reaches it.
#include "Engine/Frame/FrameTestLog.h"

#include "Engine/Controls/Ctl.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// What CtlMsgTestProc last received, as raw values. param and result are only for comparing: once
// the wrapper has returned they may point at its dead locals, so CtlMsgTestReader copies the
// contents into the later fields while the call runs.
struct CtlMsgSeen {
    uint32_t msgId = 0;
    const void* param = nullptr;
    void* result = nullptr;
    // The result word as the wrapper passed it in, read before the control writes. It has to be 0
    // for an unanswered getter to return 0.
    uintptr_t resultBefore = 0;
    // What the parameter pointed at, by the shape.
    float refFloat = 0;
    uint32_t refWord = 0;
    CtlPairMsg pair{};
};
CtlMsgSeen s_ctlMsgSeen;
bool s_ctlMsgWrite = true; // the control writes its result word

// On a 64-bit target the two halves differ, so a wrapper that squeezed the word through a 32-bit
// type would lose 0x12345678 and fail the comparison. A 32-bit target uses the low half alone.
constexpr uintptr_t CTL_MSG_WIDE =
    sizeof(uintptr_t) == 8 ? uintptr_t(0x1234567890ABCDEFull) : 0x90ABCDEFu;

int CtlMsgTestProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // Messages below FRAME_MSG_EX stay out of the record, or one arriving around the tested call
    // could overwrite it.
    if (hdr->msgId < FRAME_MSG_EX)
        return FrameDefProc(hdr, param, result);
    CtlMsgSeen& seen = s_ctlMsgSeen;
    seen.msgId = hdr->msgId;
    seen.param = param;
    seen.result = result;
    // result is read and written as a whole uintptr_t, so this control suits wrappers that pass a
    // word to fill, not those that pass a record.
    if (result)
        seen.resultBefore = *static_cast<uintptr_t*>(result);
    // Adding the id gives each message its own answer: 71 (0x47) turns the low digits CDEF into
    // CE36.
    if (result && s_ctlMsgWrite)
        *static_cast<uintptr_t*>(result) = CTL_MSG_WIDE + hdr->msgId;
    return 0;
}

// SEND passes neither pointer, SET carries the word in param itself, GET uses only result, and
// GET_BY uses both. SET_FLOAT, SET_FLAGS and PAIR pass the address of a value, so they share the
// default check in the test below.
enum CtlMsgShape { SEND, SET, SET_FLOAT, SET_FLAGS, PAIR, GET, GET_BY };

} // namespace

class CtlMsgTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        m_frame = FrameCreate(0, 0, 0, CtlMsgTestProc, nullptr, nullptr);
        // The first test ends with this off, and a static outlives the fixture.
        s_ctlMsgWrite = true;
    }
    FrameId m_frame = 0;
};

TEST_F(CtlMsgTest, EachWrapperSendsItsMessageInItsShape) {
    const uintptr_t w = CTL_MSG_WIDE;
    const struct {
        const char* name;
        CtlMsgShape shape;
        // The id alone does not identify a wrapper: 74 appears below as a plain send, a float, a
        // pair and a query. The shape decides which pointers are checked.
        uint32_t msgId;
        std::function<uintptr_t(FrameId)> call;
    } cases[] = {
        {"CtlSendMsg71", SEND, 71,
         [](FrameId f) {
             CtlSendMsg71(f);
             return uintptr_t(0);
         }},
        {"CtlSendMsg74", SEND, 74,
         [](FrameId f) {
             CtlSendMsg74(f);
             return uintptr_t(0);
         }},
        {"CtlSendMsg80", SEND, 80,
         [](FrameId f) {
             CtlSendMsg80(f);
             return uintptr_t(0);
         }},
        {"CtlSetMsg72", SET, 72,
         [w](FrameId f) {
             CtlSetMsg72(f, w);
             return uintptr_t(0);
         }},
        {"CtlSetMsg75", SET, 75,
         [w](FrameId f) {
             CtlSetMsg75(f, w);
             return uintptr_t(0);
         }},
        {"CtlSetMsg78", SET, 78,
         [w](FrameId f) {
             CtlSetMsg78(f, w);
             return uintptr_t(0);
         }},
        {"CtlSetMsg79", SET, 79,
         [w](FrameId f) {
             CtlSetMsg79(f, w);
             return uintptr_t(0);
         }},
        {"CtlSetMsg80", SET, 80,
         [w](FrameId f) {
             CtlSetMsg80(f, w);
             return uintptr_t(0);
         }},
        {"CtlSetMsg81", SET, 81,
         [w](FrameId f) {
             CtlSetMsg81(f, w);
             return uintptr_t(0);
         }},
        {"CtlSetMsg74", SET_FLOAT, 74,
         [](FrameId f) {
             CtlSetMsg74(f, 2.5f);
             return uintptr_t(0);
         }},
        {"CtlSetRefMsg77", SET_FLAGS, 77,
         [](FrameId f) {
             CtlSetRefMsg77(f, 0x80000001u);
             return uintptr_t(0);
         }},
        {"CtlSetPairMsg74", PAIR, 74,
         [w](FrameId f) {
             CtlSetPairMsg74(f, w, 7);
             return uintptr_t(0);
         }},
        {"CtlSetPairMsg78", PAIR, 78,
         [w](FrameId f) {
             CtlSetPairMsg78(f, w, 7);
             return uintptr_t(0);
         }},
        {"CtlSetPairMsg84", PAIR, 84,
         [w](FrameId f) {
             CtlSetPairMsg84(f, w, 7);
             return uintptr_t(0);
         }},
        {"CtlGetMsg71", GET, 71, [](FrameId f) { return CtlGetMsg71(f); }},
        {"CtlGetMsg73", GET, 73, [](FrameId f) { return CtlGetMsg73(f); }},
        {"CtlGetMsg74b", GET, 74, [](FrameId f) { return CtlGetMsg74b(f); }},
        {"CtlGetMsg75", GET, 75, [](FrameId f) { return CtlGetMsg75(f); }},
        {"CtlGetMsg72b", GET, 72, [](FrameId f) { return CtlGetMsg72b(f); }},
        {"CtlGetMsg72", GET, 72, [](FrameId f) { return CtlGetMsg72(f); }},
        {"CtlGetMsg73Raw", GET, 73, [](FrameId f) { return CtlGetMsg73Raw(f); }},
        {"CtlGetMsg74", GET, 74, [](FrameId f) { return CtlGetMsg74(f); }},
        {"CtlGetByMsg76", GET_BY, 76, [w](FrameId f) { return CtlGetByMsg76(f, w); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so a wrapper that sent nothing leaves msgId at 0 instead of the
        // previous case's values.
        s_ctlMsgSeen = CtlMsgSeen{};
        uintptr_t answer = c.call(m_frame);
        const CtlMsgSeen& seen = s_ctlMsgSeen;
        EXPECT_EQ(seen.msgId, c.msgId);
        switch (c.shape) {
        case SEND:
            EXPECT_EQ(seen.param, nullptr);
            EXPECT_EQ(seen.result, nullptr);
            break;
        case SET:
            EXPECT_EQ(reinterpret_cast<uintptr_t>(seen.param), w) << "the whole word";
            EXPECT_EQ(seen.result, nullptr);
            break;
        case GET:
        case GET_BY:
            EXPECT_EQ(reinterpret_cast<uintptr_t>(seen.param), c.shape == GET_BY ? w : 0);
            ASSERT_NE(seen.result, nullptr);
            EXPECT_EQ(seen.resultBefore, 0u);
            EXPECT_EQ(answer, w + c.msgId);
            break;
        default:
            // The call is over by now, so only the pointer can be checked here. The contents are
            // left to ReferencesPairsAndRecordsCarryTheirContents.
            EXPECT_NE(seen.param, nullptr);
            EXPECT_EQ(seen.result, nullptr);
            break;
        }
    }
    // A getter whose control writes nothing answers 0.
    s_ctlMsgWrite = false;
    EXPECT_EQ(CtlGetMsg73(m_frame), 0u);
    EXPECT_EQ(CtlGetByMsg76(m_frame, 5), 0u);
}

namespace {

// Message 74 comes as a float by reference or as a pair: the test says which.
bool s_ctlMsgPair = false;

// Reads the by-reference and pair parameters while they are alive.
int CtlMsgTestReader(const FrameMsgHdr* hdr, const void* param, void* result) {
    // A plain send of 74 has no param and a query has a result, so only the float and pair forms
    // get in. Nothing in the message tells those two apart, hence s_ctlMsgPair.
    if (hdr->msgId == 74 && !result && param) {
        if (s_ctlMsgPair)
            s_ctlMsgSeen.pair = *static_cast<const CtlPairMsg*>(param);
        else
            s_ctlMsgSeen.refFloat = *static_cast<const float*>(param);
    } else if (hdr->msgId == 77) {
        s_ctlMsgSeen.refWord = *static_cast<const uint32_t*>(param);
    } else if (hdr->msgId == 75 && result) {
        *static_cast<CtlRangeMsg*>(result) = {-3, 9};
    } else if (hdr->msgId == 71 && result) {
        // Two floats are written, so the caller's result needs room for both.
        static_cast<float*>(result)[0] = 12;
        static_cast<float*>(result)[1] = 4;
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

TEST_F(CtlMsgTest, ReferencesPairsAndRecordsCarryTheirContents) {
    FrameId reader = FrameCreate(0, 0, 0, CtlMsgTestReader, nullptr, nullptr);
    s_ctlMsgSeen = CtlMsgSeen{};
    CtlSetRefMsg77(reader, 0x80000001u);
    EXPECT_EQ(s_ctlMsgSeen.refWord, 0x80000001u);
    s_ctlMsgPair = true;
    CtlSetPairMsg74(reader, CTL_MSG_WIDE, 7);
    // Turned off before CtlSetMsg74 below, or its single float would be read as a whole
    // CtlPairMsg.
    s_ctlMsgPair = false;
    EXPECT_EQ(s_ctlMsgSeen.pair.first, CTL_MSG_WIDE);
    EXPECT_EQ(s_ctlMsgSeen.pair.second, 7u);
    CtlSetMsg74(reader, 2.5f);
    EXPECT_EQ(s_ctlMsgSeen.refFloat, 2.5f);

    CtlRangeMsg range{0, 0};
    // One bound is checked in the buffer and the other in the return value, which covers both ways
    // out of the wrapper.
    CtlRangeMsg got = CtlGetIntoMsg75(&range, reader);
    EXPECT_EQ(range.min, -3);
    EXPECT_EQ(got.max, 9);
    float metrics[2] = {0, 0};
    CtlGetIntoMsg71(metrics, reader);
    EXPECT_EQ(metrics[0], 12.0f);
    EXPECT_EQ(metrics[1], 4.0f);
}
