/*
 * Translates messages between fixed-slot structures and a packed byte stream, driven by
 * definitions: word lists whose word 0 is the id and whose other words each describe a slot.
 * Sending runs through Pack, which checks the structure size, and then the send cipher. Received
 * bytes are deciphered on arrival into m_plain, from which Next takes one whole message at a time.
 * A definition must be added before a message that uses it.
 */
#include "Net/support/MsgPeerCodec.h"

#include "Base/Crypt/CptApi.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// Bytes a command takes in the structure, which can differ from its bytes on the wire. The low 4
// bits are the kind, bits 4 to 7 a shift, the rest a count. Kinds 4 and 8 send count bytes but
// occupy a 4-byte slot; 0x307 is text with 3 two-byte units, so 6 bytes.
uint32_t PeerSlotBytes(uint32_t cmd, uint32_t varSlot) {
    uint32_t count = cmd >> 8;
    switch (cmd & 15) {
    case 2:
        return 8;
    case 3:
        return 12;
    case 5:
    case 9:
        return count;
    case 6:
    case 10:
        return varSlot;
    case 7:
        return 2 * count;
    default:
        return 4;
    }
}

uint32_t PeerLoad32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PeerStore32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        p[k] = uint8_t(v >> (8 * k));
}

} // namespace

// RC4 key setup over a mixed copy of the key. The finished table is copied, so both directions
// start equal and then advance separately.
CMsgPeerCodec::CMsgPeerCodec(const uint8_t key[20]) {
    uint8_t mixed[20];
    std::memcpy(mixed, key, 20);
    ICryptKeyMix(mixed);
    for (int k = 0; k < 256; ++k)
        m_send.s[k] = uint8_t(k);
    for (uint32_t k = 0, m = 0; k < 256; ++k) {
        m = (m + m_send.s[k] + mixed[k % 20]) & 255;
        std::swap(m_send.s[k], m_send.s[m]);
    }
    m_recv = m_send;
}

// XOR undoes itself, so this both enciphers and deciphers. The state carries over between calls:
// chunk sizes don't matter, but a byte skipped or passed twice garbles what follows.
void CMsgPeerCodec::IRc4(Rc4* st, uint8_t* data, size_t bytes) {
    for (size_t k = 0; k < bytes; ++k) {
        st->i = (st->i + 1) & 255;
        st->j = (st->j + st->s[st->i]) & 255;
        std::swap(st->s[st->i], st->s[st->j]);
        data[k] ^= st->s[(st->s[st->i] + st->s[st->j]) & 255];
    }
}

void CMsgPeerCodec::AddSendDefs(const MsgRecvDef* defs, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k)
        AddSendDef(defs[k].cmds, defs[k].count);
}

void CMsgPeerCodec::AddRecvDefs(const MsgSendDef* defs, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k)
        AddRecvDef(defs[k].cmds, defs[k].count);
}

// Word 0 is the key, so count must be at least 1; a second definition of an id replaces the first.
void CMsgPeerCodec::AddSendDef(const uint32_t* cmds, uint32_t count) {
    m_sendDefs[cmds[0]].assign(cmds, cmds + count);
}

void CMsgPeerCodec::AddRecvDef(const uint32_t* cmds, uint32_t count) {
    m_recvDefs[cmds[0]].assign(cmds, cmds + count);
}

uint32_t CMsgPeerCodec::StructBytes(const uint32_t* cmds, uint32_t count) {
    uint32_t bytes = 4, varSlot = 0, groupStart = 0, groupMax = 0;
    for (uint32_t k = 1; k < count; ++k) {
        if ((cmds[k] & 15) == 11)
            varSlot = (cmds[k] >> 8) << ((cmds[k] >> 4) & 15);
        bytes += PeerSlotBytes(cmds[k], varSlot);
        if ((cmds[k] & 15) == 12) {
            groupStart = bytes;
            groupMax = cmds[k] >> 8;
        }
    }
    // A group runs to the end of the definition and is reserved at its maximum: with 12 bytes up
    // to its items, 12 bytes per item and maximum 3, the size is 12 + 3 * 12 = 48.
    if (groupStart)
        bytes = groupStart + groupMax * (bytes - groupStart);
    return bytes;
}

// The id is read before the size is checked, so msg must hold at least 4 bytes.
void CMsgPeerCodec::Pack(const void* msg, uint32_t bytes, std::vector<uint8_t>* plain) const {
    auto* base = static_cast<const uint8_t*>(msg);
    uint32_t id = PeerLoad32(base);
    auto found = m_sendDefs.find(id);
    if (found == m_sendDefs.end())
        throw std::logic_error("peer: no definition to send this id");
    const std::vector<uint32_t>& def = found->second;
    if (StructBytes(def.data(), uint32_t(def.size())) != bytes)
        throw std::logic_error("peer: structure size differs from the definition");
    plain->push_back(uint8_t(id));
    plain->push_back(uint8_t(id >> 8));
    size_t pos = 4, varBytes = 0, varSlot = 0, groupCmd = 0, items = 0, done = 0;
    for (size_t k = 1; k < def.size(); ++k) {
        uint32_t cmd = def[k], count = cmd >> 8, index = (cmd >> 4) & 15;
        const uint8_t* slot = base + pos;
        switch (cmd & 15) {
        case 4:
        case 8:
            plain->insert(plain->end(), slot, slot + count);
            break;
        case 6:
        case 10:
            plain->insert(plain->end(), slot, slot + varBytes);
            break;
        case 7: {
            uint32_t len = 0;
            while (len < count && (slot[2 * len] | slot[2 * len + 1]))
                ++len;
            // The wire carries a length instead of the terminator, but the slot must still have
            // room for one.
            if (len >= count)
                throw std::logic_error("peer: text without room for its terminator");
            plain->push_back(uint8_t(len));
            plain->push_back(uint8_t(len >> 8));
            plain->insert(plain->end(), slot, slot + 2 * len);
            break;
        }
        case 11: {
            uint32_t n = PeerLoad32(slot);
            // With shift 1 and maximum 4, 3 elements put 6 bytes on the wire while pos moves on by
            // the full 8.
            varBytes = size_t(n) << index;
            varSlot = size_t(count) << index;
            plain->push_back(uint8_t(n));
            plain->push_back(uint8_t(n >> 8));
            break;
        }
        case 12:
            items = PeerLoad32(slot);
            plain->push_back(uint8_t(items));
            groupCmd = k + 1;
            break;
        default:
            plain->insert(plain->end(), slot, slot + PeerSlotBytes(cmd, 0));
            break;
        }
        pos += PeerSlotBytes(cmd, uint32_t(varSlot));
        // The rest of the definition describes one item, which must not be packed even once here.
        if ((cmd & 15) == 12 && !items)
            break;
        // Another item follows: the loop's ++k lands on the group's first command again.
        if (k + 1 == def.size() && groupCmd && ++done < items)
            k = groupCmd - 1;
    }
}

std::vector<uint8_t> CMsgPeerCodec::Seal(const void* msg, uint32_t bytes) {
    std::vector<uint8_t> out;
    Pack(msg, bytes, &out);
    SendCipher(out.data(), out.size());
    return out;
}

void CMsgPeerCodec::Feed(const void* data, size_t bytes) {
    size_t at = m_plain.size();
    m_plain.insert(m_plain.end(), static_cast<const uint8_t*>(data),
                   static_cast<const uint8_t*>(data) + bytes);
    RecvCipher(m_plain.data() + at, bytes);
}

// Reads with a local position and moves m_taken only at the end, so after NeedMore the next call
// parses the same message from its start. msg may be overwritten even when no message results.
CMsgPeerCodec::Result CMsgPeerCodec::Next(std::vector<uint8_t>* msg) {
    const uint8_t* in = m_plain.data() + m_taken;
    size_t avail = m_plain.size() - m_taken, at = 0;
    auto need = [&](size_t n) { return avail - at >= n; };
    if (!need(2))
        return Result::NeedMore;
    uint32_t wireId = uint32_t(in[0]) | uint32_t(in[1]) << 8;
    at = 2;
    if (!(wireId & 0x8000))
        return Result::Bad;
    auto found = m_recvDefs.find(wireId & 0x7fff);
    if (found == m_recvDefs.end())
        return Result::Bad;
    const std::vector<uint32_t>& def = found->second;
    // The zero fill supplies what the wire leaves out: text terminators, the upper bytes of short
    // values and unused array elements.
    msg->assign(StructBytes(def.data(), uint32_t(def.size())), 0);
    uint8_t* out = msg->data();
    PeerStore32(out, wireId & 0x7fff);
    size_t pos = 4, varBytes = 0, varSlot = 0, groupCmd = 0, items = 0, done = 0;
    for (size_t k = 1; k < def.size(); ++k) {
        uint32_t cmd = def[k], count = cmd >> 8, index = (cmd >> 4) & 15;
        uint8_t* slot = out + pos;
        switch (cmd & 15) {
        case 4:
        case 8:
            if (!need(count))
                return Result::NeedMore;
            std::memcpy(slot, in + at, count);
            at += count;
            break;
        case 6:
        case 10:
            if (!need(varBytes))
                return Result::NeedMore;
            std::memcpy(slot, in + at, varBytes);
            at += varBytes;
            break;
        case 7: {
            if (!need(2))
                return Result::NeedMore;
            uint32_t len = uint32_t(in[at]) | uint32_t(in[at + 1]) << 8;
            if (len >= count)
                return Result::Bad;
            if (!need(2 + 2 * size_t(len)))
                return Result::NeedMore;
            std::memcpy(slot, in + at + 2, 2 * size_t(len));
            at += 2 + 2 * size_t(len);
            break;
        }
        case 11: {
            if (!need(2))
                return Result::NeedMore;
            uint32_t n = uint32_t(in[at]) | uint32_t(in[at + 1]) << 8;
            // This bound keeps the later copy of varBytes inside the slot reserved for the
            // maximum.
            if (n > count)
                return Result::Bad;
            PeerStore32(slot, n);
            varBytes = size_t(n) << index;
            varSlot = size_t(count) << index;
            at += 2;
            break;
        }
        case 12:
            if (!need(1))
                return Result::NeedMore;
            items = in[at++];
            if (items > count)
                return Result::Bad;
            PeerStore32(slot, uint32_t(items));
            groupCmd = k + 1;
            break;
        default: {
            uint32_t n = PeerSlotBytes(cmd, 0);
            if (!need(n))
                return Result::NeedMore;
            std::memcpy(slot, in + at, n);
            at += n;
            break;
        }
        }
        pos += PeerSlotBytes(cmd, uint32_t(varSlot));
        if ((cmd & 15) == 12 && !items)
            break;
        if (k + 1 == def.size() && groupCmd && ++done < items)
            k = groupCmd - 1;
    }
    m_taken += at;
    if (m_taken == m_plain.size()) {
        m_plain.clear();
        m_taken = 0;
    }
    return Result::Message;
}
