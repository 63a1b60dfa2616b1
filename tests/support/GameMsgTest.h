// Tests of a channel-0 game module: a context in the module's slot, a frame that records the
// module's broadcasts, its client messages caught by the module's send seam, and server
// messages packed by the test peer's codec into the unpacker on a private channel.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgConn.h"
#include "Net/support/MsgPeerCodec.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace gm_test {

struct Broadcast {
    uint32_t id;
    std::vector<uint32_t> words = {};
    std::u16string text = {}, text2 = {}; // coded or server texts the payload carries
    const void* entry = nullptr;
    bool hasText = false; // the payload's text pointer was set (text may still be empty)
    // Entries are the module's own records: compared by the rest.
    bool operator==(const Broadcast& other) const {
        return id == other.id && words == other.words && text == other.text &&
               text2 == other.text2 && hasText == other.hasText;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Broadcast& b) {
    out << std::hex << b.id << std::dec << " {";
    for (uint32_t w : b.words)
        out << " " << w;
    return out << " }" << (b.text.empty() ? "" : " +text");
}

struct Record {
    std::vector<Broadcast> broadcasts;
    std::vector<std::vector<uint8_t>> sent;     // client message records, as sent
    std::vector<std::vector<uintptr_t>> values; // client messages as their value lists
};

inline Record& R() {
    static Record record;
    return record;
}

inline std::u16string Text(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

inline void Words(Broadcast* b, const void* param, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        b->words.push_back(static_cast<const uint32_t*>(param)[i]);
}

// The send seam's procedure: the client message record as sent.
inline void Sent(const void* record, uint32_t bytes) {
    auto p = static_cast<const uint8_t*>(record);
    R().sent.emplace_back(p, p + bytes);
}

// The same for modules whose seam takes the message's values (the id first).
inline void SentValues(const uintptr_t* values, uint32_t count) {
    R().values.emplace_back(values, values + count);
}

// An unpacked server message built slot by slot; a module's own builder derives from it to
// add its compound fields.
template <class Self> class TMsgRecord {
public:
    explicit TMsgRecord(uint32_t id) { Word(id); }
    Self& Word(uint32_t value) { return Bytes(&value, 4); }
    Self& Half(uint16_t value) { return Bytes(&value, 2); }
    Self& Key(uint8_t first) {
        uint8_t key[16] = {first, 0x5a};
        return Bytes(key, 16);
    }
    Self& Text(const std::u16string& text, uint32_t chars) {
        std::vector<char16_t> buffer(chars, 0);
        std::copy(text.begin(), text.begin() + std::min<size_t>(text.size(), chars),
                  buffer.begin());
        return Bytes(buffer.data(), 2 * chars);
    }
    Self& Bytes(const void* data, size_t bytes) {
        auto p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + bytes);
        return static_cast<Self&>(*this);
    }
    const std::vector<uint8_t>& Get() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

class MsgRecord : public TMsgRecord<MsgRecord> {
public:
    using TMsgRecord::TMsgRecord;
};

// What a module's fixture names. A module without a context slot or without game messages
// leaves those fields null.
struct Module {
    unsigned slot;
    PropCreateProc create;
    PropDestroyProc destroy;
    uint32_t channel; // private to the module's tests
    const MsgRecvDef* (*recvDefs)(uint32_t* count);
    FrameProc recordProc; // records the module's broadcasts into R()
    uint32_t firstUiMsg, lastUiMsg;
};

} // namespace gm_test

class CGameMsgTest : public ::testing::Test {
protected:
    // From the fixture's SetUp.
    void StartModule(const gm_test::Module& module) { StartModules({module}); }
    // Several modules in one context, as the game thread holds them: each module's
    // broadcasts go to its own recording frame (the first is m_frame), and a server
    // message goes to the module whose table receives its id.
    void StartModules(std::initializer_list<gm_test::Module> modules) {
        gm_test::R() = gm_test::Record();
        m_modules.assign(modules.begin(), modules.end());
        TextStartup();
        for (const gm_test::Module& module : m_modules) {
            if (module.create) {
                PropRegisterCreateProc(module.slot, module.create);
                PropRegisterDestroyProc(module.slot, module.destroy);
            }
        }
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        FrameInitialize();
        for (const gm_test::Module& module : m_modules) {
            const FrameId frame = FrameCreate(0, 0, 0, module.recordProc, nullptr, nullptr);
            if (!m_frame)
                m_frame = frame;
            for (uint32_t id = module.firstUiMsg; id <= module.lastUiMsg; ++id)
                FrameSubscribe(frame, id);
            if (!module.recvDefs)
                continue;
            uint32_t count = 0;
            const MsgRecvDef* defs = module.recvDefs(&count);
            // Once per process and table: a channel keeps its rows. Modules may share a
            // channel, as they share channel 0 in the program.
            static std::vector<std::pair<uint32_t, const MsgRecvDef*>> s_gmRegistered;
            const std::pair<uint32_t, const MsgRecvDef*> key = {module.channel, defs};
            if (std::find(s_gmRegistered.begin(), s_gmRegistered.end(), key) ==
                s_gmRegistered.end()) {
                MsgChannelRegister(module.channel, nullptr, nullptr, 0, defs, count);
                s_gmRegistered.push_back(key);
            }
            m_codec.AddSendDefs(defs, count);
        }
        m_log.Take();
    }

    void TearDown() override {
        FrameShutdown();
        FrameIdReleasePending();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }

    // The server's bytes of the message through the client's unpacker and dispatch.
    template <class Self> bool Receive(const gm_test::TMsgRecord<Self>& record) {
        std::vector<uint8_t> wire;
        m_codec.Pack(record.Get().data(), uint32_t(record.Get().size()), &wire);
        MsgConn* mc = MsgConnCreate(nullptr, ChannelOf(record.Get()), nullptr);
        MsgBitReaderSetData(&mc->bitReader, wire.data(), uint32_t(wire.size()));
        const bool ok = MsgConnParse(mc, nullptr);
        MsgConnClose(mc, false, 0);
        return ok;
    }
    void Receive0(uint32_t id) { EXPECT_TRUE(Receive(gm_test::MsgRecord(id))); }
    void Receive1(uint32_t id, uint32_t a) { EXPECT_TRUE(Receive(gm_test::MsgRecord(id).Word(a))); }
    void Receive2(uint32_t id, uint32_t a, uint32_t b) {
        EXPECT_TRUE(Receive(gm_test::MsgRecord(id).Word(a).Word(b)));
    }
    void Receive3(uint32_t id, uint32_t a, uint32_t b, uint32_t c) {
        EXPECT_TRUE(Receive(gm_test::MsgRecord(id).Word(a).Word(b).Word(c)));
    }

    void Clear() {
        gm_test::R().broadcasts.clear();
        gm_test::R().sent.clear();
        gm_test::R().values.clear();
        m_log.Take();
    }
    std::vector<uint32_t> Ids() const {
        std::vector<uint32_t> ids;
        for (const gm_test::Broadcast& b : gm_test::R().broadcasts)
            ids.push_back(b.id);
        return ids;
    }
    const gm_test::Broadcast& B(size_t i) const { return gm_test::R().broadcasts.at(i); }
    // The client messages sent, as their 32-bit words (texts as character pairs).
    std::vector<uint32_t> SentWords(uint32_t index) const {
        const std::vector<uint8_t>& bytes = gm_test::R().sent.at(index);
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        return words;
    }
    std::vector<uint32_t> SentIds() const {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < gm_test::R().sent.size(); ++i)
            ids.push_back(SentWords(i)[0]);
        return ids;
    }

    CLogCapture m_log;
    FrameId m_frame = 0;
    uint8_t m_key[20] = {};
    CMsgPeerCodec m_codec{m_key};

private:
    // The channel of the module that receives the record's message id.
    uint32_t ChannelOf(const std::vector<uint8_t>& record) const {
        uint32_t id = 0;
        std::memcpy(&id, record.data(), record.size() < 4 ? record.size() : 4);
        for (const gm_test::Module& module : m_modules) {
            if (!module.recvDefs)
                continue;
            uint32_t count = 0;
            const MsgRecvDef* defs = module.recvDefs(&count);
            for (uint32_t i = 0; i < count; ++i)
                if (defs[i].count && defs[i].cmds[0] == id)
                    return module.channel;
        }
        return m_modules.empty() ? 0 : m_modules.front().channel;
    }

    std::vector<gm_test::Module> m_modules;
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};
