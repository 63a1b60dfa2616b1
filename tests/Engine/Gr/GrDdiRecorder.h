// The recording back end: a double behind the IGrDdiSend seam that logs every buffer
// the core sends, answers by script and can call back into the core during a call.
// It arms the seam while it lives; tests that need the packets a back end receives
// use it as their capture.
#pragma once

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDdiSend.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

struct GrDdiRecordedPacket {
    uint32_t call;        // index of the IGrDdiSend call that carried it
    uint32_t interfaceId; // as sent
    uint32_t deviceIndex;
    uint32_t type;
    std::vector<uint8_t> bytes; // the whole packet; a batch with its sub-packets
};

struct GrDdiRecordedCall {
    uint32_t interfaceId;
    uint32_t deviceIndex;
    std::vector<uint8_t> bytes;
    uint32_t result; // what the recorder answered
};

class CGrDdiRecorder {
public:
    CGrDdiRecorder();
    ~CGrDdiRecorder();
    CGrDdiRecorder(const CGrDdiRecorder&) = delete;
    CGrDdiRecorder& operator=(const CGrDdiRecorder&) = delete;

    const std::vector<GrDdiRecordedCall>& Calls() const { return m_calls; }
    const std::vector<GrDdiRecordedPacket>& Packets() const { return m_packets; }
    // The command of every packet, in order.
    std::vector<uint32_t> Types() const;
    // The packets of one command.
    std::vector<GrDdiRecordedPacket> PacketsOf(uint32_t type) const;
    void Clear();

    // Answers: the next calls take the queued call answers in order; otherwise a call
    // answers the answer of its last packet's command (default 0).
    void SetAnswer(uint32_t type, uint32_t result) { m_typeAnswer[type] = result; }
    void SetDefaultAnswer(uint32_t result);
    void QueueCallAnswer(uint32_t result) { m_callAnswers.push_back(result); }
    // Called for each packet during the call, with the live packet (its out fields
    // may be written); may call back into the core and queue packets.
    std::function<void(const GrDdiRecordedPacket& recorded, void* packet)> onPacket;
    // Passes every buffer on to the interface's real entry after recording it, and
    // answers what the entry answered.
    void SetForward(bool forward) { m_forward = forward; }

private:
    static uint32_t IHook(void* param, uint32_t interfaceId, uint32_t deviceIndex, uint32_t bytes,
                          void* buffer);
    uint32_t ISend(uint32_t interfaceId, uint32_t deviceIndex, uint32_t bytes, void* buffer);

    GrDdiSendHookRec m_previous;
    std::vector<GrDdiRecordedCall> m_calls;
    std::vector<GrDdiRecordedPacket> m_packets;
    uint32_t m_typeAnswer[DDI_COMMANDS] = {};
    std::deque<uint32_t> m_callAnswers;
    bool m_forward = false;
};
