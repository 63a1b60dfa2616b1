// The UI test kit: brings a screen up on the real frame system and drives it as the
// player and the servers would, recording what the screen asks of the rest of the client.
//
// Data: the fixture archive's rows (tools/gen/uifixture) are written to the scratch
// archive under Windows, so art ids load as solid textures and the English string files
// answer the text ids of the fixture's text rows, and the fixture's named forms are loaded
// once per process, so they lay the screens out.
//
// Fixture `UiKitTest` (a UiCtlTest: the frame system on the recording back end with a
// font, the preferences on their defaults, the skins' art in a scratch archive under
// Windows, and the content the skins add as records; plus the game thread's per-thread
// context with text and the mission client, on the context clock):
//   Open(proc, style, createParam)  the screen as a child of the 1024 x 768 parent
//   At(frame, {a, b, ...})          the frame at a child-code path (0 when missing)
//   Turn(seconds)                   one turn: layout, content and the frame timers
//   Event(code, record)             an application event (frame message 66) as the
//                                   client API posts it; EventBytes for short or odd data
//   Notify(child, id, data)         a child's notification to its parent
//   Click(button)                   a button or text button activated by code (message 71)
//   Type(text)                      characters to the frame with the key focus
//   MouseMove(at, buttons), MouseDown(at, button), MouseUp(at, button)
//                                   the pointer at a point of the 1024 x 768 screen (y up),
//                                   as the event layer hands it to the frame system
//   MouseClick(frame, button)       press and release on the middle of a frame (laid out
//                                   first)
//   Drag(from, to, steps)           press on from's middle, move there in steps with the
//                                   button held, release on to's middle
//   Middle(frame)                   the middle of a laid-out frame, in screen units
//   Listen(msg)                     record a UI message broadcast (Heard())
//   Coded(text)                     the coded text a static text shows
//   MessageCoded(message)           the coded text of a message frame (UiErrorCreateFrame)
//   WriteMotd(variant)              archive file 10 as a variant of uifix::Motd (Windows)
//   Decoded(coded)                  the English text of a coded string from the fixture's
//                                   string files: text N reads "#N(p1,p2,...)", its row's
//                                   parameters (Windows; UI_KIT_DECODES)
// Recorders, cleared at every SetUp:
//   Api()        the login screens' client-API requests, one line each: "login <account>
//                <password length> <character or ->", "logout", "cancel <type>",
//                "eula <version>", "matrix <answer>" (a password is never recorded); the
//                kit installs this recorder where the program's start-up installs the
//                client API (Os/Win32/UiKitAuth.h drives the real one)
//   Heard()      {message, text} of the UI messages listened to; the text of
//                UI_MSG_OPEN_URL is the address
//   Diag()       the network diagnostics' report paths
//   Logged()     every log line since the last call, "Severity: text" each
//   Sounds()     after RecordSounds(): the sound files the UI asked for (UiSoundPlay and
//                any SndPlay), each the first time it is asked for; the sound system runs
//                on the silent device meanwhile
//   ChatLines()  after RecordChat(): {channel, text} of the chat lines the UI sent
//                (CommCliSendText), read off the wire as the server would
// Heard() of UI_MSG_CHAT_MESSAGE gives the chat line shown, as its coded text.
//   GameMessages()  after RecordGameMessages(): the game messages the client modules sent
//                (through KcGameCmdGetConn), each as the server unpacks it: word 0 the id,
//                then the fields (kc_test::PeerRead reads them); the game modules' channel-0
//                tables are registered once per process for it, as start-up does
// Later screens add their recorders here. Seams are reset in TearDown.
//
// Windows only: Os/Win32/UiKitAuth.h (the real client API against the login-client
// stand-in and msgpeer on the auth channel) and Os/Win32/UiKitDevice.h (the screens on a
// real Direct3D 9 device in a hidden window, pixels read back).
#pragma once

#include "Kv/Ui/UiCtlTest.h"
#include "Kv/Ui/UiCtlTestText.h"

#include "Base/Os/OsSys.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"
#include "Engine/Agent/AgentMsg.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameTimer.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Text/Text.h"
#include "Kv/Account/Cli/AcctCliMsg.h"
#include "Kv/Char/CharMsg.h"
#include "Kv/Cinematic/Cli/CiCliMsg.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Comm/CommMsg.h"
#include "Kv/Const/ConstText.h"
#include "Kv/Gadget/Cli/GdCliMsg.h"
#include "Kv/Guild/Cli/GuCliMsg.h"
#include "Kv/Item/Cli/ItCliMsg.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliContext.h"
#include "Kv/Mission/Cli/MsCliMsg.h"
#include "Kv/Net/Cli/KcGameCmd.h"
#include "Kv/Party/Cli/PyCliMsg.h"
#include "Kv/Trade/Cli/TrdCliMsg.h"
#include "Kv/Ui/Account/ActDlgLogin.h"
#include "Kv/Ui/Account/ActFrLogin.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiLang.h"

#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgConn.h"
#include "Net/support/MsgPeerCodec.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Decoded texts come from the fixture's string files in the archive, which the Windows
// build alone has.
#if defined(_WIN32)
constexpr bool UI_KIT_DECODES = true;
#else
constexpr bool UI_KIT_DECODES = false;
#endif

struct UiKitDecodeWait {
    bool done = false;
    std::u16string text;
};
inline void UiKitDecoded(uintptr_t param, const char16_t* text) {
    auto wait = reinterpret_cast<UiKitDecodeWait*>(param);
    wait->done = true;
    wait->text = text ? text : u"";
}

struct UiKitHeard {
    uint32_t msg;
    std::string text;
    std::u16string coded = {};
};

// The chat lines' recorder: the comm client's sends go to a connection of the kit, whose
// bytes the server's side of the codec reads back.
constexpr uint32_t UI_KIT_CHAT_CHANNEL = 0x6B;
inline const uint8_t* UiKitChatKey() {
    static const uint8_t s_key[20] = {0x4B, 0x69, 0x74};
    return s_key;
}
inline std::vector<uint8_t>& UiKitChatWire() {
    static std::vector<uint8_t> wire;
    return wire;
}
inline std::vector<uint8_t>& UiKitGameWire() {
    static std::vector<uint8_t> wire;
    return wire;
}
inline IoSocket*& UiKitGameSocket() {
    static IoSocket* socket = nullptr;
    return socket;
}
// The kit's connections' writes, each to its own wire.
inline bool UiKitChatSocketSend(IoSocket* socket, const void* data, uint32_t bytes) {
    std::vector<uint8_t>& wire =
        socket && socket == UiKitGameSocket() ? UiKitGameWire() : UiKitChatWire();
    auto p = static_cast<const uint8_t*>(data);
    wire.insert(wire.end(), p, p + bytes);
    return true;
}
// The sounds' recorder: the cache's file opens, none of which succeeds.
inline std::vector<std::u16string>& UiKitSoundLog() {
    static std::vector<std::u16string> sounds;
    return sounds;
}
inline const SndFileOps& UiKitSoundOps() {
    static const SndFileOps ops = {[](const char16_t* path, uint32_t* error) -> HFile {
                                       UiKitSoundLog().push_back(path);
                                       *error = 2;
                                       return nullptr;
                                   },
                                   [](HFile) { return false; },
                                   [](HFile, uint32_t* bytes) -> const void* {
                                       *bytes = 0;
                                       return nullptr;
                                   },
                                   [](HFile, const void*) {}};
    return ops;
}

struct UiKitRecord {
    std::vector<std::string> api;
    std::vector<UiKitHeard> heard;
    std::vector<std::u16string> diag;
    std::vector<uint32_t> listened;
};
inline UiKitRecord& UiKitLog() {
    static UiKitRecord record;
    return record;
}

inline std::string UiKitNarrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

// The recording client API of the login screens.
inline const ActLoginApi& UiKitApiTable() {
    static const ActLoginApi api = {
        [](const char16_t* email, const char16_t* password, const char16_t* character) {
            UiKitLog().api.push_back(
                "login " + UiKitNarrow(email) + " " +
                std::to_string(password ? std::char_traits<char16_t>::length(password) : 0) + " " +
                (character ? UiKitNarrow(character) : "-"));
        },
        [] { UiKitLog().api.push_back("logout"); },
        [](uint32_t type) { UiKitLog().api.push_back("cancel " + std::to_string(type)); },
        [](uint8_t version) { UiKitLog().api.push_back("eula " + std::to_string(version)); },
        [](const char16_t* answer) { UiKitLog().api.push_back("matrix " + UiKitNarrow(answer)); },
    };
    return api;
}

// Hears the UI messages a test listens to.
inline int UiKitListenerProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    for (uint32_t msg : UiKitLog().listened) {
        if (hdr->msgId != msg)
            continue;
        UiKitHeard heard = {msg, {}};
        if (msg == UI_MSG_OPEN_URL && param)
            heard.text = static_cast<const char*>(param);
        if (msg == UI_MSG_CHAT_MESSAGE && param)
            heard.coded = static_cast<const CommCliChatMsg*>(param)->text;
        UiKitLog().heard.push_back(heard);
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

// The fixture's forms, once per process (the form tables live as long as it).
inline void UiKitLoadForms() {
    uint32_t index;
    if (FrameFormFind(StrHashI(u"ActFrLogin"), &index))
        return;
    std::u16string text = u"\uFEFF";
    for (const char* c = uifix::FormText(); *c; ++c)
        text += char16_t(uint8_t(*c));
    HProfile profile = ProfileCreate();
    ProfileParse(profile, text.c_str());
    FrameFormLoadProfile(profile, false);
    HandleClose(profile);
}

class UiKitTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
#if defined(_WIN32)
        uint32_t error = 0;
        std::vector<uifix::File> files;
        for (const uifix::Entry& entry : uifix::Entries())
            files.push_back(uifix::Make(entry));
        for (uifix::File& file : uifix::StringFiles())
            files.push_back(std::move(file));
        for (const uifix::File& file : files) {
            HFile out =
                FileOpenArchiveId(m_archive, file.fileId, file.stream, FILE_OPEN_WRITE, &error);
            ASSERT_TRUE(out) << file.fileId;
            FileWrite(out, file.bytes.data(), uint32_t(file.bytes.size()));
            HandleClose(out);
        }
#endif
        UiKitLoadForms();
        PropRegisterCreateProc(PROP_SLOT_MISSION_CLI, MissionCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_MISSION_CLI, MissionCliContextDestroy);
        m_text = std::make_unique<UiCtlTestTextContext>();
        // The fixture's English string files, as the UI registers the language's files.
        static const uint32_t s_uiKitCipheredIds[CONST_TEXT_ID_BIT_WORDS] = {};
        TextSetStringCount(CONST_TEXT_STRING_COUNT, s_uiKitCipheredIds);
        TextSetDownloadProc([](uint32_t) {}, uifix::STRINGS_PER_FILE);
        TextSetLanguageFiles(LANGUAGE_ENGLISH, CONST_TEXT_FILES_PER_LANGUAGE,
                             ConstTextGetFiles(LANGUAGE_ENGLISH)->file);
        TimeUseContextClock();
        MissionCliTestReset();
        UiKitLog() = {};
        ActLoginInstallCalls(&UiKitApiTable());
        ActDlgLoginTestSetNetDiag([](const char16_t* path) { UiKitLog().diag.push_back(path); });
        OsTestSetLocaleCountry(1);
        m_listener = FrameCreate(0, 0, 0, UiKitListenerProc, nullptr, nullptr);
    }
    void TearDown() override {
        if (FrameIsValid(m_listener))
            FrameDestroy(m_listener);
        if (m_sounds) {
            SndShutdown();
            SndTestReset();
            SndTestSetDevice(SND_DEVICE_SILENT, nullptr);
            SndTestSetFileOps(nullptr);
            SndDecodeTestSetManual(false);
        }
        if (m_chat) {
            CommCliTestSetConn(nullptr);
            MsgConnClose(m_chat, false, 0);
            m_chat = nullptr;
        }
        if (m_game) {
            KcGameCmdTestSetConn(nullptr);
            MsgConnClose(m_game, false, 0);
            m_game = nullptr;
            MsgChannelUnregister(MSG_CHANNEL_GAME, nullptr);
            UiKitGameSocket() = nullptr;
        }
        MsgConnTestSetSocketSend(nullptr);
        ActLoginInstallCalls(nullptr);
        ActDlgLoginTestSetNetDiag(nullptr);
        OsTestSetLocaleCountry(OS_LOCALE_COUNTRY_SYSTEM);
        OsTestSetUserLanguage(OS_USER_LANGUAGE_SYSTEM);
        UiLanguageTestReset();
        TextSetLanguage(Language(0));
        MissionCliTestReset();
        // The screens cancel their decodes as they go: the text context outlives them (the
        // base destroys the empty parent left in its place).
        FrameDestroy(m_parent);
        m_parent = FrameCreate(0, 0, 0, nullptr, nullptr, nullptr);
        m_text.reset();
        UiCtlTest::TearDown();
    }

    FrameId Open(FrameProc proc, uint32_t style = FRAME_STYLE_FILL_PARENT,
                 const void* createParam = nullptr) {
        return FrameCreate(m_parent, style, 0, proc, createParam, nullptr);
    }
    static FrameId At(FrameId frame, std::initializer_list<int32_t> path) {
        for (int32_t code : path) {
            if (!frame)
                return 0;
            frame = FrameGetChild(frame, code);
        }
        return frame;
    }
    static void Turn(float seconds = 0.0f) {
        Update(seconds);
        FrameTimerAdvance(seconds);
    }
    template <class T> static void Event(uint32_t code, const T& record) {
        EventBytes(code, &record, sizeof(record));
    }
    static void EventBytes(uint32_t code, const void* data, uint32_t bytes) {
        FrameAppEventMsg msg = {0, code, bytes, data};
        FrameMsgBroadcast(FRAME_MSG_APP_EVENT, &msg, nullptr);
    }
    static void Notify(FrameId child, uint32_t notifyId, const void* data = nullptr) {
        FrameNotifyParent(child, notifyId, data, nullptr);
    }
    static void Click(FrameId button) {
        FrameSendMessage(button, FRAME_MSG_EX, nullptr, nullptr);
    }
    static void Type(const char16_t* text) {
        for (const char16_t* c = text; *c; ++c) {
            FrameCharMsg msg{*c, 0, 0};
            if (FrameId focus = FrameGetKeyFocus())
                FrameMsgSendToClasses(F(focus), FRAME_MSG_CHAR, &msg, nullptr);
        }
    }
    static Coord2f Middle(FrameId frame) {
        const Rect2f rect = F(frame)->rect.m_frame;
        return {(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2};
    }
    static void MouseEvent(uint32_t id, int32_t button, Coord2f at, uint32_t buttons) {
        const Coord2f screen = FrameGetScreenSize();
        EventMouseMsg e{button, 0, at.x / screen.x, at.y / screen.y, buttons, 0};
        EventInfo info{0, id, sizeof(e), nullptr, nullptr};
        if (id == EVENT_MOUSE_DOWN)
            FrameOnMouseDown(&info, &e);
        else if (id == EVENT_MOUSE_UP)
            FrameOnMouseUp(&info, &e);
        else
            FrameOnMouseMove(&info, &e);
    }
    static void MouseMove(Coord2f at, uint32_t buttons = 0) {
        MouseEvent(EVENT_MOUSE_MOVE, int32_t(EVENT_MOUSE_NO_BUTTON), at, buttons);
    }
    static void MouseDown(Coord2f at, int32_t button = 0) {
        MouseEvent(EVENT_MOUSE_DOWN, button, at, 1u << button);
    }
    static void MouseUp(Coord2f at, int32_t button = 0) {
        MouseEvent(EVENT_MOUSE_UP, button, at, 0);
    }
    static void MouseClick(FrameId frame, int32_t button = 0) {
        Turn();
        const Coord2f at = Middle(frame);
        MouseMove(at);
        MouseDown(at, button);
        MouseUp(at, button);
    }
    static void Drag(FrameId from, FrameId to, uint32_t steps = 4, int32_t button = 0) {
        Turn();
        const Coord2f a = Middle(from), b = Middle(to);
        MouseMove(a);
        MouseDown(a, button);
        for (uint32_t i = 1; i <= steps; ++i) {
            const float t = float(i) / float(steps);
            MouseMove({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}, 1u << button);
        }
        MouseUp(b, button);
    }
    // The sound system on the silent device, its file opens recorded (Sounds()).
    void RecordSounds() {
        static SndDevice s_device = *NullDevGetDevice();
        s_device.Init = [] { return true; };
        SndTestReset();
        SndTestSetDevice(SND_DEVICE_SILENT, &s_device);
        SndTestSetFileOps(&UiKitSoundOps());
        SndDecodeTestSetManual(true);
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(1);
        UiKitSoundLog().clear();
        m_sounds = true;
    }
    static std::vector<std::u16string>& Sounds() {
        return UiKitSoundLog();
    }
    // The comm client's sends on a connection of the kit (ChatLines()).
    void RecordChat() {
        static const bool s_registered = [] {
            uint32_t sendCount = 0, recvCount = 0;
            const MsgSendDef* send = CommMsgGetSendDefs(&sendCount);
            const MsgRecvDef* recv = CommMsgGetRecvDefs(&recvCount);
            MsgChannelRegister(UI_KIT_CHAT_CHANNEL, nullptr, send, sendCount, recv, recvCount);
            return true;
        }();
        (void)s_registered;
        UiKitChatWire().clear();
        MsgConnTestSetSocketSend(UiKitChatSocketSend);
        m_chat =
            MsgConnCreate(reinterpret_cast<IoSocket*>(&m_chatSocket), UI_KIT_CHAT_CHANNEL, nullptr);
        ASSERT_TRUE(m_chat);
        MsgConnStartCipher(m_chat, UiKitChatKey());
        CommCliTestSetConn(m_chat);
        m_chatCodec = std::make_unique<CMsgPeerCodec>(UiKitChatKey());
        uint32_t count = 0;
        const MsgSendDef* send = CommMsgGetSendDefs(&count);
        m_chatCodec->AddRecvDefs(send, count);
    }
    // The client modules' sends on a game connection of the kit (GameMessages()).
    void RecordGameMessages() {
        // Registered for this test only: a later fixture registers its own rows.
        {
            TradeMsgTablesRegister();
            AgentMsgTablesRegister();
            AccountMsgTablesRegister();
            CharMsgTablesRegister();
            CinematicMsgTablesRegister();
            CommMsgTablesRegister();
            ItemMsgTablesRegister();
            MissionMsgTablesRegister();
            PartyMsgTablesRegister();
            GuildMsgTablesRegister();
            GadgetMsgTablesRegister();
        }
        UiKitGameWire().clear();
        UiKitGameSocket() = reinterpret_cast<IoSocket*>(&m_gameSocket);
        MsgConnTestSetSocketSend(UiKitChatSocketSend);
        m_game = MsgConnCreate(UiKitGameSocket(), MSG_CHANNEL_GAME, nullptr);
        ASSERT_TRUE(m_game);
        MsgConnStartCipher(m_game, UiKitChatKey());
        KcGameCmdTestSetConn(m_game);
        m_gameCodec = std::make_unique<CMsgPeerCodec>(UiKitChatKey());
        uint32_t maxBytes = 0;
        MsgChannel* channel = MsgChannelAcquire(MSG_CHANNEL_GAME, nullptr, &maxBytes);
        ASSERT_TRUE(channel);
        for (uint32_t i = 0; i < channel->m_sendMsgs.Count(); ++i)
            if (channel->m_sendMsgs[i].count)
                m_gameCodec->AddRecvDef(channel->m_sendMsgs[i].cmds, channel->m_sendMsgs[i].count);
        MsgChannelRelease(channel);
    }
    // The game messages sent since the last call, unpacked.
    std::vector<std::vector<uint8_t>> GameMessages() {
        std::vector<std::vector<uint8_t>> out;
        if (!m_game)
            return out;
        MsgConnFlush(m_game);
        m_gameCodec->Feed(UiKitGameWire().data(), UiKitGameWire().size());
        UiKitGameWire().clear();
        std::vector<uint8_t> msg;
        while (m_gameCodec->Next(&msg) == CMsgPeerCodec::Result::Message)
            out.push_back(msg);
        return out;
    }
    // The chat lines sent since the last call: {channel, text}.
    std::vector<std::pair<uint32_t, std::u16string>> ChatLines() {
        std::vector<std::pair<uint32_t, std::u16string>> out;
        if (!m_chat)
            return out;
        MsgConnFlush(m_chat);
        m_chatCodec->Feed(UiKitChatWire().data(), UiKitChatWire().size());
        UiKitChatWire().clear();
        std::vector<uint8_t> msg;
        while (m_chatCodec->Next(&msg) == CMsgPeerCodec::Result::Message) {
            uint32_t words[2] = {};
            std::memcpy(words, msg.data(), std::min<size_t>(msg.size(), 8));
            if (words[0] == 0x63 && msg.size() > 8)
                out.emplace_back(words[1], reinterpret_cast<const char16_t*>(msg.data() + 8));
        }
        return out;
    }
    void Listen(uint32_t msg) {
        UiKitLog().listened.push_back(msg);
        FrameSubscribe(m_listener, msg);
    }
    static std::u16string Coded(FrameId text) {
        TArray<char16_t> coded;
        FrameSendMessage(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        std::u16string out(coded.Ptr(), coded.Count());
        while (!out.empty() && !out.back())
            out.pop_back();
        return out;
    }
    // The text a coded string shows in English, from the fixture's string files: text N
    // reads "#N(p1,p2,...)" (uifix::TextOf). Empty when it is not decoded within a second
    // (the host build has no archive to read them from: see UI_KIT_DECODES).
    static std::u16string Decoded(const std::u16string& coded) {
        UiKitDecodeWait wait;
        TextDecode(coded.c_str(), UiKitDecoded, reinterpret_cast<uintptr_t>(&wait));
        for (int i = 0; i < 500 && !wait.done; ++i) {
            TextUpdate(1);
            if (!wait.done)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!wait.done)
            TextDecodeCancel(UiKitDecoded, reinterpret_cast<uintptr_t>(&wait));
        return wait.text;
    }
#if defined(_WIN32)
    // Archive file 10, the message of the day, as one of the fixture's variants.
    void WriteMotd(uifix::Motd variant) {
        const uifix::File file = uifix::MotdFile(variant);
        uint32_t error = 0;
        HFile out = FileOpenArchiveId(m_archive, file.fileId, file.stream, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(out) << error;
        FileWrite(out, file.bytes.data(), uint32_t(file.bytes.size()));
        HandleClose(out);
    }
#endif
    // The coded text of a message frame (UiErrorCreateFrame, UiErrorShow).
    static std::u16string MessageCoded(FrameId message) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(At(message, {0, DLG_MSG_CHILD_MESSAGE}), &coded);
        std::u16string out(coded.Ptr(), coded.Count());
        while (!out.empty() && !out.back())
            out.pop_back();
        return out;
    }
    static std::u16string Id(uint32_t textId) {
        return TextEncodeId(textId);
    }
    static std::vector<std::string>& Api() {
        return UiKitLog().api;
    }
    static std::vector<UiKitHeard>& Heard() {
        return UiKitLog().heard;
    }
    static std::vector<std::u16string>& Diag() {
        return UiKitLog().diag;
    }

    std::string Logged() {
        return m_log.Take();
    }

    FrameId m_listener = 0;
    bool m_sounds = false;
    MsgConn* m_chat = nullptr;
    int m_chatSocket = 0;
    MsgConn* m_game = nullptr;
    int m_gameSocket = 0;
    std::unique_ptr<CMsgPeerCodec> m_gameCodec;
    std::unique_ptr<CMsgPeerCodec> m_chatCodec;
    CLogCapture m_log;
    std::unique_ptr<UiCtlTestTextContext> m_text;
};
