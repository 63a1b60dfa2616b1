// The received character messages end to end: the server's bytes, packed and
// enciphered by the server-side codec, through the client's connection into the
// definitions, the unpacked record and the character client.
#include "ChCliTestFixture.h"

#include "Kv/Char/CharData.h"
#include "Kv/Char/CharMsg.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Char/Cli/ChCliRecv.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Friend/FriendApi.h"
#include "Net/Msg/MsgConn.h"
#include "Net/support/MsgPeerCodec.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace {

using CmArg = std::variant<uint32_t, float, std::u16string, std::vector<uint32_t>>;

// SetUp registers the character definitions under this number and Open creates the connection with
// it; the two must agree for the connection to find its definitions.
constexpr uint32_t CM_TEST_CHANNEL = 0x5a;
// Handed to both the server codec and the client connection. They must hold the same 20 bytes, or
// the client would decipher noise.
const uint8_t s_cmTestKey[20] = {9, 8, 7, 6, 5, 4, 3, 2, 1};

// The first command word of a definition is its message id, so a linear search over that word
// finds the row. The pointer leads into the definition table itself; an id without a row gives
// null, which callers check.
const MsgRecvDef* CmDef(uint32_t id) {
    uint32_t count = 0;
    const MsgRecvDef* defs = CharMsgGetRecvDefs(&count);
    for (uint32_t i = 0; i < count; ++i)
        if (defs[i].cmds[0] == id)
            return &defs[i];
    return nullptr;
}

// Copies four bytes in the host's byte order at any alignment. The caller must keep pos + 4 inside
// the vector, as nothing here checks it.
void CmStore(std::vector<uint8_t>* out, size_t pos, uint32_t value) {
    std::memcpy(out->data() + pos, &value, 4);
}

// Floats travel as their bit pattern, not converted to an integer: 1.0f becomes 0x3F800000. A text
// or list in this place makes std::get throw, so a test with its arguments in the wrong order
// stops there.
uint32_t CmWord(const CmArg& arg) {
    if (const float* f = std::get_if<float>(&arg)) {
        uint32_t bits;
        std::memcpy(&bits, f, 4);
        return bits;
    }
    return std::get<uint32_t>(arg);
}

// The unpacked structure of a message from its field values, in definition order: a
// value per integer or float, a text per text, a word list per array (bytes for the
// data block), the group's items as one flat list.
std::vector<uint8_t> CmBuild(uint32_t id, const std::vector<CmArg>& args) {
    const MsgRecvDef* def = CmDef(id);
    if (!def)
        throw std::logic_error("no such message");
    const uint32_t bytes = CMsgPeerCodec::StructBytes(def->cmds, def->count);
    // The extra 4096 bytes take the writes of lists longer than their field allows, which the
    // limit tests build on purpose. Being zeroed, the buffer also terminates short texts and pads
    // unused elements. The slack is cut off again before returning.
    std::vector<uint8_t> out(bytes + 4096, 0);
    CmStore(&out, 0, id);
    size_t pos = 4, a = 0;
    for (uint32_t k = 1; k < def->count; ++k) {
        // A command word holds the kind in its low 4 bits, the element width as a shift in the
        // next 4 and a count above them. 0x42b is kind 11, shift 2, count 4: an array of up to
        // four 32-bit words.
        const uint32_t cmd = def->cmds[k], kind = cmd & 15, count = cmd >> 8;
        switch (kind) {
        case 2:
        case 3:
            // The kind is also the number of floats, and each one takes an argument of its own: a
            // pair uses two, a triple three.
            for (uint32_t w = 0; w < kind; ++w, pos += 4)
                CmStore(&out, pos, CmWord(args.at(a++)));
            break;
        case 7: {
            const std::u16string& text = std::get<std::u16string>(args.at(a++));
            std::memcpy(out.data() + pos, text.data(), 2 * text.size());
            // Later fields sit behind the whole buffer, however short the text: 0x617 moves on by
            // 12 bytes even for an empty string.
            pos += 2 * count;
            break;
        }
        case 11: {
            const std::vector<uint32_t>& words = std::get<std::vector<uint32_t>>(args.at(a++));
            // Shift 0 marks the data block, whose list holds one byte per entry; the arrays in the
            // table use shift 2 and store whole words.
            const uint32_t index = (cmd >> 4) & 15;
            CmStore(&out, pos, uint32_t(words.size()));
            pos += 4;
            for (size_t w = 0; w < words.size(); ++w) {
                if (index)
                    CmStore(&out, pos + 4 * w, words[w]);
                else
                    out[pos + w] = uint8_t(words[w]);
            }
            // Skips the array's full capacity, not the words given. For 0x802b that is 32 << 2 =
            // 128 bytes after the count word, even when the list is empty.
            pos += count << index;
            // An array is described by two command words that share one argument, so the second
            // must not consume another.
            ++k; // the block
            break;
        }
        case 12: {
            const std::vector<uint32_t>& flat = std::get<std::vector<uint32_t>>(args.at(a++));
            // The commands after the group word describe one item, and each takes a full word
            // here. For 0x77 the group is word 2 of 8, leaving 5 words per item, so a flat list of
            // ten values makes two items.
            const uint32_t itemWords = def->count - k - 1;
            CmStore(&out, pos, uint32_t(flat.size() / itemWords));
            for (size_t w = 0; w < flat.size(); ++w)
                CmStore(&out, pos + 4 + 4 * w, flat[w]);
            // The remaining commands were used up as the item's layout, so the walk ends; a group
            // has to be the last field of its message.
            k = def->count;
            break;
        }
        default:
            // An integer takes a whole 4-byte word in the unpacked structure even when only one or
            // two bytes of it go over the wire.
            CmStore(&out, pos, CmWord(args.at(a++)));
            pos += 4;
            break;
        }
    }
    // Catches surplus arguments. Too few are caught earlier, where args.at throws.
    if (a != args.size())
        throw std::logic_error("argument count");
    out.resize(bytes);
    return out;
}

// One broadcast flattened to numbers and a text. The defaulted equality lets a test compare an
// entire expected sequence, so a missing, extra or reordered message fails as well as a wrong
// value.
struct CmHeard {
    uint32_t id;
    std::vector<uint32_t> words;
    std::u16string text;
    bool operator==(const CmHeard&) const = default;
};
// The recorders are plain functions without a context argument, so they collect into globals.
// SetUp clears both lists, since they outlive each test.
std::vector<CmHeard> s_cmHeard;
std::vector<CharCliViewCall> s_cmViews;

// Keeps a null text apart from an empty one: null reads as "(none)", an empty string stays empty.
std::u16string CmText(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string(u"(none)");
}

// Copies the payload out during the broadcast, because the tests compare after Send has returned.
// Integer fields go into words and texts into one string, several of them joined with "|". A
// message type handled here must also be in SetUp's subscription list to arrive.
int CmRecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    CmHeard heard = {hdr->msgId, {}, {}};
    switch (hdr->msgId) {
    case UI_MSG_CHAT_PLAYER: {
        auto* msg = static_cast<const CharCliChatPlayerMsg*>(param);
        heard.words = {msg->channel};
        heard.text = CmText(msg->text);
        break;
    }
    case UI_MSG_CHAT_PLAIN: {
        auto* msg = static_cast<const CharCliChatPlainMsg*>(param);
        heard.words = {msg->player, msg->channel};
        heard.text = CmText(msg->text);
        break;
    }
    case UI_MSG_CHAT_AGENT: {
        auto* msg = static_cast<const CharCliChatAgentMsg*>(param);
        heard.words = {msg->agent, msg->channel, msg->zero};
        heard.text = CmText(msg->text) + u"|" + CmText(msg->tag);
        break;
    }
    case UI_MSG_CHAT_NAME: {
        auto* msg = static_cast<const CharCliChatNameMsg*>(param);
        heard.words = {msg->channel};
        heard.text = CmText(msg->name) + u"|" + CmText(msg->text) + u"|" + CmText(msg->tag);
        break;
    }
    case UI_MSG_DIALOG_TEXT: {
        auto* msg = static_cast<const CharCliDialogMsg*>(param);
        heard.words = {msg->one, msg->agent};
        heard.text = CmText(msg->text);
        break;
    }
    case UI_MSG_ACCT_NAME_CREATED: {
        auto* msg = static_cast<const CharCliAcctNameData*>(param);
        // The structure holds the six values as an array, so they are taken in the order the
        // message carried them.
        heard.words.assign(msg->value, msg->value + 6);
        heard.text = CmText(msg->name);
        break;
    }
    case UI_MSG_MAP_POINT: {
        auto* msg = static_cast<const CharCliPoint*>(param);
        uint32_t bits[2];
        // Reads both coordinates with one 8-byte copy from x, which relies on the second float
        // following it directly. Kept as bits, they compare exactly.
        std::memcpy(bits, &msg->x, 8);
        heard.words = {bits[0], bits[1], msg->plane};
        break;
    }
    case UI_MSG_ENTRY_LIST: {
        auto* msg = static_cast<const CharCliEntryListMsg*>(param);
        heard.words = {msg->a, msg->b, msg->count};
        // The entries are one flat run of words, CHAR_CLI_ENTRY_RECORD_WORDS for each item, so
        // count must be scaled before it marks the end.
        heard.words.insert(heard.words.end(), msg->entries,
                           msg->entries + CHAR_CLI_ENTRY_RECORD_WORDS * msg->count);
        break;
    }
    default:
        // Other messages the frame gets, such as those of its own life cycle, are handled by
        // default and not recorded; they would otherwise upset the exact comparisons.
        return FrameDefProc(hdr, param, result);
    }
    s_cmHeard.push_back(heard);
    return FrameDefProc(hdr, param, result);
}

// Keeps the calls in the order they were made, so a test can match them one by one with the
// messages it sent.
void CmRecordView(const CharCliViewCall& call) {
    s_cmViews.push_back(call);
}

uint32_t CmBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Joins the two ends for each test: the server codec seals a message, the client connection
// receives it, and the recorder frame and view procedure note what the character client makes of
// it.
class CharMsgRecvTest : public CharCliTest {
protected:
    void SetUp() override {
        CharCliTest::SetUp();
        uint32_t count = 0;
        const MsgRecvDef* defs = CharMsgGetRecvDefs(&count);
        // Has to come before Open, which creates a connection on this channel.
        MsgChannelRegister(CM_TEST_CHANNEL, nullptr, nullptr, 0, defs, count);
        m_recorder = FrameCreate(0, 0, 0, CmRecordProc, nullptr, nullptr);
        // One entry for each case of CmRecordProc; a new case needs its id here too.
        for (uint32_t id : {uint32_t(UI_MSG_CHAT_PLAYER), uint32_t(UI_MSG_CHAT_PLAIN),
                            uint32_t(UI_MSG_CHAT_AGENT), uint32_t(UI_MSG_CHAT_NAME),
                            uint32_t(UI_MSG_DIALOG_TEXT), uint32_t(UI_MSG_ACCT_NAME_CREATED),
                            uint32_t(UI_MSG_MAP_POINT), uint32_t(UI_MSG_ENTRY_LIST)})
            FrameSubscribe(m_recorder, id);
        CharCliSetViewProc(CmRecordView);
        // Cleared after the setup calls and before the connection opens, so a test sees just what
        // its own messages caused.
        s_cmHeard.clear();
        s_cmViews.clear();
        Open();
    }
    void TearDown() override {
        // The connection goes first, while the channel and its definitions are still registered.
        // The view procedure is then removed so that the resets below are not recorded, and the
        // base fixture is taken down last, in reverse of SetUp.
        Close();
        CharCliSetViewProc(nullptr);
        FriendTestReset();
        MsgChannelUnregister(CM_TEST_CHANNEL, nullptr);
        CharCliReset();
        CharCliTest::TearDown();
    }

    // A fresh connection and server codec, their keystreams in step.
    void Open() {
        m_codec = std::make_unique<CMsgPeerCodec>(s_cmTestKey);
        uint32_t count = 0;
        const MsgRecvDef* defs = CharMsgGetRecvDefs(&count);
        // The client's receive table serves as the server's send table, so packing and unpacking
        // follow the same rows. An error in a row would therefore cancel out here, which is why
        // the table test also spells out rows literally.
        m_codec->AddSendDefs(defs, count);
        m_conn = MsgConnCreate(nullptr, CM_TEST_CHANNEL, nullptr);
        MsgConnStartCipher(m_conn, s_cmTestKey);
    }
    void Close() {
        // Makes a second call harmless, for instance when a test has closed the connection before
        // TearDown does.
        if (m_conn)
            MsgConnClose(m_conn, false, 0);
        m_conn = nullptr;
    }
    // The connection's verdict on the message: nonzero while the stream goes on.
    uint32_t Send(uint32_t id, const std::vector<CmArg>& args) {
        // The path of a message: field values become the unpacked structure, the codec packs and
        // enciphers it, and the connection deciphers, unpacks and dispatches it before returning.
        // Handlers have thus run by the time the result is checked.
        const std::vector<uint8_t> msg = CmBuild(id, args);
        std::vector<uint8_t> wire = m_codec->Seal(msg.data(), uint32_t(msg.size()));
        return MsgConnReceive(m_conn, wire.data(), uint32_t(wire.size()), nullptr);
    }
    // Plain bytes as a server could write them, past what the codec packs.
    uint32_t SendPlain(std::vector<uint8_t> plain) {
        // Enciphers in place; the bytes were taken by value, so the caller's vector stays
        // readable. It uses the codec's running keystream, which keeps these bytes in step with
        // what Send sealed before.
        m_codec->SendCipher(plain.data(), plain.size());
        return MsgConnReceive(m_conn, plain.data(), uint32_t(plain.size()), nullptr);
    }

    FrameId m_recorder = 0;
    std::unique_ptr<CMsgPeerCodec> m_codec;
    MsgConn* m_conn = nullptr;
};

// Fields a definition gives the character client's record: one per value, two or
// three for the float pairs and triples, count and address for arrays and groups.
uint32_t CmRecordFields(const MsgRecvDef& def) {
    uint32_t fields = 0;
    for (uint32_t k = 1; k < def.count; ++k) {
        const uint32_t kind = def.cmds[k] & 15;
        // The item's fields are reached through the address, so they are not counted and the walk
        // stops. 0x77 gives 1 for its leading value, 2 for the group and 1 extra, 4 in all.
        if (kind == 12)
            return fields + 2 + (def.cmds[0] == 0x77); // the entry list's extra value
        fields += kind == 2 || kind == 3 ? kind : 1;
    }
    return fields;
}

TEST(CharMsgRecvTable, TheIdsTheirCommandsAndTheClientsRecords) {
    uint32_t count = 0;
    const MsgRecvDef* defs = CharMsgGetRecvDefs(&count);
    // Together with the three numbers skipped below, the 202 rows cover 205 consecutive ids.
    // Adding or removing a message means changing this count.
    ASSERT_EQ(count, 202u);
    // The command words the definitions may use. A new field size has to be entered here, which
    // keeps a mistyped word from slipping into the table unnoticed.
    const std::set<uint32_t> allowed = {
        0x10,   0x104, 0x204, 0x404,  0x12,   0x03,   0x617,  0x817,  0x2017, 0x4017,  0x8017,
        0x7a17, 0x42b, 0x82b, 0x102b, 0x202b, 0x302b, 0x402b, 0x802b, 0x6,    0x1000b, 0x200c};
    uint32_t expectId = CHAR_MSG_RECV_FIRST;
    for (uint32_t i = 0; i < count; ++i) {
        const MsgRecvDef& def = defs[i];
        // These three numbers have no message. The rows must otherwise rise by one without gaps or
        // duplicates, so a misplaced row fails here.
        while (expectId == 0x4e || expectId == 0x54 || expectId == 0x7e)
            ++expectId;
        EXPECT_EQ(def.cmds[0], expectId++);
        EXPECT_TRUE(def.dispatch);
        for (uint32_t k = 1; k < def.count; ++k) {
            EXPECT_TRUE(allowed.count(def.cmds[k]))
                << std::hex << def.cmds[0] << " " << def.cmds[k];
            // Every array and data block is followed by its block, and only they are.
            EXPECT_EQ((def.cmds[k] & 15) == 11, k + 1 < def.count && def.cmds[k + 1] == 0x6)
                << std::hex << def.cmds[0];
        }
        const uint32_t fields = CmRecordFields(def);
        EXPECT_EQ(fields, CharCliMessageFieldCount(def.cmds[0])) << std::hex << def.cmds[0];
        EXPECT_LE(fields + 1, CHAR_MSG_RECV_VALUES_MAX);
        // Worst case of each unpacked message, with texts and arrays at full size, must still fit
        // the receive buffer.
        EXPECT_LE(MsgDefCalcBytes(def.cmds, def.count, MSG_FIELD_MAX_BYTES_LARGE),
                  MSG_MAX_BUFFER_SIZE);
    }
    // Shows that the table runs to the last id and does not merely start correctly.
    EXPECT_EQ(expectId, CHAR_MSG_RECV_LAST + 1);
    // The wire form of a sample of rows, word for word, one of each field kind and width.
    const std::vector<std::vector<uint32_t>> rows = {
        {0x5d, 0x204, 0x104},
        {0x5f, 0x104, 0x2017, 0x617},
        {0x48, 0x404, 0x12, 0x204, 0x204, 0x404, 0x817, 0x817, 0x817, 0x204},
        {0x55, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x104, 0x104, 0x817},
        {0x77, 0x104, 0x200c, 0x204, 0x104, 0x404, 0x404, 0x104},
        {0x88, 0x104, 0x03, 0x12},
        {0x9d, 0x10, 0x2017, 0x104, 0x7a17},
        {0xb4, 0x1000b, 0x6},
        {0xd7, 0x42b, 0x6},
        {0xd9, 0x10, 0x82b, 0x6, 0x82b, 0x6, 0x104},
        {0x3a, 0x10, 0x302b, 0x6},
        {0xd2, 0x802b, 0x6},
        {0x33, 0x4017},
        {0xbf, 0x404, 0x404, 0x404, 0x8017, 0x8017},
        {0xaa},
    };
    for (const std::vector<uint32_t>& row : rows) {
        const MsgRecvDef* def = CmDef(row[0]);
        // Stops the test before the next line would read through a null definition.
        ASSERT_TRUE(def);
        EXPECT_EQ(std::vector<uint32_t>(def->cmds, def->cmds + def->count), row)
            << std::hex << row[0];
    }
    // Sizes of the unpacked records: texts and arrays at their full buffers, a group
    // with one item more than its maximum.
    struct Size {
        uint32_t id, bytes;
    };
    // Each sum starts with the 4-byte id. 0x5c adds 122 characters of two bytes, 244. 0x93 adds
    // five arrays, each a count word and 32 words of 4 bytes. 0x77 adds a value, a count and 33
    // items of 5 words, as its maximum is 32. 0xaa has no fields at all.
    const Size sizes[] = {{0x5c, 4 + 244},
                          {0x93, 4 + 5 * (4 + 128)},
                          {0x77, 4 + 4 + 4 + 33 * 20},
                          {0xb4, 4 + 4 + 256},
                          {0x48, 4 + 4 + 8 + 4 + 4 + 4 + 3 * 16 + 4},
                          {0x73, 4 + 19 * 4 + 64},
                          {0xaa, 4}};
    for (const Size& s : sizes) {
        const MsgRecvDef* def = CmDef(s.id);
        ASSERT_TRUE(def);
        EXPECT_EQ(MsgDefCalcBytes(def->cmds, def->count, MSG_FIELD_MAX_BYTES_LARGE), s.bytes)
            << std::hex << s.id;
    }
}

// 0x77's broadcast of the two items sent below: {a, b, count}, then per item its record
// {16-bit, 0, 20, 8-bit, 0, 32-bit, 32-bit, 0, 2 when the last byte is set, 0 ...}.
std::vector<uint32_t> CmEntryWords() {
    // The 9 is the value sent ahead of the group, 0 the extra value the client adds, and 2 the
    // number of items.
    std::vector<uint32_t> words = {9, 0, 2};
    // Same numbers as in the flat list sent with 0x77, in wire order: a 16-bit, an 8-bit, two
    // 32-bit and an 8-bit value. 0xFFFF and 0xFF are the largest their widths hold.
    const uint32_t items[2][5] = {{0x1234, 0x56, 100, 200, 1}, {0xFFFF, 0xFF, 7, 8, 0}};
    for (const uint32_t* item : items) {
        std::vector<uint32_t> record(CHAR_CLI_ENTRY_RECORD_WORDS, 0);
        record[0] = item[0];
        record[2] = 20;
        record[3] = item[1];
        record[5] = item[2];
        record[6] = item[3];
        // The item's last byte is translated, not copied: 1 becomes 2 and 0 stays 0.
        record[8] = item[4] ? 2 : 0;
        words.insert(words.end(), record.begin(), record.end());
    }
    return words;
}

// Each field kind lands in its place: texts, the six values, a point, a float pair and
// triple, integers of each width (masked to it), arrays and the group.
TEST_F(CharMsgRecvTest, FieldsReachTheOperationsInTheirOrder) {
    ASSERT_TRUE(Send(0x30, {std::u16string(u"Account"), 1u, 2u, 3u, 0xFFFFFFFFu, 5u, 6u}));
    ASSERT_TRUE(Send(0x66, {1.5f, -2.0f, 0xBEEFu}));
    // 8-bit value, seven 32-bit, five 16-bit, five 8-bit values: forwarded as read.
    std::vector<CmArg> flag = {0xABu};
    // The high bits differ by width, so a field read too narrow loses them and one read at the
    // wrong offset shows a neighbour's number. With the first byte this makes 1 + 7 + 5 + 5 = 18
    // values.
    for (uint32_t v = 1; v <= 7; ++v)
        flag.push_back(0x10000000u + v);
    for (uint32_t v = 1; v <= 5; ++v)
        flag.push_back(0xF000u + v);
    for (uint32_t v = 1; v <= 5; ++v)
        flag.push_back(0xF0u + v);
    ASSERT_TRUE(Send(0x86, flag));
    ASSERT_TRUE(Send(0x88, {3u, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f}));
    ASSERT_TRUE(Send(0xa3, {4u, 10.0f, 20.0f, 2u, 7u, 8u, 9u, 0x11u}));
    ASSERT_TRUE(
        Send(0x77, {9u, std::vector<uint32_t>{0x1234, 0x56, 100, 200, 1, 0xFFFF, 0xFF, 7, 8, 0}}));
    // Accepted without a broadcast, a view call or a log line, as the exact counts below confirm.
    ASSERT_TRUE(Send(0x90, {5u, 6u, std::vector<uint32_t>{1, 2, 3, 4}}));

    // Five arrays in a row: each after the previous one's full buffer.
    const std::vector<std::vector<uint32_t>> sets = {{1}, {2, 3}, {}, {4}, {5, 6, 7}};
    // The third list is empty, yet the fourth still starts behind its full buffer: 4 + 3 * 132 =
    // byte 400 of the structure. An offset taken from the actual lengths would lose lists four and
    // five.
    ASSERT_TRUE(Send(0x93, {sets[0], sets[1], sets[2], sets[3], sets[4]}));
    for (uint32_t set = 0; set < 5; ++set) {
        const TArray<uint32_t>& bits = Ctx()->missionBits[set];
        EXPECT_EQ(std::vector<uint32_t>(bits.Ptr(), bits.Ptr() + bits.Count()), sets[set]) << set;
    }
    const std::vector<CmHeard> heard = {
        {UI_MSG_ACCT_NAME_CREATED, {1, 2, 3, 0xFFFFFFFF, 5, 6}, u"Account"},
        {UI_MSG_MAP_POINT, {CmBits(1.5f), CmBits(-2.0f), 0xBEEF}, {}},
        {UI_MSG_ENTRY_LIST, CmEntryWords(), {}},
    };
    EXPECT_EQ(s_cmHeard, heard);
    // Only 0x86, 0x88 and 0xa3 reach the view here. Asserted, because the loop below indexes the
    // recorded calls.
    ASSERT_EQ(s_cmViews.size(), 3u);
    const std::vector<uint32_t> flagWords = {
        0xAB,       0x10000001, 0x10000002, 0x10000003, 0x10000004, 0x10000005,
        0x10000006, 0x10000007, 0xF001,     0xF002,     0xF003,     0xF004,
        0xF005,     0xF1,       0xF2,       0xF3,       0xF4,       0xF5};
    const std::vector<std::vector<uint32_t>> forwards = {
        flagWords,
        {3, CmBits(1.0f), CmBits(2.0f), CmBits(3.0f), CmBits(4.0f), CmBits(5.0f)},
        {4, CmBits(10.0f), CmBits(20.0f), 2, 7, 8, 9, 0x11},
    };
    const uint32_t ids[] = {0x86, 0x88, 0xa3};
    for (size_t i = 0; i < forwards.size(); ++i) {
        const CharCliViewCall& call = s_cmViews[i];
        EXPECT_EQ(call.op, uint32_t(CHAR_VIEW_FORWARD));
        // The call carries the message id ahead of the fields, hence one more than the expected
        // values. A wrong count must stop the test, since the next lines read up to it.
        ASSERT_EQ(call.count, 1 + forwards[i].size()) << i;
        EXPECT_EQ(call.arg[0], ids[i]);
        EXPECT_EQ(std::vector<uint32_t>(call.arg + 1, call.arg + call.count), forwards[i]) << i;
    }
    EXPECT_EQ(m_log.Take(), "");
}

// Pieces join over the terminator into one line; the closing message names the sender
// and the line ends in the text of the sender's sex; the next line starts empty.
TEST_F(CharMsgRecvTest, AChatLineInPiecesIsShownOnce) {
    MakeOwn();
    // Slot 6 is the sex bit, so player 8 gets 1 and player 9 gets 0. That is what later picks
    // CHAR_CHAT_SUFFIX_SEX1 or CHAR_CHAT_SUFFIX_SEX0 for their lines.
    ASSERT_TRUE(
        Send(0x58, {8u, 0u, CharDataAppearanceEncode(6, 1), 0u, 0u, 0u, std::u16string(u"Other")}));
    ASSERT_TRUE(
        Send(0x58, {9u, 0u, CharDataAppearanceEncode(6, 0), 0u, 0u, 0u, std::u16string(u"Third")}));
    // The text refers to player 8 by number. Filtering replaces that reference with the name from
    // CharCliPlayerGetName, so the player must have been added beforehand.
    const TextParam params[] = {TextParamNumber(13, 8), TEXT_PARAM_END};
    const std::u16string coded = TextEncodeIdParams(500, params);
    const std::u16string filtered = TextFilterCoded(coded.c_str(), 13, 15, CharCliPlayerGetName);
    // Guards the test itself: if filtering changed nothing, the comparisons below would hold even
    // without the name being put in.
    ASSERT_NE(filtered, coded);
    const size_t third = coded.size() / 3;
    // The cuts ignore the structure of the coded text and may fall inside its parameter, so the
    // pieces mean something only once joined. The last piece takes the remainder of the division.
    for (const std::u16string& piece :
         {coded.substr(0, third), coded.substr(third, third), coded.substr(2 * third)})
        ASSERT_TRUE(Send(0x5c, {piece}));
    // A line appears when its closing message arrives, not with its last piece. 0x5d carries the
    // player and the channel, here 8 and 3, and is the closer that adds the suffix by sex.
    ASSERT_TRUE(Send(0x5d, {8u, 3u}));
    ASSERT_TRUE(Send(0x5c, {coded}));
    ASSERT_TRUE(Send(0x5d, {9u, 4u}));
    ASSERT_TRUE(Send(0x5c, {coded}));
    // This closer also names a player and a channel, but the line goes out as plain text without
    // the suffix.
    ASSERT_TRUE(Send(0x60, {9u, 5u}));
    ASSERT_TRUE(Send(0x5c, {coded}));
    ASSERT_TRUE(Send(0x5e, {12u, 6u, std::u16string(u"tag")}));
    ASSERT_TRUE(Send(0x5c, {coded}));
    ASSERT_TRUE(Send(0x5f, {7u, std::u16string(u"Sender"), std::u16string(u"GLD")}));
    // The dialog text accumulates apart and goes with 0x80.
    ASSERT_TRUE(Send(0x7f, {coded.substr(0, third)}));
    ASSERT_TRUE(Send(0x7f, {coded.substr(third)}));
    ASSERT_TRUE(Send(0x80, {12u}));
    // The first 0x80 used up the text, so a second one straight after it reports none, recorded as
    // "(none)".
    ASSERT_TRUE(Send(0x80, {13u}));
    const std::vector<CmHeard> expect = {
        {UI_MSG_CHAT_PLAYER, {3}, TextConcatId(filtered.c_str(), CHAR_CHAT_SUFFIX_SEX1)},
        {UI_MSG_CHAT_PLAYER, {4}, TextConcatId(filtered.c_str(), CHAR_CHAT_SUFFIX_SEX0)},
        {UI_MSG_CHAT_PLAIN, {9, 5}, filtered},
        {UI_MSG_CHAT_AGENT, {12, 6, 0}, filtered + u"|tag"},
        {UI_MSG_CHAT_NAME, {7}, u"Sender|" + filtered + u"|GLD"},
        {UI_MSG_DIALOG_TEXT, {1, 12}, coded},
        {UI_MSG_DIALOG_TEXT, {1, 13}, u"(none)"},
    };
    EXPECT_EQ(s_cmHeard, expect);
    EXPECT_EQ(m_log.Take(), "");
}

TEST_F(CharMsgRecvTest, IgnoredAndInvalidChatLinesLeaveNoTrace) {
    // The name has to be known first: 0x5d brings just the number 8, and the ignore list goes by
    // name. 0x5f brings the name itself, so both ways of identifying a sender are covered.
    ASSERT_TRUE(Send(0x57, {8u, std::u16string(u"Pest")}));
    FriendTestSet(u"Pest", 2);
    const std::u16string coded = TextEncodeId(500);
    ASSERT_TRUE(Send(0x5c, {coded}));
    ASSERT_TRUE(Send(0x5d, {8u, 1u}));
    ASSERT_TRUE(Send(0x5c, {coded}));
    ASSERT_TRUE(Send(0x5f, {1u, std::u16string(u"Pest"), std::u16string(u"")}));
    EXPECT_TRUE(s_cmHeard.empty());
    EXPECT_EQ(m_log.Take(), "");
    // Not a coded string: logged, the line dropped, the next one whole.
    ASSERT_TRUE(Send(0x5c, {std::u16string(u"\x0001")}));
    // Closing the line after the refused piece shows nothing. The proper text that follows then
    // arrives whole, so no remains of the refused one stay in the buffer.
    ASSERT_TRUE(Send(0x5d, {0u, 1u}));
    ASSERT_TRUE(Send(0x5c, {coded}));
    ASSERT_TRUE(Send(0x60, {0u, 2u}));
    // Exactly one line, the one closed by 0x60. Asserted because the next check reads the first
    // entry.
    ASSERT_EQ(s_cmHeard.size(), 1u);
    EXPECT_EQ(s_cmHeard[0], (CmHeard{UI_MSG_CHAT_PLAIN, {0, 2}, coded}));
    EXPECT_NE(m_log.Take().find("Error: Invalid coded string received from server"),
              std::string::npos);
    // A player number with class bits inside the text names nobody: logged, the line shown
    // without the name.
    s_cmHeard.clear();
    // 0x10000008 is player 8 with a class bit set. It must not be taken for player 8, and the log
    // prints the whole number, 268435464 in decimal.
    const TextParam params[] = {TextParamNumber(13, 0x10000008), TEXT_PARAM_END};
    ASSERT_TRUE(Send(0x5c, {TextEncodeIdParams(500, params)}));
    ASSERT_TRUE(Send(0x60, {0u, 3u}));
    EXPECT_EQ(s_cmHeard.size(), 1u);
    EXPECT_EQ(m_log.Take(),
              "Error: CharCliChatText (player 268435464): !(playerId & CHAR_CLASS_BASE_MASK)\n");
}

// A line on a channel past the chat log's is dropped with its pieces: nothing is shown and
// the next line holds only its own text.
TEST_F(CharMsgRecvTest, AChatLineOnAnUnknownChannelIsDroppedWithItsPieces) {
    // Two different texts, so that leftovers of the dropped line would show up in the next one.
    const std::u16string first = TextEncodeId(500), second = TextEncodeId(501);
    for (uint32_t id : {0x5du, 0x5eu, 0x5fu, 0x60u}) {
        s_cmHeard.clear();
        ASSERT_TRUE(Send(0x5c, {first}));
        // The closers differ in their fields: 0x5d and 0x60 carry a number and the channel, 0x5e
        // adds a text, and 0x5f starts with the channel, followed by two texts. The channel is 15
        // in each case.
        if (id == 0x5d || id == 0x60)
            ASSERT_TRUE(Send(id, {0u, 15u}));
        else if (id == 0x5e)
            ASSERT_TRUE(Send(id, {1u, 15u, std::u16string(u"t")}));
        else
            ASSERT_TRUE(Send(id, {15u, std::u16string(u"n"), std::u16string(u"t")}));
        EXPECT_TRUE(s_cmHeard.empty()) << std::hex << id;
        EXPECT_NE(m_log.Take().find("channel 15 past its limit 15"), std::string::npos);
        ASSERT_TRUE(Send(0x5c, {second}));
        // 14 is the highest channel accepted, as the limit of 15 is exclusive. It goes through
        // 0x60 whichever closer was refused before.
        ASSERT_TRUE(Send(0x60, {0u, 14u}));
        ASSERT_EQ(s_cmHeard.size(), 1u) << std::hex << id;
        EXPECT_EQ(s_cmHeard[0], (CmHeard{UI_MSG_CHAT_PLAIN, {0, 14}, second})) << std::hex << id;
    }
}

// 0x83 and 0xd6, 0xd7 and 0xf8, 0xe1 and 0xe2 do the same apart from their limits.
TEST_F(CharMsgRecvTest, SharedHandlersDifferOnlyInTheirLimits) {
    const std::vector<uint32_t> four = {1, 2, 3, 4};
    ASSERT_TRUE(Send(0x83, {four}));
    ASSERT_TRUE(Send(0xd6, {four}));
    ASSERT_TRUE(Send(0xd7, {four}));
    ASSERT_TRUE(Send(0xf8, {four}));
    const TArray<uint32_t>* lists = Ctx()->accumIntList;
    // Each pair appends to one shared list, so two messages of four values leave eight, the first
    // four followed by the second four.
    ASSERT_EQ(lists[0].Count(), 8u);
    ASSERT_EQ(lists[1].Count(), 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(lists[0][i], four[i % 4]);
        EXPECT_EQ(lists[1][i], four[i % 4]);
    }
    // The outcome of 0xe1 is kept and compared with that of 0xe2 for the same values: as many view
    // calls and the identical log.
    ASSERT_TRUE(Send(0xe1, {1u, 3u, 9u}));
    const std::vector<CharCliViewCall> e1 = s_cmViews;
    const std::string e1Log = m_log.Take();
    s_cmViews.clear();
    ASSERT_TRUE(Send(0xe2, {1u, 3u, 9u}));
    EXPECT_EQ(s_cmViews.size(), e1.size());
    EXPECT_EQ(m_log.Take(), e1Log);
    // At each limit the stream goes on; one past it, the connection ends.
    struct Limit {
        uint32_t id, max;
    };
    // Largest number of elements per id. Messages that share a handler still have limits of their
    // own, which come from their definitions: 0xd7 ends at 4, 0xf8 at 16.
    for (const Limit& limit : {Limit{0x83, 16}, Limit{0xd6, 8}, Limit{0xd7, 4}, Limit{0xf8, 16}}) {
        EXPECT_TRUE(Send(limit.id, {std::vector<uint32_t>(limit.max, 5)})) << std::hex << limit.id;
        EXPECT_FALSE(Send(limit.id, {std::vector<uint32_t>(limit.max + 1, 5)}))
            << std::hex << limit.id;
        EXPECT_EQ(m_conn->lastError, MSG_CONN_ERROR_FIELD);
        // The refused message ended this connection, so the next limit needs a new one together
        // with a new codec, both starting their keystreams afresh.
        Close();
        Open();
    }
    // A field past its limit is reported through lastError and writes nothing to the log.
    EXPECT_EQ(m_log.Take(), "");
}

// A text of 121 characters fits the 122-character piece; one of 122 ends the connection
// before any handler sees it.
TEST_F(CharMsgRecvTest, TextsAtTheirBufferAndOnePast) {
    const std::u16string longest(121, u'a');
    ASSERT_TRUE(Send(0x5c, {longest}));
    // 121 characters and the terminator.
    EXPECT_EQ(Ctx()->chatTextAccum.Count(), 122u);
    // The message by hand: the 16-bit id 0x5c, low byte first, then the 16-bit length 122, then
    // 244 bytes of text, 248 in all. With 122 characters the buffer has no room left for a
    // terminator.
    std::vector<uint8_t> plain = {0x5c, 0x00, 122, 0};
    plain.resize(4 + 2 * 122, 'a');
    EXPECT_FALSE(SendPlain(plain));
    EXPECT_EQ(m_conn->lastError, MSG_CONN_ERROR_FIELD);
}

// Server data that breaks the client's rules: each message is logged at severity 2 and
// dropped, and the stream goes on.
TEST_F(CharMsgRecvTest, BadServerDataIsLoggedAndDropped) {
    MakeOwn();
    struct Bad {
        uint32_t id;
        std::vector<CmArg> args;
        // The expected text right after "Error: ". Null marks a message that must be accepted,
        // often the last valid value beside the first refused one, such as 0xFFFF beside 0x10000
        // for 0x57.
        const char* log;
    };
    // The rows share one client and build on each other, so their order matters. 0x31 fails
    // because no account record exists yet, the first 0x30 creates it and the second fails because
    // it does. 0xdf puts two values in one list, which 0x85 then finds unequal to the empty other.
    const std::vector<Bad> cases = {
        {0x31, {std::u16string(u"NoRecord")}, "CharCliAcctNameSetName: context->acctNameData"},
        {0x30, {std::u16string(u"First"), 1u, 2u, 3u, 4u, 5u, 6u}, nullptr},
        {0x30,
         {std::u16string(u"Second"), 1u, 2u, 3u, 4u, 5u, 6u},
         "CharCliAcctNameCreate: !context->acctNameData"},
        {0x9f,
         {14u, 1u, 5u, 7u},
         "CharCliAgentEvent (type 14, agent 1, source 5): sourceAgent < 5"},
        {0x9f, {14u, 1u, 4u, 7u}, nullptr},
        {0xed, {15u, 3u}, "CharCliStatAdd (stat 15, 3): stat < CHAR_STATS"},
        {0xed, {14u, 3u}, nullptr},
        {0x6e,
         {1u, 9u, 100u},
         "CharCliAgentSetEquipSlot (agent 1, slot 9, item 100): No valid case for switch variable "
         "'prop'"},
        {0x79,
         {0x10000000u, std::u16string(u"x"), 1u, 2u, 3u},
         "CharCliHint (hint 0x10000000): !(hintId & UiMsgHint::HINT_ID_BIT_CLIENT)"},
        {0x4f,
         {5u, 1u, std::u16string(u"a"), std::u16string(u"b"), std::u16string(u"c"), 3u},
         "CharCliChallengeAdd (quest 5, flags 0x1): !(flags & CHAR_CHALLENGE_FLAG_DESC_FILLED)"},
        {0xad,
         {0x7777u, 3u},
         "CharCliAgentSetTransform (agent 30583, class 3): targetDef == KV_AGENTDEF_CHAR"},
        {0x4b,
         {99u, std::u16string(u"d"), std::u16string(u"e")},
         "CharCliChallengeSetDesc (quest 99): ptr"},
        {0xdf, {1u, std::vector<uint32_t>{1, 2}}, nullptr},
        {0x85,
         {0u},
         "CharCliAccumListDone (0, 0 and 2 values): context->accumIntList[0].Count() == "
         "context->accumIntList[1].Count()"},
        {0x89,
         {std::vector<uint32_t>{1, 2, 3}},
         "CharCliMapInitData (12 bytes): context->accumMapInitOffset < "
         "context->accumMapInitData.Count()"},
        {0x37, {1u, 10u, 20u}, nullptr},
        {0x3a,
         {1u, std::vector<uint32_t>{1, 2, 3, 4}},
         "AttribSetAll (agent 1, count 4): count % 3 == 0"},
        {0x3a, {1u, std::vector<uint32_t>{1, 2, 3, 4, 5, 6}}, nullptr},
        {0x55,
         {0xFFFFFFFFu, 1u, 2u, 3u, 4u, 5u, 6u, 7u, std::u16string(u"npc")},
         "CharCliNpcSet (4294967295): monster class id past its limit 65536"},
        {0x55, {0xFFFFu, 1u, 2u, 3u, 4u, 5u, 6u, 7u, std::u16string(u"npc")}, nullptr},
        {0x57,
         {0x10000u, std::u16string(u"far")},
         "CharCliPlayerSetName (65536): player id past its limit 65536"},
        {0x57, {0xFFFFu, std::u16string(u"near")}, nullptr},
        // A name holding the coded texts' own words cannot be a literal of the display text.
        {0x57,
         {3u, std::u16string{u'a', char16_t(9), u'b'}},
         "CharCliPlayerSetName (player 3): name holds the control word 9"},
        {0x58,
         {3u, 0u, 0u, 0u, 0u, 0u, std::u16string(u"\x0001")},
         "CharCliPlayerAdd (player 3): name holds the control word 1"},
        {0x58, {3u, 0u, 0u, 0u, 0u, 0u, std::u16string{u'a', char16_t(10), u'b'}}, nullptr},
        {0x8c,
         {4096u, 1.0f, 2.0f, 0u, 1u, 2u, 3u, std::u16string(u"m")},
         "CharCliMarkerSet (4096): marker id past its limit 4096"},
        {0x8c, {4095u, 1.0f, 2.0f, 0u, 1u, 2u, 3u, std::u16string(u"m")}, nullptr},
        {0xf2,
         {0x80000000u, 1u, 2u, std::u16string(u"t")},
         "CharCliTableSetEntry (2147483648): tier id past its limit 4096"},
        {0xf5,
         {0x80000000u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, std::u16string(u"a"), std::u16string(u"b")},
         "CharCliEntrySet (2147483648): title id past its limit 1024"},
        // Chat channels: the last one and one past it, on each closing message.
        {0x5d, {0u, 14u}, nullptr},
        {0x5d, {0u, 15u}, "CharCliChat (0x5d): channel 15 past its limit 15"},
        {0x5e, {1u, 14u, std::u16string(u"t")}, nullptr},
        {0x5e, {1u, 15u, std::u16string(u"t")}, "CharCliChat (0x5e): channel 15 past its limit 15"},
        {0x5f, {14u, std::u16string(u"n"), std::u16string(u"t")}, nullptr},
        {0x5f,
         {255u, std::u16string(u"n"), std::u16string(u"t")},
         "CharCliChat (0x5f): channel 255 past its limit 15"},
        {0x60, {0u, 14u}, nullptr},
        {0x60, {0u, 255u}, "CharCliChat (0x60): channel 255 past its limit 15"},
    };
    for (const Bad& bad : cases) {
        // Even a refused message must leave the connection going; a broken rule costs that
        // message, not the stream.
        EXPECT_TRUE(Send(bad.id, bad.args)) << std::hex << bad.id;
        // Taken after each message, so a line belongs to the row that caused it.
        const std::string log = m_log.Take();
        if (!bad.log) {
            // Looks for errors alone; an accepted message may still log something of another
            // severity.
            EXPECT_EQ(log.find("Error: "), std::string::npos) << std::hex << bad.id << " " << log;
            continue;
        }
        // rfind with position 0 tests whether the log starts with the text, without searching
        // further on.
        EXPECT_EQ(log.rfind(std::string("Error: ") + bad.log, 0), 0u)
            << std::hex << bad.id << " " << log;
        // One newline means one line: the message was given up at the first broken rule, with no
        // further errors following from it.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
    // The stream went on to the end: the last message of the table was read.
    EXPECT_EQ(m_conn->lastError, MSG_CONN_ERROR_NONE);
}

} // namespace
