#include "offline/OffServers.h"

#include "Base/Compress/CmpApi.h"
#include "Base/Os/Product.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Services/DnsName.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/Img/ImgBmp.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Kv/Char/CharData.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Composite/Data/CpsData.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstManifest.h"
#include "Kv/Main/MainGameTables.h"
#include "Kv/Net/Cli/KcAuthCmd.h"
#include "Kv/Net/Cli/KcGameCmd.h"
#include "Kv/Net/Cli/Os/Win32/KcDllLoader.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgConn.h"
#include "cpsdata/CpsDataGen.h"
#include "pack/PackChar.h"
#include "pack/PackGen.h"
#include "pack/PackWorld.h"
#include "uifixture/UiFixtureGen.h"

#include <wincrypt.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>

namespace {

using OffBytes = std::vector<uint8_t>;

constexpr uint32_t OFF_SCRIPT_WAIT_MS = 30000;
// The client's auth messages the script waits for.
constexpr uint32_t OFF_AUTH_MSG_SELECT = 10;
// The character list's question for the account's purchase offer, and its answer.
constexpr uint32_t OFF_AUTH_MSG_PURCHASE_OFFER = 53;
constexpr uint32_t OFF_AUTH_MSG_PURCHASE_OFFER_REPLY = 38;
constexpr uint32_t OFF_AUTH_MSG_MAP_CHANGE = 41;
// The client's game messages the script waits for: the frame-time answer and the leave.
constexpr uint32_t OFF_GAME_MSG_FRAME_TIME = 9;
constexpr uint32_t OFF_GAME_MSG_LEAVE = 8;
// The mission message that tells the client where it is {player, mission, map kind,
// district, district language, observer}: the mission the map change granted (its map id
// 0), an outpost, district 1 in the first language.
constexpr uint32_t OFF_GAME_MSG_MAP_TOLD = 0x198;
constexpr uint32_t OFF_PLAYER = 1;
constexpr uint32_t OFF_DISTRICT = 1;
// The mission message that names the map file and the spawn point {map file, x, y (the
// bits of floats), plane, rotation, extra flags, server time}: the pack's map.
constexpr uint32_t OFF_GAME_MSG_MAP_LOAD = 0x194;
// The character message that tells the client its own character has entered the map:
// the UI replaces the loading screen with the game view on it.
constexpr uint32_t OFF_GAME_MSG_OWN_ENTERED = 0xAA;
// The player's agent as a game server makes it on entry: the player record {player,
// agent, appearance, value, flags, word, name}, the own team token, the agent created
// at the spawn point (a character of the player's class, colliding, on plane 0, facing
// +x, speed 100, team) and the agent event that hands it to this client; after the entry,
// the focus of the views (and so of the game view's camera) on it {agent, select it}.
constexpr uint32_t OFF_GAME_MSG_PLAYER_RECORD = 0x58;
constexpr uint32_t OFF_GAME_MSG_OWN_TEAM = 0xF1;
constexpr uint32_t OFF_GAME_MSG_AGENT_CREATE = 0x20;
constexpr uint32_t OFF_GAME_MSG_AGENT_EVENT = 0x22;
constexpr uint32_t OFF_AGENT_EVENT_CONTROL = 2;
constexpr uint32_t OFF_GAME_MSG_FOCUS_AGENT = 0xAB;
// After the entry: the agent's professions {agent, primary, secondary, flag}, the skill bar
// {agent, skills, copies, reset}, a non-player class {class, five words, profession,
// word, name}, an item's general record {item, model file, type, ...}, and a chat line:
// its coded text, then who said it {player, channel}. The chat text is the name text
// ("%1") with the line as its literal.
constexpr uint32_t OFF_GAME_MSG_PROFESSIONS_OF = 0xB6;
constexpr uint32_t OFF_GAME_MSG_SKILL_BAR = 0xD9;
constexpr uint32_t OFF_GAME_MSG_NPC = 0x55;
constexpr uint32_t OFF_GAME_MSG_ITEM_GENERAL = 0x15D;
constexpr uint32_t OFF_GAME_MSG_ITEM_TEXT = 0x139;
constexpr uint32_t OFF_GAME_MSG_CHAT_TEXT = 0x5C;
constexpr uint32_t OFF_GAME_MSG_CHAT_FROM_PLAYER = 0x5D;
// The own party of one: built {party}, its player {party, player, state}, committed
// {party}, and told as the own party {party, leader}.
constexpr uint32_t OFF_GAME_MSG_PARTY_BUILD = 0x1D1;
constexpr uint32_t OFF_GAME_MSG_PARTY_PLAYER = 0x1CA;
constexpr uint32_t OFF_GAME_MSG_PARTY_COMMIT = 0x1D2;
constexpr uint32_t OFF_GAME_MSG_OWN_PARTY = 0x1B1;
constexpr uint32_t OFF_PARTY = 1;
constexpr uint32_t OFF_CHAT_TEXT_ID = 2729;
constexpr uint32_t OFF_CHAT_TEXT_CHARS = 122;
constexpr char16_t OFF_CHAT_LINE[] = u"Well met at the standing stones!";
constexpr uint32_t OFF_BAR_SKILLS = 8;
constexpr uint32_t OFF_FIRST_SKILL = 1;
constexpr uint32_t OFF_SECOND_PLAYER = 2;
constexpr uint32_t OFF_SECOND_AGENT = 11;
constexpr uint32_t OFF_NPC_CLASS = 1;
constexpr uint32_t OFF_NPC_AGENT = 12;
constexpr uint32_t OFF_GROUND_ITEM = 1;
constexpr uint32_t OFF_ITEM_AGENT = 13;
constexpr uint32_t OFF_MALFORMED_AGENT = 90;
constexpr uint32_t OFF_MALFORMED_ITEM = 4242;
constexpr uint32_t OFF_MALFORMED_CHANNEL = 99;
constexpr uint32_t OFF_FOCUS_AFTER_ENTRY_MS = 300;
constexpr uint32_t OFF_OWN_AGENT = 10;
constexpr uint32_t OFF_OWN_TEAM = 0x100;
// For a character the account lacks: the mission message that starts character creation,
// and the client's answer to it.
constexpr uint32_t OFF_GAME_MSG_CHAR_CREATE_START = 0x189;
constexpr uint32_t OFF_GAME_MSG_CHAR_CREATE_ANSWER = 0x89;
// On the creation screen: the player's entry of the new character (0x58), the profession
// change and its answer, the create request and the created character, and the party's
// travel that follows the character's select. The screen may ask for a profession a few
// times before it creates (each change of chapter or profession asks once).
constexpr uint32_t OFF_GAME_MSG_PLAYER_ADD = 0x58;
constexpr uint32_t OFF_GAME_MSG_ATTRIBUTES = 0x37; // {agent, points free, points in all}
constexpr uint32_t OFF_GAME_MSG_PROFESSION_CHANGE = 0x5f;
constexpr uint32_t OFF_GAME_MSG_PROFESSIONS = 0xb6;
constexpr uint32_t OFF_GAME_MSG_CREATE = 0x8a;
constexpr uint32_t OFF_GAME_MSG_CREATED = 0x187;
constexpr uint32_t OFF_GAME_MSG_PARTY_TRAVEL = 0xb0;
// The mission message that sends the client to another game server {address, territory
// word, territory, mission, kind, key}.
constexpr uint32_t OFF_GAME_MSG_REDIRECT = 0x1a4;
constexpr uint32_t OFF_CREATE_PROFESSION_REQUESTS = 6;
constexpr uint32_t OFF_NAME_CHARS = 20;
constexpr uint32_t OFF_PLAYER_NAME_CHARS = 32;
constexpr uint32_t OFF_SUMMARY_MAX = 1024;
constexpr uint32_t OFF_SERVER_WORD = 0x5151;
constexpr char OFF_HOSTILE_ADDR[] = "127.0.0.2";
// The good file server holds its info until the hostile one's connection has ended, so
// that the client tries the hostile one first however slow the machine; at most this long.
constexpr uint32_t OFF_FALLBACK_HOLD_MS = 30000;
// The pack's art begins with the loading screen's pictures.
constexpr uint32_t OFF_PACK_LOADING_PICTURES = 27;

// Runs of a few values, so that the compressor and the delta find something.
OffBytes OffPattern(size_t bytes, uint32_t seed) {
    OffBytes out(bytes);
    uint32_t x = seed * 2654435761u + 7;
    for (size_t k = 0; k < bytes; ++k) {
        x = x * 1103515245u + 12345u;
        out[k] = uint8_t((x >> 24) & 0x0F);
    }
    return out;
}

// The file as a server keeps it: compressed by the client's own codec (as a delta when
// old is given), the checksum over the expanded bytes and the file id.
FcPeerFile OffServerFile(uint32_t fileId, const OffBytes& content, const OffBytes* old = nullptr) {
    FcPeerFile file;
    file.data.resize(content.size() + 64);
    uint32_t packed = 0;
    CmpCompress(file.data.data(), &packed, content.data(), uint32_t(content.size()),
                old ? old->data() : nullptr, old ? uint32_t(old->size()) : 0, 0);
    file.data.resize(packed);
    file.expandedBytes = uint32_t(content.size());
    uint8_t id[4];
    std::memcpy(id, &fileId, 4);
    file.checksum = CrcCompute(CrcCompute(0, content.data(), content.size()), id, 4);
    return file;
}

// Records {file, base, bases it needs...}, each ended by 0, after a leading 0.
OffBytes OffDepList(const std::vector<std::vector<uint32_t>>& records) {
    std::vector<uint32_t> words = {0};
    for (const std::vector<uint32_t>& record : records) {
        words.insert(words.end(), record.begin(), record.end());
        words.push_back(0);
    }
    OffBytes out(words.size() * 4);
    std::memcpy(out.data(), words.data(), out.size());
    return out;
}

// An auth-server message as its unpacked structure.
class COffMsg {
public:
    explicit COffMsg(uint32_t id) { U32(id); }
    COffMsg& U32(uint32_t value) { return Raw(&value, 4); }
    COffMsg& Raw(const void* data, size_t bytes) {
        const auto* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + bytes);
        return *this;
    }
    COffMsg& Fill(uint8_t value, size_t bytes) {
        m_bytes.insert(m_bytes.end(), bytes, value);
        return *this;
    }
    COffMsg& Text(const char16_t* text, size_t chars) {
        std::vector<char16_t> slot(chars, 0);
        for (size_t i = 0; text[i] && i + 1 < chars; ++i)
            slot[i] = text[i];
        return Raw(slot.data(), chars * 2);
    }
    // A counted array of bytes with room for max.
    COffMsg& Array(const OffBytes& data, size_t max) {
        U32(uint32_t(data.size()));
        Raw(data.data(), data.size());
        return Fill(0, max - data.size());
    }
    operator OffBytes() const { return m_bytes; }

private:
    OffBytes m_bytes;
};

// The trans-id word of every reply is the peer's to fill in (MsgPeerStep::Reply).
// The character's summary: a version-6 record without equipment (the id byte in its header
// word, the appearance word after it), as the character-select screen decodes it.
OffBytes OffSummary(uint8_t idByte, const char16_t* name) {
    OffBytes record(37, 0);
    record[0] = 6;
    record[4] = idByte;
    const uint32_t appearance = OffCharacterAppearance(idByte);
    std::memcpy(&record[8], &appearance, 4);
    return COffMsg(7).U32(0).Fill(idByte, 16).U32(0).Text(name, 20).Array(record, 64);
}

// A square one-colour picture for the composite parts (8-bit, run-length packed).
std::vector<uint8_t> OffPartPicture(uint32_t side, uint32_t argb) {
    std::vector<uint8_t> pixels(size_t(side) * side, 0);
    uint32_t palette[256] = {argb};
    uint8_t* levels[] = {pixels.data()};
    TArray<uint8_t> out;
    ImgRleWrite(levels, palette, GR_FORMAT_P_8, {side, side}, 1, &out);
    return std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count());
}

OffBytes OffLoginReply(uint8_t characterIdByte) {
    // Chapter 1 (bit 0): an account that may play no chapter gets no characters made.
    uint64_t accessA = 0x101;
    uint64_t accessB = 0;
    return COffMsg(17)
        .U32(0)
        .U32(1)
        .U32(0)
        .Raw(&accessA, 8)
        .Raw(&accessB, 8)
        .Fill(OFF_ACCOUNT_ID_BYTE, 16)
        .Fill(characterIdByte, 16)
        .U32(0)
        .Array({}, 200)
        .U32(OFF_ACCEPTED_AGREEMENT)
        .U32(0);
}

OffBytes OffAddress(uint32_t value, uint16_t port, uint32_t error) {
    IoAddr addr = {};
    addr.family = IOADDR_FAMILY_INET;
    addr.port = uint16_t((port >> 8) | (port << 8));
    addr.addr = 0x0100007F;
    return COffMsg(8).U32(0).U32(value).Raw(&addr, sizeof(addr)).U32(error);
}

std::string OffHex(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof(text), "%x", value);
    return text;
}

OffBytes OffWords(std::initializer_list<uint32_t> words) {
    OffBytes out(words.size() * 4);
    std::memcpy(out.data(), words.begin(), out.size());
    return out;
}

// The client's message as the codec unpacks it: the id word, then fields.
bool OffRequestIs(const std::vector<uint8_t>& request, uint32_t id, size_t bytes,
                  std::string* error) {
    uint32_t got = 0;
    if (request.size() >= 4)
        std::memcpy(&got, request.data(), 4);
    if (request.size() != bytes || got != id) {
        *error = "expected message 0x" + OffHex(id) + " of " + std::to_string(bytes) +
                 " bytes, got 0x" + OffHex(got) + " of " + std::to_string(request.size());
        return false;
    }
    return true;
}

uint32_t OffRequestWord(const std::vector<uint8_t>& request, size_t index) {
    uint32_t word = 0;
    std::memcpy(&word, request.data() + index * 4, 4);
    return word;
}

// The map file and spawn point on it (0x194) with the server's time.
OffBytes OffMapLoad() {
    float spawnX = 0, spawnY = 0;
    packgen::PackMapSpawn(&spawnX, &spawnY);
    uint32_t x, y;
    std::memcpy(&x, &spawnX, 4);
    std::memcpy(&y, &spawnY, 4);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return OffWords({OFF_GAME_MSG_MAP_LOAD, packgen::PACK_MAP_FILE, x, y, 0, 0, 0,
                     now.dwLowDateTime, now.dwHighDateTime});
}

uint32_t OffBits(float value) {
    uint32_t out;
    std::memcpy(&out, &value, 4);
    return out;
}

// An agent as a game server creates it {agent, factory parameter (a class word or an item),
// definition, flags, position, plane, facing +x, facing type, maximum and moving speed,
// radius, team token, team radius}, the rest of its movement state zero.
OffBytes OffAgentCreate(uint32_t agent, uint32_t factoryParam, uint32_t def, float x, float y) {
    OffBytes create =
        OffWords({OFF_GAME_MSG_AGENT_CREATE, agent, factoryParam, def, AGENT_FLAG_COLLIDE,
                  OffBits(x), OffBits(y), 0, OffBits(1), OffBits(0), 0, OffBits(100), OffBits(1),
                  OffBits(10), OFF_OWN_TEAM, OffBits(5)});
    create.resize(create.size() + 13 * 4, 0);
    return create;
}

// A player's entry {player, agent, appearance, value, flags, word, name}.
OffBytes OffPlayerAdd(uint32_t player, uint32_t agent, uint8_t idByte, const char16_t* name) {
    return COffMsg(OFF_GAME_MSG_PLAYER_RECORD)
        .U32(player)
        .U32(agent)
        .U32(OffCharacterAppearance(idByte))
        .U32(0)
        .U32(0)
        .U32(0)
        .Text(name, OFF_PLAYER_NAME_CHARS);
}

// A coded text of one literal: the name text's id with the words as its parameter.
OffBytes OffChatText(const char16_t* words) {
    COffMsg msg(OFF_GAME_MSG_CHAT_TEXT);
    std::vector<char16_t> coded = {char16_t(0x100 + OFF_CHAT_TEXT_ID), 0x107};
    for (const char16_t* c = words; *c; ++c)
        coded.push_back(*c);
    coded.push_back(1);
    coded.push_back(0);
    coded.resize(OFF_CHAT_TEXT_CHARS, 0);
    return msg.Raw(coded.data(), coded.size() * 2);
}

// The spawn point of the pack's map.
void OffSpawn(float* x, float* y) {
    packgen::PackMapSpawn(x, y);
}

// The played character's agent at the spawn point, as a game server makes it on entry:
// the player record, the own team token, the agent of the player's class and the agent
// event that hands it to this client. The road plays the account's first character.
std::vector<OffBytes> OffOwnAgent() {
    float x, y;
    OffSpawn(&x, &y);
    return {
        OffPlayerAdd(OFF_PLAYER, OFF_OWN_AGENT, OFF_CHARACTER_FIRST_ID_BYTE, OFF_CHARACTER_FIRST),
        OffWords({OFF_GAME_MSG_OWN_TEAM, OFF_OWN_TEAM}),
        OffAgentCreate(OFF_OWN_AGENT, CHAR_CLASS_PLAYER_BASE + OFF_PLAYER, KV_AGENTDEF_CHAR, x, y),
        OffWords({OFF_GAME_MSG_AGENT_EVENT, OFF_OWN_AGENT, OFF_AGENT_EVENT_CONTROL}),
    };
}

// What a game server tells after the entry: the own character's attributes, professions
// and skill bar, a second player and a non-player character near the spawn point, an item on the
// ground between them, a chat line from the second player, and the own party of one.
std::vector<OffBytes> OffWorld() {
    float x, y;
    OffSpawn(&x, &y);
    COffMsg bar(OFF_GAME_MSG_SKILL_BAR);
    bar.U32(OFF_OWN_AGENT).U32(OFF_BAR_SKILLS);
    for (uint32_t k = 0; k < OFF_BAR_SKILLS; ++k)
        bar.U32(OFF_FIRST_SKILL + k);
    bar.U32(OFF_BAR_SKILLS).Fill(0, OFF_BAR_SKILLS * 4).U32(1);
    return {
        OffWords({OFF_GAME_MSG_ATTRIBUTES, OFF_OWN_AGENT, 0, 0}),
        OffWords({OFF_GAME_MSG_PROFESSIONS_OF, OFF_OWN_AGENT, 1, 0, 0}),
        bar,
        OffPlayerAdd(OFF_SECOND_PLAYER, OFF_SECOND_AGENT, OFF_CHARACTER_SECOND_ID_BYTE,
                     OFF_CHARACTER_SECOND),
        OffAgentCreate(OFF_SECOND_AGENT, CHAR_CLASS_PLAYER_BASE + OFF_SECOND_PLAYER,
                       KV_AGENTDEF_CHAR, x + 150, y + 100),
        OffWords({OFF_GAME_MSG_ATTRIBUTES, OFF_SECOND_AGENT, 0, 0}),
        OffWords({OFF_GAME_MSG_PROFESSIONS_OF, OFF_SECOND_AGENT, 2, 0, 0}),
        COffMsg(OFF_GAME_MSG_NPC)
            .U32(OFF_NPC_CLASS)
            .U32(0)
            .U32(0)
            .U32(0)
            .U32(OffCharacterAppearance(OFF_CHARACTER_SECOND_ID_BYTE))
            .U32(0)
            .U32(2)
            .U32(0)
            .Text(u"", 8),
        OffAgentCreate(OFF_NPC_AGENT, CHAR_CLASS_MONSTER_BASE + OFF_NPC_CLASS, KV_AGENTDEF_CHAR,
                       x - 150, y + 120),
        OffWords({OFF_GAME_MSG_ITEM_GENERAL, OFF_GROUND_ITEM, packgen::PACK_MAP_MODELS, 0, 0, 0, 0,
                  0, 0, 0}),
        OffAgentCreate(OFF_ITEM_AGENT, OFF_GROUND_ITEM, KV_AGENTDEF_ITEM, x, y + 160),
        OffChatText(OFF_CHAT_LINE),
        OffWords({OFF_GAME_MSG_CHAT_FROM_PLAYER, OFF_SECOND_PLAYER, 0}),
        OffWords({OFF_GAME_MSG_PARTY_BUILD, OFF_PARTY}),
        OffWords({OFF_GAME_MSG_PARTY_PLAYER, OFF_PARTY, OFF_PLAYER, 0}),
        OffWords({OFF_GAME_MSG_PARTY_COMMIT, OFF_PARTY}),
        OffWords({OFF_GAME_MSG_OWN_PARTY, OFF_PARTY, 1}),
    };
}

// The hostile game server's messages after the entry: each well formed on the wire, each
// wrong for the client: an agent at a position that is no number, a custom text for an
// item the client does not hold, and a chat line on a channel past the client's list.
std::vector<OffBytes> OffMalformed() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return {
        OffAgentCreate(OFF_MALFORMED_AGENT, CHAR_CLASS_PLAYER_BASE + OFF_PLAYER, KV_AGENTDEF_CHAR,
                       nan, nan),
        COffMsg(OFF_GAME_MSG_ITEM_TEXT).U32(OFF_MALFORMED_ITEM).Text(u"Gift", 32),
        OffChatText(u"Lost words"),
        OffWords({OFF_GAME_MSG_CHAT_FROM_PLAYER, OFF_PLAYER, OFF_MALFORMED_CHANNEL}),
    };
}

struct OffPackFile {
    uint32_t fileId;
    uint32_t baseId; // of the start-up manifest
    FcPeerFile served;
};

// The pack's files as the file servers keep them, made once per process (damaged: the
// first string file and font and the loading pictures cut short, the first model with a
// chunk overwritten, as PACK_DAMAGED serves them). The manifest's bases of the offline store and the login-client library are not
// given to the pack.
const std::vector<OffPackFile>& OffPack(bool damaged) {
    static std::vector<OffPackFile> s_pack[2];
    static std::mutex s_lock;
    std::lock_guard<std::mutex> lock(s_lock);
    std::vector<OffPackFile>& pack = s_pack[damaged];
    if (!pack.empty())
        return pack;
    uint32_t count = 0;
    const uint32_t* manifest = ConstManifestGet(0, &count);
    uint32_t next = 0;
    std::map<std::string, uint32_t> kinds;
    for (const packgen::File& file : packgen::Make()) {
        while (next < count &&
               (manifest[next] == OFF_BASE_MAIN || manifest[next] == OFF_BASE_NEEDED ||
                manifest[next] == OFF_BASE_CHANGED || manifest[next] == KC_DLL_ID_LOGIN_CLIENT))
            ++next;
        if (next == count)
            break;
        const bool cut = damaged && OffPackFileDamaged(file.kind, kinds[file.kind]++);
        const bool chunks = !std::strcmp(file.kind, "model");
        const std::vector<uint8_t> served =
            !cut ? file.bytes : chunks ? packgen::DamagedChunk(file.bytes) : packgen::Damaged(file.bytes);
        pack.push_back({file.fileId, manifest[next++], OffServerFile(file.fileId, served)});
    }
    return pack;
}

} // namespace

bool OffAnswerProfession(const std::vector<uint8_t>& request, std::vector<uint8_t>* reply,
                         std::string* error) {
    reply->clear();
    if (!OffRequestIs(request, OFF_GAME_MSG_PROFESSION_CHANGE, 12, error))
        return false;
    const uint32_t profession = OffRequestWord(request, 2);
    if (!profession || profession >= CHAR_PROFESSIONS) {
        *error = "profession change to " + std::to_string(profession) + ", which is none of the " +
                 std::to_string(CHAR_PROFESSIONS - 1) + " professions";
        return false;
    }
    *reply = OffWords({OFF_GAME_MSG_PROFESSIONS, OFF_NEW_AGENT, profession, 0, 0});
    return true;
}

bool OffAnswerCreate(const std::vector<uint8_t>& request, std::vector<uint8_t>* reply,
                     std::string* error) {
    reply->clear();
    if (!OffRequestIs(request, OFF_GAME_MSG_CREATE, 4 + OFF_NAME_CHARS * 2 + 8, error))
        return false;
    char16_t name[OFF_NAME_CHARS];
    std::memcpy(name, request.data() + 4, sizeof(name));
    uint32_t length = 0;
    while (length < OFF_NAME_CHARS && name[length])
        ++length;
    if (!length || length == OFF_NAME_CHARS) {
        *error = length ? "create request whose name is not ended within " +
                              std::to_string(OFF_NAME_CHARS) + " characters"
                        : "create request without a name";
        return false;
    }
    for (uint32_t i = 0; i < length; ++i) {
        if (name[i] < 0x20) {
            *error = "create request whose name holds control character " +
                     std::to_string(uint32_t(name[i])) + " at " + std::to_string(i);
            return false;
        }
    }
    uint32_t appearance = 0;
    std::memcpy(&appearance, request.data() + 4 + OFF_NAME_CHARS * 2, 4);
    // The summary as the character list reads it: version 6 without equipment.
    OffBytes record(37, 0);
    record[0] = 6;
    record[4] = OFF_NEW_CHARACTER_ID_BYTE;
    std::memcpy(&record[8], &appearance, 4);
    *reply = COffMsg(OFF_GAME_MSG_CREATED)
                 .Fill(OFF_NEW_CHARACTER_ID_BYTE, 16)
                 .Text(name, OFF_NAME_CHARS)
                 .U32(OFF_NEW_START_MISSION)
                 .Array(record, OFF_SUMMARY_MAX);
    return true;
}

bool OffAnswerTravel(const std::vector<uint8_t>& request, uint16_t startPort,
                     std::vector<uint8_t>* reply, std::string* error) {
    reply->clear();
    if (!OffRequestIs(request, OFF_GAME_MSG_PARTY_TRAVEL, 24, error))
        return false;
    const uint32_t mission = OffRequestWord(request, 1);
    if (mission != OFF_NEW_START_MISSION) {
        *error = "party travel to mission " + std::to_string(mission) + ", not the start mission " +
                 std::to_string(OFF_NEW_START_MISSION);
        return false;
    }
    IoAddr addr = {};
    addr.family = IOADDR_FAMILY_INET;
    addr.port = uint16_t((startPort >> 8) | (startPort << 8));
    addr.addr = 0x0000007Fu | uint32_t(OFF_START_LOOPBACK) << 24;
    *reply = COffMsg(OFF_GAME_MSG_REDIRECT)
                 .Raw(&addr, sizeof(addr))
                 .U32(uint32_t(OFF_TERRITORY))
                 .U32(uint32_t(OFF_TERRITORY))
                 .U32(OFF_NEW_START_MISSION)
                 .U32(0)
                 .U32(0);
    return true;
}

uint32_t OffCharacterAppearance(uint8_t idByte) {
    const bool first = idByte == OFF_CHARACTER_FIRST_ID_BYTE;
    return CharDataAppearanceEncode(CHAR_APPEARANCE_PROFESSION,
                                    packgen::PACK_CHAR_PROFESSIONS[first ? 0 : 1]) |
           CharDataAppearanceEncode(CHAR_APPEARANCE_RACE, packgen::PACK_CHAR_ROW) |
           CharDataAppearanceEncode(CHAR_APPEARANCE_SEX, first ? 1 : 0);
}

std::vector<uint8_t> OffFileContent(uint32_t fileId) {
    switch (fileId) {
    case OFF_FILE_MAIN:
        return OffPattern(70000, 1);
    case OFF_FILE_NEEDED:
        return OffPattern(500, 2);
    case OFF_FILE_CHANGED_OLD:
        return OffPattern(40000, 3);
    case OFF_FILE_CHANGED: {
        // The old version with a few changes: the delta is small.
        OffBytes out = OffPattern(40000, 3);
        for (size_t k = 1000; k < out.size(); k += 9000)
            out[k] ^= 0x5A;
        out.resize(out.size() + 300, 0x42);
        return out;
    }
    default:
        return {};
    }
}

bool OffPackFileDamaged(const char* kind, uint32_t index) {
    // The first of the strings, fonts and models (the pregame's stage), and every picture
    // of the loading screen (which one it shows is chosen at random). Not the map: the
    // download phase converts a map as it arrives and asks again for one that fails, so
    // a damaged map ends the update ("a file stayed bad on every file server").
    if (!std::strcmp(kind, "art"))
        return index < OFF_PACK_LOADING_PICTURES;
    return index == 0 && (!std::strcmp(kind, "strings") || !std::strcmp(kind, "font") ||
                          !std::strcmp(kind, "model"));
}

bool OffSeedArchive(CExeFileArchive* archive, const std::vector<uint8_t>* loginClient) {
    OffBytes old = OffFileContent(OFF_FILE_CHANGED_OLD);
    uint32_t opened = 0;
    ExeFileWrite(archive, OFF_FILE_CHANGED_OLD, 0, old.data(), uint32_t(old.size()), 0, &opened);
    ExeFileClose(archive, OFF_FILE_CHANGED_OLD, 0, &opened);
    // The sound categories the client reads at its start (a UTF-16 profile).
    const std::u16string categories = u"\xFEFF[default]\r\nMinSounds=4\r\nMaxSounds=8\r\n"
                                      u"[music]\r\nMinSounds=1\r\nMaxSounds=2\r\nSoundType=3\r\n";
    opened = 0;
    ExeFileWrite(archive, OFF_FILE_SOUND_CATEGORIES, 0, categories.data(),
                 uint32_t(categories.size() * sizeof(char16_t)), 0, &opened);
    ExeFileClose(archive, OFF_FILE_SOUND_CATEGORIES, 0, &opened);
    // And its reverb presets (a profile too): a small room, a hall, the open air.
    const std::u16string reverb = u"\xFEFF[room]\r\nRoomEffect=-1000\r\nDecayTime=0.6\r\n"
                                  u"[hall]\r\nRoomEffect=-800\r\nDecayTime=3.2\r\nReverb=-200\r\n"
                                  u"[outside]\r\nRoomEffect=-2500\r\nDecayTime=1.5\r\n"
                                  u"Reflections=-3000\r\n";
    opened = 0;
    ExeFileWrite(archive, OFF_FILE_SOUND_REVERB, 0, reverb.data(),
                 uint32_t(reverb.size() * sizeof(char16_t)), 0, &opened);
    ExeFileClose(archive, OFF_FILE_SOUND_REVERB, 0, &opened);
    // The composite data file (the generator's set): the game's start ends without it.
    const std::vector<uint8_t> composites = cpsgen::Write(cpsgen::Default());
    opened = 0;
    ExeFileWrite(archive, COMPOSITE_FILE_ID, 0, composites.data(), uint32_t(composites.size()), 0,
                 &opened);
    ExeFileClose(archive, COMPOSITE_FILE_ID, 0, &opened);
    // Its part textures as one-colour pictures as large as the largest sheet, at both
    // sizes (the half-size copy is the next id), run-length packed, in the colour of the
    // part (skin, cloth, hair): the pregame's characters are painted from them.
    const cpsgen::Data parts = cpsgen::Default();
    std::map<uint32_t, std::vector<uint8_t>> pictures[2];
    for (const cpsgen::Record& record : parts.records) {
        uint32_t n = 0;
        for (uint32_t slot = 0; slot < COMPOSITE_FILE_SLOTS && n < record.files.size(); ++slot) {
            if (!(record.header & (1u << slot)))
                continue;
            const uint32_t file = record.files[n++];
            if (!CompositeDataIsTextureFile(slot))
                continue;
            const uint32_t colour = packgen::PackCharPartColour(record.header >> 22, slot);
            for (uint32_t half : {0u, 1u}) {
                std::vector<uint8_t>& part = pictures[half][colour];
                if (part.empty())
                    part = OffPartPicture(half ? 256 : 512, colour);
                opened = 0;
                ExeFileWrite(archive, file + half, 0, part.data(), uint32_t(part.size()), 0,
                             &opened);
                ExeFileClose(archive, file + half, 0, &opened);
            }
        }
    }
    // The UI's art, forms and effects as placeholders: the UI reads them at its start.
    for (const uifix::Entry& entry : uifix::Entries()) {
        const uifix::File file = uifix::Make(entry);
        opened = 0;
        ExeFileWrite(archive, file.fileId, file.stream, file.bytes.data(), uint32_t(file.bytes.size()),
                     0, &opened);
        ExeFileClose(archive, file.fileId, file.stream, &opened);
    }
    if (!ExeFileLink(archive, OFF_BASE_CHANGED, OFF_FILE_CHANGED_OLD))
        return false;
    if (!loginClient || loginClient->empty())
        return true;
    opened = 0;
    ExeFileWrite(archive, OFF_FILE_LOGIN_CLIENT, 0, loginClient->data(),
                 uint32_t(loginClient->size()), 0, &opened);
    ExeFileClose(archive, OFF_FILE_LOGIN_CLIENT, 0, &opened);
    return ExeFileLink(archive, KC_DLL_ID_LOGIN_CLIENT, OFF_FILE_LOGIN_CLIENT);
}

std::string OffLoginClientScript() {
    return "# The offline account: one game account; the token is a test value.\n"
           "userid 0f0e0d0c0b0a09080706050403020100\n"
           "accounts offline1\n"
           "list 01000000000000000000000000000000\n"
           "on login 0:0\n"
           "on list 4:0\n"
           "on token 2:0:7b7b7b7b7b7b7b7b7b7b7b7b7b7b7b7b\n";
}

std::u16string OffFileServerName(uint32_t number) {
    char16_t name[128];
    DnsNameGet(DNS_BASE_MAKER, u"File", number, int(ProductGetId()), 128, name, 0);
    return name;
}

COffTrust::COffTrust(const std::string& der) {
    if (der.empty())
        return;
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    m_store = store;
    PCCERT_CONTEXT cert = nullptr;
    if (store)
        CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                         reinterpret_cast<const BYTE*>(der.data()),
                                         DWORD(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &cert);
    m_cert = cert;
}

COffTrust::~COffTrust() {
    if (m_cert)
        CertDeleteCertificateFromStore(static_cast<PCCERT_CONTEXT>(m_cert));
    if (m_store)
        CertCloseStore(static_cast<HCERTSTORE>(m_store), 0);
}

COffServers::COffServers(OffFault fault, OffAccount account) : m_fault(fault), m_account(account) {
    uint32_t blockBytes;
    const void* block = MsgGetKeyBlock(&blockBytes);
    m_auth = std::make_unique<CMsgPeerServer>(block, MSG_PEER_SERVER_PRIVATE);
    m_game = std::make_unique<CMsgPeerServer>(block, MSG_PEER_SERVER_PRIVATE);
    m_start = std::make_unique<CMsgPeerServer>(block, MSG_PEER_SERVER_PRIVATE);
    const MsgSendDef* send;
    const MsgRecvDef* recv;
    uint32_t sendCount, recvCount;
    KcAuthCmdTestGetTables(&send, &sendCount, &recv, &recvCount);
    m_auth->AddSendDefs(recv, recvCount);
    m_auth->AddRecvDefs(send, sendCount);

    // The game server speaks the whole channel: the modules' rows and the client API's.
    // The channel is registered only to read it, and goes again at once (the client
    // registers its own at start-up).
    MainGameTablesRegister();
    uint32_t maxRecv;
    MsgChannel* channel = MsgChannelAcquire(MSG_CHANNEL_GAME, nullptr, &maxRecv);
    std::vector<MsgSendDef> gameSend;
    std::vector<MsgRecvDef> gameRecv;
    if (channel) {
        for (const MsgSendDef& row : channel->m_sendMsgs)
            if (row.count)
                gameSend.push_back(row);
        for (const MsgRecvDef& row : channel->m_recvMsgs)
            if (row.count)
                gameRecv.push_back(row);
        MsgChannelRelease(channel);
    }
    MsgChannelUnregister(MSG_CHANNEL_GAME, nullptr);
    KcGameCmdTestGetTables(&send, &sendCount, &recv, &recvCount);
    gameSend.insert(gameSend.end(), send, send + sendCount);
    gameSend.push_back(*KcGameCmdTestGetReportDef());
    gameRecv.insert(gameRecv.end(), recv, recv + recvCount);
    for (CMsgPeerServer* game : {m_game.get(), m_start.get()}) {
        game->AddSendDefs(gameRecv.data(), uint32_t(gameRecv.size()));
        game->AddRecvDefs(gameSend.data(), uint32_t(gameSend.size()));
    }
}

COffServers::~COffServers() {
    Stop();
}

void COffServers::IStore(CFcPeerServer* peer, const std::vector<uint8_t>& loginClient) {
    std::vector<std::vector<uint32_t>> records = {
        {OFF_FILE_MAIN, OFF_BASE_MAIN, OFF_BASE_NEEDED},
        {OFF_FILE_NEEDED, OFF_BASE_NEEDED},
        {OFF_FILE_CHANGED, OFF_BASE_CHANGED},
    };
    if (!loginClient.empty()) {
        records.push_back({OFF_FILE_LOGIN_CLIENT, KC_DLL_ID_LOGIN_CLIENT});
        peer->AddFile(OFF_FILE_LOGIN_CLIENT, OffServerFile(OFF_FILE_LOGIN_CLIENT, loginClient));
    }
    // The content pack as a patch brings it: each file under a base of the start-up
    // manifest, which the download phase fetches before the game starts.
    const std::vector<OffPackFile>& pack = OffPack(m_fault == OffFault::PACK_DAMAGED);
    for (const OffPackFile& file : pack) {
        records.push_back({file.fileId, file.baseId});
        peer->AddFile(file.fileId, file.served);
    }
    peer->SetInfo(OFF_DEPLIST_FILE, ConstManifestGetProgramFileId(), 0);
    peer->AddFile(OFF_DEPLIST_FILE, OffServerFile(OFF_DEPLIST_FILE, OffDepList(records)));
    for (uint32_t file : {OFF_FILE_MAIN, OFF_FILE_NEEDED})
        peer->AddFile(file, OffServerFile(file, OffFileContent(file)));
    // The changed file only as a delta: served at all only to a client that asks with
    // the version it holds.
    OffBytes old = OffFileContent(OFF_FILE_CHANGED_OLD);
    peer->AddDelta(OFF_FILE_CHANGED, OFF_FILE_CHANGED_OLD,
                   OffServerFile(OFF_FILE_CHANGED, OffFileContent(OFF_FILE_CHANGED), &old));
}

std::vector<MsgPeerStep> COffServers::IAuthScript() const {
    const uint32_t wait = OFF_SCRIPT_WAIT_MS;
    // The client's 1 and 2, the server's 1, then the keep-alive and 35; then the login.
    std::vector<MsgPeerStep> script = {MsgPeerStep::Expect(2, wait),
                                       MsgPeerStep::Send(OffWords({1, OFF_SERVER_WORD, 0})),
                                       MsgPeerStep::Expect(4, wait), MsgPeerStep::Expect(5, wait)};
    switch (m_fault) {
    case OffFault::AUTH_LOGIN_REFUSED:
        script.push_back(MsgPeerStep::Reply(OffAddress(0, 0, OFF_LOGIN_ERROR)));
        return script;
    case OffFault::AUTH_TRUNCATED:
        script.push_back(MsgPeerStep::Send(
            OffSummary(OFF_CHARACTER_FIRST_ID_BYTE, OFF_CHARACTER_FIRST), {}, 20));
        script.push_back(MsgPeerStep::Close());
        return script;
    case OffFault::AUTH_OVERSIZED: {
        // Message 22 on the wire with a 3,000-byte blob where the field holds 2,048.
        OffBytes wire = {22, 0, 0, 0, 0, 0, 0xB8, 0x0B};
        wire.resize(wire.size() + 3000, 0xAB);
        script.push_back(MsgPeerStep::Raw(wire));
        return script;
    }
    case OffFault::AUTH_SILENT:
        // The script ends here; the connection stays open and says nothing more.
        return script;
    default:
        break;
    }
    const bool characters = m_account == OffAccount::TWO_CHARACTERS;
    if (characters) {
        script.push_back(
            MsgPeerStep::Reply(OffSummary(OFF_CHARACTER_FIRST_ID_BYTE, OFF_CHARACTER_FIRST)));
        script.push_back(
            MsgPeerStep::Reply(OffSummary(OFF_CHARACTER_SECOND_ID_BYTE, OFF_CHARACTER_SECOND)));
    }
    for (const OffBytes& msg : {
             OffLoginReply(characters ? OFF_CHARACTER_FIRST_ID_BYTE : 0),
             OffWords({20, 0, 1}),
             OffBytes(COffMsg(22).U32(0).Array({8, 5}, 2048)),
             OffAddress(uint32_t(OFF_TERRITORY), m_game->Port(), 0),
         })
        script.push_back(MsgPeerStep::Reply(msg));
    // A road of its own selects (after the friend status that follows a login without a
    // character), then asks for the map change; the login screen's character list asks
    // for it at once (after the friend status of entering the game), for a new
    // character too.
    using Step = MsgPeerStep;
    // The login screen's character list first asks for the account's purchase offer
    // (none here); the client's requests run one at a time, so it is answered before the
    // select or the map change can come.
    script.push_back(Step::ExpectId(
        {OFF_AUTH_MSG_PURCHASE_OFFER, OFF_AUTH_MSG_SELECT, OFF_AUTH_MSG_MAP_CHANGE}, wait));
    script.push_back(Step::When(
        OFF_AUTH_MSG_PURCHASE_OFFER,
        Step::Reply(COffMsg(OFF_AUTH_MSG_PURCHASE_OFFER_REPLY).U32(0).U32(0))));
    script.push_back(Step::When(OFF_AUTH_MSG_PURCHASE_OFFER, Step::Reply(OffAddress(0, 0, 0))));
    script.push_back(Step::When(
        OFF_AUTH_MSG_PURCHASE_OFFER,
        Step::ExpectId({OFF_AUTH_MSG_SELECT, OFF_AUTH_MSG_MAP_CHANGE}, wait)));
    script.push_back(
        Step::When(OFF_AUTH_MSG_SELECT, Step::Reply(OffLoginReply(OFF_CHARACTER_SECOND_ID_BYTE))));
    script.push_back(
        Step::When(OFF_AUTH_MSG_SELECT, Step::Reply(OffAddress(44, m_game->Port(), 0))));
    script.push_back(
        Step::When(OFF_AUTH_MSG_SELECT, Step::ExpectId(OFF_AUTH_MSG_MAP_CHANGE, wait)));
    // The map change: none under AUTH_MAP_SILENT, whose connection stays open and says
    // nothing more.
    if (m_fault == OffFault::AUTH_MAP_SILENT)
        return script;
    if (m_paceMs)
        script.push_back(Step::Silence(m_paceMs));
    script.push_back(Step::Reply(OffAddress(uint32_t(OFF_TERRITORY), m_game->Port(), 0)));
    // A new character, once the game server has made it, is selected by the creation
    // screen before the party travels.
    if (m_account == OffAccount::NO_CHARACTERS) {
        script.push_back(Step::ExpectId(OFF_AUTH_MSG_SELECT, wait));
        script.push_back(Step::Reply(OffLoginReply(OFF_NEW_CHARACTER_ID_BYTE)));
        script.push_back(Step::Reply(OffAddress(uint32_t(OFF_TERRITORY), m_game->Port(), 0)));
    }
    return script;
}

std::vector<MsgPeerStep> COffServers::IGameScript() const {
    const uint32_t wait = OFF_SCRIPT_WAIT_MS;
    // The client's report, the frame-time query and its answer, where the client is and
    // its own character's entry (or, for a new one, character creation), the ping
    // history; then the client's leave.
    std::vector<MsgPeerStep> script = {MsgPeerStep::Expect(1, wait)};
    switch (m_fault) {
    case OffFault::GAME_TRUNCATED:
        script.push_back(MsgPeerStep::Send(OffWords({12})));
        script.push_back(MsgPeerStep::Send(OffWords({13, OFF_PING_MS}), {}, 3));
        script.push_back(MsgPeerStep::Close());
        return script;
    case OffFault::GAME_OVERSIZED:
        // An id past the channel's table.
        script.push_back(MsgPeerStep::Raw({0xFF, 0x7F, 0, 0, 0, 0}));
        return script;
    case OffFault::GAME_DISCONNECT:
        script.push_back(MsgPeerStep::Send(OffWords({12})));
        script.push_back(MsgPeerStep::Close());
        return script;
    case OffFault::GAME_SILENT:
        return script;
    default:
        break;
    }
    // Where the client is, then the map to load: the pack's, which the download phase
    // brought, at its spawn point. Once told where it is the client sends game messages
    // of its own, so the leave is awaited by its id.
    script.push_back(MsgPeerStep::Send(OffWords({12})));
    script.push_back(MsgPeerStep::ExpectId(OFF_GAME_MSG_FRAME_TIME, wait));
    script.push_back(
        MsgPeerStep::Send(OffWords({OFF_GAME_MSG_MAP_TOLD, OFF_PLAYER, 0, 0, OFF_DISTRICT, 0, 0})));
    if (m_account == OffAccount::TWO_CHARACTERS && m_mapNamed)
        script.push_back(MsgPeerStep::Send(OffMapLoad()));
    // A played character enters the map; a new one (the account has none) is sent to
    // character creation, which the client answers, and enters the map once made.
    const bool entry = m_fault != OffFault::GAME_NO_ENTRY;
    if (entry && m_account == OffAccount::NO_CHARACTERS) {
        using Step = MsgPeerStep;
        script.push_back(Step::Send(OffWords({OFF_GAME_MSG_CHAR_CREATE_START})));
        script.push_back(Step::ExpectId(OFF_GAME_MSG_CHAR_CREATE_ANSWER, wait));
        // The player's own agent and its attributes, whose profession changes the screen
        // then asks for.
        script.push_back(Step::Send(COffMsg(OFF_GAME_MSG_PLAYER_ADD)
                                        .U32(OFF_PLAYER)
                                        .U32(OFF_NEW_AGENT)
                                        .U32(0)
                                        .U32(0)
                                        .U32(0)
                                        .U32(0)
                                        .Text(u"", OFF_PLAYER_NAME_CHARS)));
        script.push_back(Step::Send(OffWords({OFF_GAME_MSG_ATTRIBUTES, OFF_NEW_AGENT, 0, 0})));
        script.push_back(Step::Send(OffWords({13, OFF_PING_MS})));
        // The screen's requests, each answered, until the client leaves (a player may
        // leave the screen at any point).
        const std::vector<uint32_t> asked = {OFF_GAME_MSG_PROFESSION_CHANGE, OFF_GAME_MSG_CREATE,
                                             OFF_GAME_MSG_LEAVE};
        script.push_back(Step::ExpectId(asked, wait));
        for (uint32_t i = 0; i < OFF_CREATE_PROFESSION_REQUESTS; ++i) {
            script.push_back(Step::When(OFF_GAME_MSG_PROFESSION_CHANGE,
                                        Step::Answer(OffAnswerProfession)));
            script.push_back(Step::When(OFF_GAME_MSG_PROFESSION_CHANGE, Step::ExpectId(asked, wait)));
        }
        // Once created the character is selected on the auth server, and the Game frame
        // asks the party's travel to the start mission: this server sends the client on to
        // the start mission's, and closes once the client has left it.
        const std::vector<uint32_t> travel = {OFF_GAME_MSG_PARTY_TRAVEL, OFF_GAME_MSG_LEAVE};
        script.push_back(Step::When(OFF_GAME_MSG_CREATE, Step::Answer(OffAnswerCreate)));
        script.push_back(Step::When(OFF_GAME_MSG_CREATE, Step::ExpectId(travel, wait)));
        CMsgPeerServer* game = m_game.get();
        script.push_back(Step::When(
            OFF_GAME_MSG_PARTY_TRAVEL,
            Step::Answer([game](const std::vector<uint8_t>& request, std::vector<uint8_t>* reply,
                                std::string* error) {
                return OffAnswerTravel(request, game->Port(), reply, error);
            })));
        script.push_back(
            Step::When(OFF_GAME_MSG_PARTY_TRAVEL, Step::ExpectId(OFF_GAME_MSG_LEAVE, wait)));
        script.push_back(Step::Close());
        return script;
    } else if (entry) {
        if (m_paceMs)
            script.push_back(MsgPeerStep::Silence(m_paceMs));
        // The player's agent comes before the entry: the game view, made on the entry,
        // finds it to follow.
        if (m_mapNamed)
            for (OffBytes& msg : OffOwnAgent())
                script.push_back(MsgPeerStep::Send(std::move(msg)));
        script.push_back(MsgPeerStep::Send(OffWords({OFF_GAME_MSG_OWN_ENTERED})));
        // The game view takes the camera's target from the focus changes it sees: the focus
        // comes once the view is up.
        if (m_mapNamed) {
            script.push_back(MsgPeerStep::Silence(OFF_FOCUS_AFTER_ENTRY_MS));
            script.push_back(
                MsgPeerStep::Send(OffWords({OFF_GAME_MSG_FOCUS_AGENT, OFF_OWN_AGENT, 0})));
            for (OffBytes& msg : OffWorld())
                script.push_back(MsgPeerStep::Send(std::move(msg)));
            if (m_fault == OffFault::GAME_MALFORMED)
                for (OffBytes& msg : OffMalformed())
                    script.push_back(MsgPeerStep::Send(std::move(msg)));
        }
    }
    script.push_back(MsgPeerStep::Send(OffWords({13, OFF_PING_MS})));
    script.push_back(MsgPeerStep::ExpectId(OFF_GAME_MSG_LEAVE, wait));
    script.push_back(MsgPeerStep::Close());
    return script;
}

bool COffServers::IStarts() const {
    // A game-server fault ends the road before the travel.
    switch (m_fault) {
    case OffFault::GAME_REFUSED:
    case OffFault::GAME_TRUNCATED:
    case OffFault::GAME_OVERSIZED:
    case OffFault::GAME_DISCONNECT:
    case OffFault::GAME_SILENT:
    case OffFault::GAME_NO_ENTRY:
        return false;
    default:
        return m_account == OffAccount::NO_CHARACTERS;
    }
}

std::vector<MsgPeerStep> COffServers::IStartScript() const {
    // As a played character's, but for the report, which a client sends to its first game
    // server only: the frame-time query, where the client is (the start mission's
    // outpost), the map to load, the character's entry, the ping history; then the
    // client's leave.
    const uint32_t wait = OFF_SCRIPT_WAIT_MS;
    return {MsgPeerStep::Send(OffWords({12})),
            MsgPeerStep::ExpectId(OFF_GAME_MSG_FRAME_TIME, wait),
            MsgPeerStep::Send(OffWords(
                {OFF_GAME_MSG_MAP_TOLD, OFF_PLAYER, OFF_NEW_START_MISSION, 0, OFF_DISTRICT, 0, 0})),
            MsgPeerStep::Send(OffMapLoad()),
            MsgPeerStep::Send(OffWords({OFF_GAME_MSG_OWN_ENTERED})),
            MsgPeerStep::Send(OffWords({13, OFF_PING_MS})),
            MsgPeerStep::ExpectId(OFF_GAME_MSG_LEAVE, wait),
            MsgPeerStep::Close()};
}

bool COffServers::Start(const std::vector<uint8_t>& loginClient, uint32_t acceptMs) {
    IStore(&m_files, loginClient);
    bool fileFault = m_fault == OffFault::FILE_TRUNCATED || m_fault == OffFault::FILE_OVERSIZED ||
                     m_fault == OffFault::FILE_DISCONNECT;
    if (fileFault) {
        m_hostile = std::make_unique<CFcPeerServer>();
        IStore(m_hostile.get(), loginClient);
        m_files.HoldInfo();
        m_files.SetInfoDelay(OFF_FALLBACK_HOLD_MS);
        m_hostile->SetOnFirstEnd([this] { m_files.Release(); });
        if (m_fault == OffFault::FILE_TRUNCATED) {
            // A data message that says 4,000 bytes and ends after 6 with the connection.
            m_hostile->SetRawAfterInfo({0xF1, 6, 0xA0, 0x0F, 1, 2, 3, 4, 5, 6});
            m_hostile->SetCloseAfterRaw(true);
            m_hostile->SetRawOnRequest(true);
        } else if (m_fault == OffFault::FILE_OVERSIZED) {
            // A file header whose sizes are past the limit.
            OffBytes header = {0xF1, 5, 20, 0};
            for (uint32_t word : {OFF_FILE_MAIN, 0x7FFFFFFFu, 0x7FFFFFFFu, 0u})
                header.insert(header.end(), {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16),
                                             uint8_t(word >> 24)});
            m_hostile->SetRawAfterInfo(header);
            m_hostile->SetRawOnRequest(true);
        } else {
            m_hostile->SetDataMessageBytes(4000);
            m_hostile->SetCloseInTransfer(OFF_FILE_MAIN);
        }
        // The client keeps one server per address.
        if (!m_hostile->Start(OFF_HOSTILE_ADDR))
            return false;
    }
    if (m_fault == OffFault::FILE_SILENT)
        m_files.SetSilent(true);
    if (!m_files.Start("127.0.0.1"))
        return false;
    if (m_fault == OffFault::AUTH_REFUSED)
        m_auth->Refuse(2);
    if (m_fault == OffFault::GAME_REFUSED)
        m_game->Refuse(2);
    m_auth->SetAcceptWait(acceptMs);
    m_game->SetAcceptWait(acceptMs);
    m_start->SetAcceptWait(acceptMs);
    // The game port goes into the auth script: the game server starts first.
    m_game->SetScript(IGameScript());
    if (!m_game->Start())
        return false;
    // A new character's start mission: on the game port, at another loopback address.
    if (IStarts()) {
        m_start->SetScript(IStartScript());
        if (!m_start->Start(m_game->Port(), OFF_START_LOOPBACK))
            return false;
    }
    m_auth->SetScript(IAuthScript());
    return m_auth->Start();
}

void COffServers::Stop() {
    m_files.Stop();
    if (m_hostile)
        m_hostile->Stop();
}

bool COffServers::Wait(uint32_t ms) {
    return m_auth->Wait(ms) && m_game->Wait(ms) && (!IStarts() || m_start->Wait(ms));
}

std::string COffServers::Error() {
    // Named by server: "no client came" from the game server after a failed login is
    // what a failed login leads to, not a client that never came.
    if (std::string error = m_auth->Error(); !error.empty())
        return "the auth server: " + error;
    if (std::string error = m_game->Error(); !error.empty())
        return "the game server: " + error;
    if (std::string error = IStarts() ? m_start->Error() : std::string(); !error.empty())
        return "the start mission's game server: " + error;
    if (std::string error = m_files.Error(); !error.empty())
        return "the file server: " + error;
    return {};
}

std::u16string COffServers::AuthServer() const {
    std::string text = "127.0.0.1:" + std::to_string(m_auth->Port());
    return std::u16string(text.begin(), text.end());
}

std::u16string COffServers::HostTable() const {
    // The good server is the first name unless a hostile one comes first.
    std::u16string table;
    uint32_t number = 1;
    auto add = [&](const char* ip, uint16_t port) {
        std::string addr = std::string("=") + ip + ":" + std::to_string(port) + ";";
        table += OffFileServerName(number++) + std::u16string(addr.begin(), addr.end());
    };
    if (m_hostile)
        add(OFF_HOSTILE_ADDR, m_hostile->Port());
    add("127.0.0.1", m_files.Port());
    return table;
}
