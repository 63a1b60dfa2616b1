// Request tests against the auth peer: builders of the server's messages as their
// unpacked structures, a reader of the client's, and the fixture's extras.
#pragma once

#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/Os/Win32/KcAuthTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kc_test {

// A server message as its unpacked structure: word 0 the id, texts as whole arrays,
// counted arrays as a 32-bit count and the whole array.
class PeerMsg {
public:
    explicit PeerMsg(uint32_t id) { U32(id); }
    PeerMsg& U32(uint32_t value) { return Put(&value, 4); }
    PeerMsg& F32(float value) { return Put(&value, 4); }
    PeerMsg& Bytes(const void* data, size_t bytes) { return Put(data, bytes); }
    PeerMsg& Text(const std::u16string& text, size_t chars) {
        std::vector<char16_t> slot(chars, 0);
        std::memcpy(slot.data(), text.data(), std::min(text.size(), chars - 1) * 2);
        return Put(slot.data(), chars * 2);
    }
    // count elements of elementBytes each, in an array of max elements.
    PeerMsg& Array(const void* data, uint32_t count, uint32_t elementBytes, uint32_t max) {
        U32(count);
        std::vector<uint8_t> slot(size_t(max) * elementBytes, 0);
        if (count)
            std::memcpy(slot.data(), data, size_t(count) * elementBytes);
        return Put(slot.data(), slot.size());
    }
    const std::vector<uint8_t>& Data() const { return m_bytes; }
    operator MsgPeerStep() const { return MsgPeerStep::Send(m_bytes); }

private:
    PeerMsg& Put(const void* data, size_t bytes) {
        auto* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + bytes);
        return *this;
    }
    std::vector<uint8_t> m_bytes;
};

// Reads a client message's unpacked structure field by field.
class PeerRead {
public:
    explicit PeerRead(const std::vector<uint8_t>& msg) : m_msg(msg) {}
    uint32_t U32() {
        uint32_t value = 0;
        Take(&value, 4);
        return value;
    }
    std::vector<uint8_t> Bytes(size_t bytes) {
        std::vector<uint8_t> out(bytes);
        Take(out.data(), bytes);
        return out;
    }
    std::u16string Text(size_t chars) {
        std::vector<char16_t> slot(chars, 0);
        Take(slot.data(), chars * 2);
        return std::u16string(slot.data());
    }
    // A counted array of words of at most max elements.
    std::vector<uint32_t> Words(size_t max) {
        uint32_t count = U32();
        std::vector<uint32_t> out(max);
        Take(out.data(), max * 4);
        out.resize(std::min<size_t>(count, max));
        return out;
    }
    size_t At() const { return m_at; }

private:
    void Take(void* out, size_t bytes) {
        EXPECT_LE(m_at + bytes, m_msg.size()) << "message " << (m_msg.size() ? m_msg[0] : 0u);
        if (m_at + bytes <= m_msg.size())
            std::memcpy(out, m_msg.data() + m_at, bytes);
        m_at += bytes;
    }
    const std::vector<uint8_t>& m_msg;
    size_t m_at = 0;
};

// The auth peer fixture with what the request tests read: the client's messages
// after the opening and the records of the events.
class KcAuthPeerTest : public kc_auth_test::KcAuthPeerFixture {
protected:
    // The client sends four messages before anything of a request: 1, 2, the
    // keep-alive and 35.
    static constexpr size_t OPEN_MESSAGES = 4;

    // The account state outlives a test: what these tests set is put back.
    void SetUp() override {
        KcAuthPeerFixture::SetUp();
        IResetAccount();
    }
    void TearDown() override {
        KcAuthPeerFixture::TearDown();
        IResetAccount();
    }
    static void IResetAccount() {
        KcApiAccountSetName(u"");
        KcApiAccountTestSetLoginStatus(0);
        KcApiAccountReset();
    }

    static std::vector<MsgPeerStep> Open(uint32_t serverWord) {
        return kc_auth_test::KcAuthOpen(serverWord, 0);
    }
    bool PumpEvents(uint32_t code, size_t count) {
        return Pump([code, count] { return CountCode(code) >= count; });
    }
    std::vector<std::vector<uint8_t>> Sent() {
        std::vector<std::vector<uint8_t>> got = m_server->Received();
        if (got.size() <= OPEN_MESSAGES)
            return {};
        return {got.begin() + OPEN_MESSAGES, got.end()};
    }
    static std::vector<AppEvent> Events(uint32_t code) {
        std::vector<AppEvent> out;
        for (const AppEvent& event : s_events())
            if (event.code == code)
                out.push_back(event);
        return out;
    }
    template <class T> static T As(const AppEvent& event) {
        T record = {};
        EXPECT_EQ(event.data.size(), sizeof(T)) << "event " << event.code;
        std::memcpy(&record, event.data.data(), std::min(sizeof(T), event.data.size()));
        return record;
    }
};

} // namespace kc_test
