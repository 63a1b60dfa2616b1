// The offline servers: an auth server, a game server and file servers on loopback,
// made from the network tests' peers, with one small account (an e-mail, two
// characters or none) and a small file store (a dependency list, files, a delta against the
// version an installed archive holds), so that the client's whole network road runs on
// one machine: `tools/run` and the road tests. A fault makes one of them hostile; the
// file-server faults add a good server for the client to fall back on.
#pragma once

#include "Net/support/FcPeerServer.h"
#include "Net/support/MsgPeerServer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CExeFileArchive;

enum class OffFault : uint32_t {
    NONE,
    FILE_TRUNCATED,     // a frame cut short in the middle of the stream
    FILE_OVERSIZED,     // a file header with sizes past the limit
    FILE_DISCONNECT,    // the server goes away in the middle of a file
    FILE_SILENT,        // the only file server never answers
    AUTH_REFUSED,       // the handshake is refused
    AUTH_LOGIN_REFUSED, // the login reply carries an error
    AUTH_TRUNCATED,     // the login reply is cut short, then the connection closes
    AUTH_OVERSIZED,     // a count above its maximum
    AUTH_SILENT,        // no answer to the login
    AUTH_MAP_SILENT,    // no answer to the map change (the game's network wait)
    GAME_REFUSED,
    GAME_TRUNCATED,
    GAME_OVERSIZED,
    GAME_DISCONNECT, // the game server closes after its first message
    GAME_SILENT,     // no answer after the handshake
    GAME_NO_ENTRY,   // answers, but never says that the character has entered
    PACK_DAMAGED,    // pack files served damaged: a string file, a font, a model, the loading pictures
    GAME_MALFORMED,  // after the entry: malformed agent, item and chat messages
};

// The account: two characters, or none (a player who has still to create one).
enum class OffAccount : uint32_t {
    TWO_CHARACTERS,
    NO_CHARACTERS,
};
constexpr char16_t OFF_EMAIL[] = u"player@offline.example";
constexpr char16_t OFF_CHARACTER_FIRST[] = u"Aldra";
constexpr char16_t OFF_CHARACTER_SECOND[] = u"Borin";
constexpr uint8_t OFF_ACCOUNT_ID_BYTE = 0xAC;
constexpr uint8_t OFF_CHARACTER_FIRST_ID_BYTE = 0xA1;
constexpr uint8_t OFF_CHARACTER_SECOND_ID_BYTE = 0xB2;
constexpr int32_t OFF_TERRITORY = 3;
// The appearance word of the character with the id byte: Aldra is of the pack's first
// profession and the second sex, Borin of its second and the first (race row 0, the
// first face, hair and colours), so the character screens dress both from the pack.
uint32_t OffCharacterAppearance(uint8_t idByte);
// The agreement version the account accepted: the current one, so no agreement dialog
// opens after the login.
constexpr uint32_t OFF_ACCEPTED_AGREEMENT = 24;
constexpr uint32_t OFF_LOGIN_ERROR = 30; // the refused login's error
constexpr uint32_t OFF_PING_MS = 25;

// A new character's way on the game server. Each answer reads the client's message as the
// server's codec unpacks it and makes the server's reply; a message it cannot take leaves
// the reply empty and says why in error.
// The new character's player and agent, and the id byte of its key.
constexpr uint32_t OFF_NEW_AGENT = 7;
constexpr uint8_t OFF_NEW_CHARACTER_ID_BYTE = 0xC3;
// Where a created character starts: the mission the party travels to first.
constexpr uint32_t OFF_NEW_START_MISSION = 0;
constexpr uint8_t OFF_START_LOOPBACK = 3; // 127.0.0.3
// The profession change {0x5f, chapter, profession}: the agent's professions (0xb6).
bool OffAnswerProfession(const std::vector<uint8_t>& request, std::vector<uint8_t>* reply,
                         std::string* error);
// The create request {0x8a, name[20], appearance bytes[8]}: the created character (0x187)
// with its key, name, start mission and summary.
bool OffAnswerCreate(const std::vector<uint8_t>& request, std::vector<uint8_t>* reply,
                     std::string* error);
// The party's travel {0xb0, mission, territory, district, language, flag} to the start
// mission: the redirect (0x1a4) to the start mission's game server, which names the map to
// load and lets the character enter. The client reaches every game server on its one game
// port: that server listens on another loopback address (OFF_START_LOOPBACK) on the port
// of the first, startPort.
bool OffAnswerTravel(const std::vector<uint8_t>& request, uint16_t startPort,
                     std::vector<uint8_t>* reply, std::string* error);

// The store: the dependency list the server names. The program it names is this
// build's own (ConstManifestGetProgramFileId), so the download phase finds it current.
constexpr uint32_t OFF_DEPLIST_FILE = 0x10001;
// Base 0x101 (file 0x20001) needs base 0x102 (file 0x20002); base 0x103 was 0x10003 in
// the installed archive and is 0x20003 now, sent as a delta against it.
constexpr uint32_t OFF_BASE_MAIN = 0x101;
constexpr uint32_t OFF_BASE_NEEDED = 0x102;
constexpr uint32_t OFF_BASE_CHANGED = 0x103;
constexpr uint32_t OFF_FILE_MAIN = 0x20001;
constexpr uint32_t OFF_FILE_NEEDED = 0x20002;
constexpr uint32_t OFF_FILE_CHANGED = 0x20003;
constexpr uint32_t OFF_FILE_CHANGED_OLD = 0x10003;
constexpr uint32_t OFF_FILE_LOGIN_CLIENT = 0x20004;    // under the library's base id
constexpr uint32_t OFF_FILE_SOUND_CATEGORIES = 175192; // the client's category file
constexpr uint32_t OFF_FILE_SOUND_REVERB = 175191;     // the client's reverb preset file

// What a data file of the store holds (the old version too).
std::vector<uint8_t> OffFileContent(uint32_t fileId);
// The installed archive: the old version of the changed base, the sound categories and
// reverb presets, the composite data file, and with a library the login-client library
// (which the client API loads when the game starts, before the road's own update). The
// content pack (tools/gen/pack) is not in it: the file servers serve it as a patch, each
// file under a base of the start-up manifest, and the download phase brings it.
bool OffSeedArchive(CExeFileArchive* archive, const std::vector<uint8_t>* loginClient = nullptr);
// The pack files PACK_DAMAGED serves damaged (a kind's index-th file): the first string
// file, font and model (the pregame's stage), and every loading picture.
bool OffPackFileDamaged(const char* kind, uint32_t index);
// The login-client stand-in's script for the account.
std::string OffLoginClientScript();
// The maker's file-server name of the number (1..12), as the client looks it up.
std::u16string OffFileServerName(uint32_t number);

// Trusts the signer of the login-client stand-in (its DER certificate) in the user's
// root store while it lives, so that the client loads the signed library.
class COffTrust {
public:
    explicit COffTrust(const std::string& der);
    ~COffTrust();
    COffTrust(const COffTrust&) = delete;
    COffTrust& operator=(const COffTrust&) = delete;
    bool Trusted() const { return m_cert != nullptr; }

private:
    void* m_store = nullptr;
    const void* m_cert = nullptr;
};

class COffServers {
public:
    explicit COffServers(OffFault fault = OffFault::NONE,
                         OffAccount account = OffAccount::TWO_CHARACTERS);
    ~COffServers();
    COffServers(const COffServers&) = delete;
    COffServers& operator=(const COffServers&) = delete;

    // loginClient: the bytes of the login-client library the store serves (none: the
    // store has no such file). acceptMs: how long the auth and game servers wait for
    // the client to come.
    bool Start(const std::vector<uint8_t>& loginClient, uint32_t acceptMs);
    // Holds the character list and the loading screen this long each (the grant of the
    // map change and the character's entry come that much later), so that pictures of
    // them can be taken. Before Start.
    void SetPace(uint32_t ms) { m_paceMs = ms; }
    // Whether the game server names the pack's map for a played character to load (the
    // default); without it the game view stands in without a map. Before Start.
    void SetMapNamed(bool named) { m_mapNamed = named; }
    void Stop();
    // True when the auth and game servers ran their scripts to the end within ms.
    bool Wait(uint32_t ms);
    std::string Error();

    // What the client is given: the auth server ("authsrv"), the port of the game
    // server ("port") and the name-lookup settings of the file servers.
    std::u16string AuthServer() const;
    uint16_t GamePort() const { return m_game->Port(); }
    std::u16string HostTable() const;

    CMsgPeerServer& Auth() { return *m_auth; }
    CMsgPeerServer& Game() { return *m_game; }
    // The start mission's game server, where a new character's party travels once made
    // (an account without characters only).
    CMsgPeerServer& Start() { return *m_start; }
    CFcPeerServer& Files() { return m_files; }
    // The hostile file server of the file faults (null for the others).
    CFcPeerServer* HostileFiles() { return m_hostile.get(); }

private:
    void IStore(CFcPeerServer* peer, const std::vector<uint8_t>& loginClient);
    std::vector<MsgPeerStep> IAuthScript() const;
    std::vector<MsgPeerStep> IGameScript() const;
    std::vector<MsgPeerStep> IStartScript() const;
    // Whether a new character's road reaches the start mission's server.
    bool IStarts() const;

    OffFault m_fault;
    OffAccount m_account;
    uint32_t m_paceMs = 0;
    bool m_mapNamed = true;
    std::unique_ptr<CMsgPeerServer> m_auth;
    std::unique_ptr<CMsgPeerServer> m_game;
    std::unique_ptr<CMsgPeerServer> m_start;
    CFcPeerServer m_files;
    std::unique_ptr<CFcPeerServer> m_hostile;
};
