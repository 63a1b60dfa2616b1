/*
 * Installs itself as the send hook for as long as the object lives. Each buffer is stored whole as
 * a call and then split into packets that point back to it by call index. The answer is settled in
 * steps: the last packet's command gives it, a queued call answer replaces that, and the real
 * entry's answer replaces both when forwarding.
 */
#include "GrDdiRecorder.h"

#include <cstring>

CGrDdiRecorder::CGrDdiRecorder() {
    m_previous = IGrDdiSetSendHook(&CGrDdiRecorder::IHook, this);
}

// Puts back the hook found at construction, so nested recorders must be destroyed in reverse
// order.
CGrDdiRecorder::~CGrDdiRecorder() {
    IGrDdiSetSendHook(m_previous.hook, m_previous.param);
}

std::vector<uint32_t> CGrDdiRecorder::Types() const {
    std::vector<uint32_t> types;
    for (const GrDdiRecordedPacket& p : m_packets)
        types.push_back(p.type);
    return types;
}

std::vector<GrDdiRecordedPacket> CGrDdiRecorder::PacketsOf(uint32_t type) const {
    std::vector<GrDdiRecordedPacket> out;
    for (const GrDdiRecordedPacket& p : m_packets) {
        if (p.type == type)
            out.push_back(p);
    }
    return out;
}

// Scripted and queued answers are kept. This must not run from onPacket, since ISend still writes
// to its call entry afterwards.
void CGrDdiRecorder::Clear() {
    m_calls.clear();
    m_packets.clear();
}

void CGrDdiRecorder::SetDefaultAnswer(uint32_t result) {
    for (uint32_t& answer : m_typeAnswer)
        answer = result;
}

uint32_t CGrDdiRecorder::IHook(void* param, uint32_t interfaceId, uint32_t deviceIndex,
                               uint32_t bytes, void* buffer) {
    return static_cast<CGrDdiRecorder*>(param)->ISend(interfaceId, deviceIndex, bytes, buffer);
}

uint32_t CGrDdiRecorder::ISend(uint32_t interfaceId, uint32_t deviceIndex, uint32_t bytes,
                               void* buffer) {
    // An index, not a reference: onPacket may send again, and the nested call can move m_calls in
    // memory.
    auto call = uint32_t(m_calls.size());
    auto data = static_cast<uint8_t*>(buffer);
    m_calls.push_back({interfaceId, deviceIndex, std::vector<uint8_t>(data, data + bytes), 0});
    uint32_t result = 0;
    // Packets are walked by their size words; a batch by its stated length.
    uint32_t at = 0;
    while (bytes - at >= sizeof(GrDdiPacket)) {
        GrDdiPacket header;
        std::memcpy(&header, data + at, sizeof(header));
        uint32_t length = header.size;
        if (header.type == DDI_DRAW_BATCH && header.size >= sizeof(DdiDrawBatch))
            std::memcpy(&length, data + at + offsetof(DdiDrawBatch, length), sizeof(length));
        // A length that is too short or runs past the end takes the rest of the buffer, so the
        // walk always advances. With 24 bytes left and a size of 0, one packet of 24 bytes is
        // recorded.
        if (length < sizeof(GrDdiPacket) || length > bytes - at)
            length = bytes - at;
        GrDdiRecordedPacket recorded = {call, interfaceId, deviceIndex, header.type,
                                        std::vector<uint8_t>(data + at, data + at + length)};
        m_packets.push_back(recorded);
        if (onPacket)
            onPacket(recorded, data + at);
        result =
            header.type < DDI_COMMANDS ? m_typeAnswer[header.type] : DDI_RESULT_NOT_IMPLEMENTED;
        at += length;
    }
    if (!m_callAnswers.empty()) {
        result = m_callAnswers.front();
        m_callAnswers.pop_front();
    }
    // Runs after the callbacks, so the entry sees whatever they wrote into the buffer. A queued
    // answer has been used up by now even though this one replaces it.
    if (m_forward)
        result = IGrDdiSendDirect(interfaceId, deviceIndex, bytes, buffer);
    m_calls[call].result = result;
    return result;
}
