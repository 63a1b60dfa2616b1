// The file-server protocol driven byte by byte in the test's own thread: a server
// record without a socket, the client's sends captured through the test seam and a
// clock the test moves. The loopback tests run the same code over real sockets.
#include "Base/Rtl/Mem.h"
#include "Net/FileCli/FcSrvInt.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Rtl/File.h"
#endif

#include <cstring>
#include <string>
#include <vector>

namespace {

#if defined(_WIN32)
uint32_t s_protoFolders;
#endif

using ProtoBytes = std::vector<uint8_t>;

std::atomic<uint32_t> s_protoClock{1000000};
std::vector<ProtoBytes> s_protoSent;
struct ProtoFile {
    uint32_t fileId, checksum, expanded;
    ProtoBytes data;
};
std::vector<ProtoFile> s_protoFiles;
std::vector<uint32_t> s_protoCancels;
std::vector<std::vector<uint32_t>> s_protoServers;
uint32_t s_protoWanted = 1;

uint32_t ProtoGetMs() {
    return s_protoClock;
}
bool ProtoSend(FcServer*, const void* data, uint32_t bytes) {
    auto* p = static_cast<const uint8_t*>(data);
    s_protoSent.emplace_back(p, p + bytes);
    return true;
}
void ProtoLookup(uint32_t*, IoAddrLookupProc proc, const char16_t* name, uint32_t, void* param) {
    proc(param, name, 0, nullptr);
}
uint32_t ProtoOnFile(uint32_t fileId, uint32_t checksum, uint32_t expanded, uint32_t compressed,
                     uint8_t* data) {
    s_protoFiles.push_back({fileId, checksum, expanded, ProtoBytes(data, data + compressed)});
    MemFree(data);
    return s_protoWanted;
}
void ProtoOnCancel(uint32_t fileId) {
    s_protoCancels.push_back(fileId);
}
void ProtoOnServer(uint32_t program, uint32_t depList, uint32_t extra) {
    s_protoServers.push_back({program, depList, extra});
}
const FcSrvClientProcs s_protoProcs = {ProtoOnFile, ProtoOnCancel, ProtoOnServer};

void ProtoPut32(ProtoBytes& out, uint32_t value) {
    for (int k = 0; k < 4; ++k)
        out.push_back(uint8_t(value >> (8 * k)));
}
uint32_t ProtoGet32(const ProtoBytes& in, size_t at) {
    uint32_t value;
    std::memcpy(&value, in.data() + at, 4);
    return value;
}

// A server message: header (length counted) and body.
ProtoBytes ProtoMsg(uint8_t seq, uint8_t id, const ProtoBytes& body = {}) {
    ProtoBytes out = {seq, id, uint8_t((body.size() + 4) & 0xFF), uint8_t((body.size() + 4) >> 8)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
ProtoBytes ProtoWords(std::initializer_list<uint32_t> words) {
    ProtoBytes out;
    for (uint32_t w : words)
        ProtoPut32(out, w);
    return out;
}
ProtoBytes ProtoInfo(uint8_t seq, uint32_t depList, uint32_t program, uint32_t program28 = 0) {
    return ProtoMsg(seq, FCSRV_MSG_SERVER_INFO,
                    ProtoWords({7, depList, program, 0, 0, 0, program28}));
}
ProtoBytes ProtoHeader(uint8_t seq, uint32_t fileId, uint32_t expanded, uint32_t compressed,
                       uint32_t checksum = 0xC0FFEE) {
    return ProtoMsg(seq, FCSRV_MSG_FILE_HEADER, ProtoWords({fileId, expanded, compressed, checksum}));
}
ProtoBytes ProtoData(uint8_t seq, const ProtoBytes& bytes) {
    return ProtoMsg(seq, FCSRV_MSG_FILE_DATA, bytes);
}
ProtoBytes ProtoJoin(std::initializer_list<ProtoBytes> parts) {
    ProtoBytes out;
    for (const ProtoBytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
ProtoBytes ProtoPattern(size_t bytes, uint8_t seed) {
    ProtoBytes out(bytes);
    for (size_t k = 0; k < bytes; ++k)
        out[k] = uint8_t(seed + k * 7);
    return out;
}

class FcSrvProtoTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_protoSent.clear();
        s_protoFiles.clear();
        s_protoCancels.clear();
        s_protoServers.clear();
        s_protoWanted = 1;
        FcSrvTestSeam seam = {};
        seam.getMs = ProtoGetMs;
        seam.send = ProtoSend;
        seam.lookup = ProtoLookup;
        seam.noTimer = true;
        FcSrvSetTestSeam(&seam);
#if defined(_WIN32)
        // The port profile is read from archive file 1 of the default archive.
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
#endif
        FcSrvInitialize(0, &s_protoProcs);
        m_server = AddServer(0x0100007F, 0);
    }
    void TearDown() override {
        FcSrvState& m = FcSrvGetModule();
        {
            CCritSectLock lock(m.lock);
            for (FcServer* s = m.all.Head(); s; s = m.all.Next(s)) {
                MemFree(s->msgAlloc);
                s->msgAlloc = nullptr;
            }
        }
        FcSrvDestroy();
        FcSrvSetTestSeam(nullptr);
#if defined(_WIN32)
        if (m_archive)
            HandleClose(m_archive);
#endif
    }

    // A known server, connected (no socket).
    static FcServer* AddServer(uint32_t addr, uint32_t dc) {
        FcSrvState& m = FcSrvGetModule();
        CCritSectLock lock(m.lock);
        IoAddr a = {};
        a.family = IOADDR_FAMILY_INET;
        a.addr = addr;
        IoAddrSetPort(FCSRV_DEFAULT_PORT, &a);
        FcServer* s = FcSrvAlloc(&a, dc);
        m.servers.Add(s);
        m.all.LinkTail(s);
        m.dcList[dc].LinkTail(s);
        FcSrvResetConnection(s);
        s->lastAttemptMs = s_protoClock;
        return s;
    }
    // The bytes as one data notice: the connection's fate; *consumed gets what it took.
    static int Feed(FcServer* s, const ProtoBytes& bytes, uint32_t* consumed = nullptr) {
        FcSrvState& m = FcSrvGetModule();
        CCritSectLock lock(m.lock);
        ProtoBytes copy = bytes;
        SocketNotice notice = {};
        notice.data = copy.data();
        notice.bytes = uint32_t(copy.size());
        int keep = FcSrvOnData(s, &notice);
        if (consumed)
            *consumed = notice.consumed;
        return keep;
    }
    // Makes the server the one in use (a 20-ms answer).
    void Select(FcServer* s) {
        s_protoClock += 20;
        ASSERT_EQ(Feed(s, ProtoInfo(FCSRV_SEQ_INITIAL, 0x4097, 0x600)), 1);
        ASSERT_EQ(FcSrvGetModule().currSrv, s);
    }
    static void Request(std::initializer_list<uint32_t> ids) {
        std::vector<FcSrvRequest> entries;
        for (uint32_t id : ids)
            entries.push_back({id, 0});
        FcSrvSendRequest(uint32_t(entries.size()), entries.data());
    }
    static uint32_t Window(FcServer* s, uint32_t index) {
        CCritSectLock lock(FcSrvGetModule().lock);
        return s->window[index];
    }

    FcServer* m_server = nullptr;
#if defined(_WIN32)
    // A folder per test: an archive just closed may still be open for a moment.
    std::string m_tag = "fcproto" + std::to_string(s_protoFolders++);
    CIoTestFolder m_folder{m_tag.c_str()};
    HArchive m_archive = nullptr;
#endif
};

TEST_F(FcSrvProtoTest, ServerInfoSelectsAndAnnounces) {
    s_protoClock += 30;
    ASSERT_EQ(Feed(m_server, ProtoInfo(FCSRV_SEQ_INITIAL, 0x1001, 0x2002, 0x3003)), 1);
    EXPECT_EQ(FcSrvGetState(), uint32_t(FILECLI_STATE_CONNECTED));
    EXPECT_EQ(m_server->responseMs, 30u);
    // The program file id at offset 28 replaces the one at 12 when nonzero.
    ASSERT_EQ(s_protoServers.size(), 1u);
    EXPECT_EQ(s_protoServers[0], (std::vector<uint32_t>{0x3003, 0x1001, 7}));
    FcServer* other = AddServer(0x0200007F, 1);
    ASSERT_EQ(Feed(other, ProtoInfo(FCSRV_SEQ_INITIAL, 1, 0x2002)), 1);
    EXPECT_EQ(other->programFileId, 0x2002u);
}

TEST_F(FcSrvProtoTest, RequestsCarrySequenceAndAcknowledgements) {
    Select(m_server);
    Request({0x11, 0x22});
    // The hello used 0xF1 and its echo is no advance: the first request carries 0xF2.
    ASSERT_EQ(s_protoSent.size(), 1u);
    EXPECT_EQ(s_protoSent[0], ProtoJoin({ProtoBytes{0xF2, FCSRV_MSG_REQUEST, 20, 0},
                                         ProtoWords({0x11, 0, 0x22, 0})}));
    // No echo yet: the next request keeps 0xF2.
    Request({0x33});
    EXPECT_EQ(s_protoSent[1][0], 0xF2);
    // The echo of 0xF2 is one round trip; the file's bytes then ride ahead of the next
    // request as an acknowledgement under the new sequence byte.
    FcSrvSetActive(true);
    ASSERT_EQ(Feed(m_server, ProtoJoin({ProtoHeader(0xF2, 0x11, 9, 3), ProtoData(0xF2, {1, 2, 3})})),
              1);
    ASSERT_EQ(s_protoSent.size(), 2u); // active: no acknowledgement below the window
    Request({0x44});
    ASSERT_EQ(s_protoSent.size(), 3u);
    EXPECT_EQ(s_protoSent[2], ProtoJoin({ProtoBytes{0xF3, FCSRV_MSG_ACK, 8, 0}, ProtoWords({3}),
                                         ProtoBytes{0xF3, FCSRV_MSG_REQUEST, 12, 0},
                                         ProtoWords({0x44, 0})}));
    // An echo two ahead of the last one ends the connection.
    EXPECT_EQ(Feed(m_server, ProtoMsg(0xF4, 1, ProtoWords({0}))), 0);
    EXPECT_EQ(FcSrvGetModule().currSrv, nullptr);
}

TEST_F(FcSrvProtoTest, EchoOfAByteNeverSentEndsTheConnection) {
    Select(m_server);
    // 0xF2 was never sent: an echo of it would stop the client's sequence for good.
    EXPECT_EQ(Feed(m_server, ProtoMsg(0xF2, 1, ProtoWords({0}))), 0);
}

TEST_F(FcSrvProtoTest, FramingAcrossNotices) {
    Select(m_server);
    Request({0x11});
    // One and a half messages: the first is taken, the half stays for the next notice.
    ProtoBytes header = ProtoHeader(0xF2, 0x11, 5000, 2000);
    ProtoBytes first = ProtoJoin({header, ProtoData(0xF2, ProtoPattern(10, 1))});
    ProtoBytes half(first.begin(), first.begin() + header.size() + 7);
    uint32_t consumed = 0;
    ASSERT_EQ(Feed(m_server, half, &consumed), 1);
    EXPECT_EQ(consumed, header.size());
    ASSERT_EQ(Feed(m_server, ProtoBytes(first.begin() + header.size(), first.end()), &consumed), 1);
    EXPECT_EQ(consumed, 14u);
    // A 2,000-byte message in three notices is assembled and dispatched once.
    ProtoBytes big = ProtoData(0xF2, ProtoPattern(1990, 11));
    ASSERT_EQ(big.size(), 1994u);
    FcSrvProgress before;
    FcSrvGetFileProgress(&before);
    EXPECT_EQ(before.fileBytesReceived, 10u);
    EXPECT_EQ(before.fileBytes, 2000u);
    for (auto [from, to] : {std::pair<size_t, size_t>{0, 700}, {700, 1500}, {1500, big.size()}}) {
        ASSERT_EQ(Feed(m_server, ProtoBytes(big.begin() + from, big.begin() + to), &consumed), 1);
        EXPECT_EQ(consumed, to - from);
    }
    FcSrvProgress progress;
    FcSrvGetFileProgress(&progress);
    EXPECT_EQ(progress.fileBytes, 0u);
    EXPECT_EQ(progress.totalBytesReceived - before.totalBytesReceived, 1990u);
    ASSERT_EQ(s_protoFiles.size(), 1u);
    ProtoBytes want = ProtoPattern(10, 1);
    ProtoBytes rest = ProtoPattern(1990, 11);
    want.insert(want.end(), rest.begin(), rest.end());
    EXPECT_EQ(s_protoFiles[0].data, want);
    EXPECT_EQ(s_protoFiles[0].fileId, 0x11u);
    EXPECT_EQ(s_protoFiles[0].expanded, 5000u);
    EXPECT_EQ(s_protoFiles[0].checksum, 0xC0FFEEu);
    // The largest message goes through too.
    Request({0x12});
    ASSERT_EQ(Feed(m_server, ProtoJoin({ProtoHeader(0xF2, 0x12, 40000, 32768),
                                        ProtoData(0xF2, ProtoPattern(32768, 3))})),
              1);
    ASSERT_EQ(s_protoFiles.size(), 2u);
    EXPECT_EQ(s_protoFiles[1].data, ProtoPattern(32768, 3));
}

struct ProtoBadCase {
    const char* name;
    ProtoBytes bytes; // after the server was selected and file 0x11 requested
    uint32_t earlier = 0; // a file requested on the connection before the last reset
};

TEST_F(FcSrvProtoTest, BadInputEndsTheConnection) {
    ProtoBytes tooLong = ProtoData(0xF2, ProtoPattern(32769, 0));
    ProtoBytes len3 = {0xF2, 1, 3, 0};
    const ProtoBadCase cases[] = {
        {"length 3", len3},
        {"length above 32,772", {tooLong.begin(), tooLong.begin() + 8}},
        {"id without a handler", ProtoMsg(0xF2, 4, ProtoWords({0, 0}))},
        {"id 16", ProtoMsg(0xF2, 16, ProtoWords({0, 0}))},
        {"short server info", ProtoMsg(0xF2, 2, ProtoWords({0, 0, 0, 0, 0, 0}))},
        {"short header", ProtoMsg(0xF2, 5, ProtoWords({0x11, 1, 1}))},
        {"empty data", ProtoMsg(0xF2, 6)},
        {"short cancel reply", ProtoMsg(0xF2, 15)},
        {"short message 1", ProtoMsg(0xF2, 1)},
        {"data without a header", ProtoData(0xF2, {1})},
        {"header of a file not requested", ProtoHeader(0xF2, 0x99, 10, 10)},
        {"expanded size 0", ProtoHeader(0xF2, 0x11, 0, 10)},
        {"compressed size 0", ProtoHeader(0xF2, 0x11, 10, 0)},
        {"expanded size above the limit", ProtoHeader(0xF2, 0x11, FCSRV_MAX_FILE_BYTES + 1, 10)},
        {"compressed size above the limit", ProtoHeader(0xF2, 0x11, 10, FCSRV_MAX_FILE_BYTES + 1)},
        {"second header",
         ProtoJoin({ProtoHeader(0xF2, 0x11, 10, 10), ProtoHeader(0xF2, 0x11, 10, 10)})},
        {"surplus data", ProtoJoin({ProtoHeader(0xF2, 0x11, 10, 3), ProtoData(0xF2, {1, 2, 3, 4})})},
        {"header of a file requested before the reset", ProtoHeader(0xF2, 0x22, 10, 10), 0x22},
    };
    for (const ProtoBadCase& c : cases) {
        FcSrvState& m = FcSrvGetModule();
        if (c.earlier) {
            m_server->flags = 0;
            FcSrvResetConnection(m_server);
            Select(m_server);
            Request({c.earlier});
        }
        m_server->flags = 0;
        FcSrvResetConnection(m_server);
        Select(m_server);
        Request({0x11});
        EXPECT_EQ(Feed(m_server, c.bytes), 0) << c.name;
        EXPECT_EQ(m.currSrv, nullptr) << c.name;
        // Nothing was kept for a refused file.
        FcSrvProgress progress;
        FcSrvGetFileProgress(&progress);
        EXPECT_EQ(progress.fileBytes, 0u) << c.name;
        EXPECT_EQ(m.transfer.buffer, nullptr) << c.name;
        EXPECT_TRUE(s_protoFiles.empty()) << c.name;
        // The loss was announced after the choice.
        ASSERT_FALSE(s_protoServers.empty());
        EXPECT_EQ(s_protoServers.back(), (std::vector<uint32_t>{0, 0, 0})) << c.name;
        MemFree(m_server->msgAlloc);
        m_server->msgAlloc = nullptr;
    }
    // A refused file ends the connection too.
    m_server->flags = 0;
    FcSrvResetConnection(m_server);
    Select(m_server);
    Request({0x11});
    s_protoWanted = 0;
    EXPECT_EQ(Feed(m_server, ProtoJoin({ProtoHeader(0xF2, 0x11, 10, 2), ProtoData(0xF2, {1, 2})})),
              0);
}

TEST_F(FcSrvProtoTest, OnlyTheServerInUseMaySendFiles) {
    Select(m_server);
    FcServer* other = AddServer(0x0200007F, 1);
    // Messages 1 and 2 come from any server; 5, 6, 9 and 15 only from the one in use.
    EXPECT_EQ(Feed(other, ProtoMsg(0xF1, 1, ProtoWords({0}))), 1);
    EXPECT_EQ(Feed(other, ProtoMsg(0xF1, 9)), 0);
    EXPECT_EQ(FcSrvGetModule().currSrv, m_server);
    EXPECT_EQ(Feed(other, ProtoMsg(0xF1, 15, ProtoWords({1}))), 0);
    EXPECT_EQ(Feed(other, ProtoData(0xF1, {1})), 0);
    EXPECT_EQ(Feed(other, ProtoHeader(0xF1, 0x11, 1, 1)), 0);
    EXPECT_EQ(FcSrvGetModule().currSrv, m_server);
    EXPECT_EQ(Feed(m_server, ProtoMsg(0xF1, 9)), 1);
}

TEST_F(FcSrvProtoTest, AcknowledgementPolicy) {
    Select(m_server);
    Request({0x11, 0x12});
    s_protoSent.clear();
    // Not active: a complete file is acknowledged at once, with the sequence unchanged.
    ASSERT_EQ(Feed(m_server, ProtoJoin({ProtoHeader(0xF2, 0x11, 100, 100),
                                        ProtoData(0xF2, ProtoPattern(100, 0))})),
              1);
    ASSERT_EQ(s_protoSent.size(), 1u);
    EXPECT_EQ(s_protoSent[0], ProtoJoin({ProtoBytes{0xF2, FCSRV_MSG_ACK, 8, 0}, ProtoWords({100})}));
    // Active: only a full window is acknowledged, after the sequence byte advanced.
    FcSrvSetActive(true);
    s_protoSent.clear();
    ASSERT_EQ(Feed(m_server, ProtoHeader(0xF2, 0x12, 20000, 20000)), 1);
    for (int k = 0; k < 16; ++k)
        ASSERT_EQ(Feed(m_server, ProtoData(0xF2, ProtoPattern(1000, uint8_t(k)))), 1);
    EXPECT_TRUE(s_protoSent.empty());
    ASSERT_EQ(Feed(m_server, ProtoData(0xF2, ProtoPattern(1000, 0))), 1);
    ASSERT_EQ(s_protoSent.size(), 1u);
    EXPECT_EQ(s_protoSent[0], ProtoJoin({ProtoBytes{0xF3, FCSRV_MSG_ACK, 8, 0}, ProtoWords({17000})}));
    // Without the echo of 0xF3 the next full window goes under the same byte.
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(Feed(m_server, ProtoData(0xF2, ProtoPattern(1000, 0))), 1);
    ASSERT_EQ(s_protoSent.size(), 1u);
    ASSERT_EQ(s_protoFiles.size(), 2u);
}

struct ProtoAdaptCase {
    const char* name;
    uint32_t index;
    std::vector<uint32_t> roundTripsMs;
    uint32_t window;
};

TEST_F(FcSrvProtoTest, WindowFollowsTheRoundTrip) {
    const ProtoAdaptCase cases[] = {
        {"four fast double", 0, {10000, 1, 5000, 10}, 32768},
        {"three fast do not", 0, {10, 10, 10}, 16384},
        {"stays at the top", 0, {10, 10, 10, 10, 10, 10, 10, 10}, 32768},
        {"a middle one resets", 0, {10, 10, 10, 10001, 10, 10, 10}, 16384},
        {"four slow halve", 0, {20000, 20000, 25000, 20000}, 8192},
        {"fast then slow reset", 0, {10, 20000, 20000, 20000, 20000}, 16384},
        {"slow then fast reset", 0, {20000, 10, 10, 10, 10}, 16384},
        {"index 1 doubles", 1, {500, 500, 500, 500}, 1024},
        {"index 1 stays at the bottom", 1, {1000, 1000, 1000, 1000}, 512},
        {"index 1 halves from 1,024", 1, {1, 1, 1, 1, 999, 1000, 1000, 1000, 1000}, 512},
    };
    for (const ProtoAdaptCase& c : cases) {
        m_server->flags = 0;
        FcSrvResetConnection(m_server);
        FcSrvSetWindow(c.index);
        Select(m_server);
        s_protoSent.clear();
        uint8_t seq = FCSRV_SEQ_INITIAL;
        for (uint32_t ms : c.roundTripsMs) {
            Request({0x11});
            ++seq;
            s_protoClock += ms;
            ASSERT_EQ(Feed(m_server, ProtoMsg(seq, 1, ProtoWords({0}))), 1) << c.name;
        }
        EXPECT_EQ(Window(m_server, c.index), c.window) << c.name;
        // Every change went to the server, the last one in the last window message.
        uint32_t initial = c.index ? FCSRV_WINDOW_INITIAL_1 : FCSRV_WINDOW_INITIAL_0;
        uint32_t last = initial;
        for (const ProtoBytes& sent : s_protoSent) {
            if (sent[1] == FCSRV_MSG_WINDOW) {
                ASSERT_EQ(sent.size(), 12u);
                EXPECT_EQ(ProtoGet32(sent, 4), FCSRV_SETTING_WINDOW);
                last = ProtoGet32(sent, 8);
            }
        }
        EXPECT_EQ(last, c.window) << c.name;
    }
    FcSrvSetWindow(0);
}

TEST_F(FcSrvProtoTest, CancelReplyReachesTheRequestLayer) {
    Select(m_server);
    Request({0x11, 0x12, 0x13});
    FcSrvSendCancel();
    ASSERT_EQ(s_protoSent.back(), (ProtoBytes{0xF2, FCSRV_MSG_CANCEL, 4, 0}));
    ASSERT_EQ(Feed(m_server, ProtoMsg(0xF2, 15, ProtoWords({0x11}))), 1);
    EXPECT_EQ(s_protoCancels, std::vector<uint32_t>{0x11});
    // The requests the server dropped are no longer expected.
    EXPECT_EQ(Feed(m_server, ProtoHeader(0xF2, 0x12, 1, 1)), 0);
}

TEST_F(FcSrvProtoTest, SelectionWaitsForSlowAnswersAndSwitchesOnlyForAClearGain) {
    FcServer* a = m_server; // centre 0
    FcServer* b = AddServer(0x0200007F, 1);
    FcServer* c = AddServer(0x0300007F, 2);
    uint32_t t0 = s_protoClock;
    a->lastAttemptMs = b->lastAttemptMs = c->lastAttemptMs = t0;
    s_protoClock = t0 + 260;
    ASSERT_EQ(Feed(b, ProtoInfo(FCSRV_SEQ_INITIAL, 0x4097, 0xB)), 1);
    s_protoClock = t0 + 300;
    ASSERT_EQ(Feed(a, ProtoInfo(FCSRV_SEQ_INITIAL, 0x4097, 0xA)), 1);
    // Centre 2 has not been heard from: answers of 200 ms or more wait.
    EXPECT_EQ(FcSrvGetModule().currSrv, nullptr);
    s_protoClock = t0 + 3000;
    FcSrvTimerProc(nullptr);
    EXPECT_EQ(FcSrvGetModule().currSrv, nullptr);
    // Its server's attempt is 3,001 ms old: it counts as heard from.
    s_protoClock = t0 + 3001;
    FcSrvTimerProc(nullptr);
    EXPECT_EQ(FcSrvGetModule().currSrv, b);
    // 40 ms faster is not enough; 50 ms is.
    FcServer* d = AddServer(0x0400007F, 2);
    s_protoClock += 220;
    ASSERT_EQ(Feed(d, ProtoInfo(FCSRV_SEQ_INITIAL, 0x4097, 0xD)), 1);
    EXPECT_EQ(FcSrvGetModule().currSrv, b);
    FcServer* e = AddServer(0x0500007F, 1);
    s_protoClock += 210;
    ASSERT_EQ(Feed(e, ProtoInfo(FCSRV_SEQ_INITIAL, 0x4097, 0xE)), 1);
    EXPECT_EQ(FcSrvGetModule().currSrv, e);
    EXPECT_EQ(s_protoServers, (std::vector<std::vector<uint32_t>>{
                                  {0xB, 0x4097, 7}, {0, 0, 0}, {0xE, 0x4097, 7}}));
}

TEST_F(FcSrvProtoTest, ACentreOfTwoSilentServersNeedsBothTriedLongEnoughAgo) {
    FcServer* c1 = AddServer(0x0300007F, 2);
    FcServer* c2 = AddServer(0x0600007F, 2);
    uint32_t t0 = s_protoClock;
    m_server->lastAttemptMs = c1->lastAttemptMs = t0;
    c2->lastAttemptMs = t0 + 1000;
    s_protoClock = t0 + 250;
    ASSERT_EQ(Feed(m_server, ProtoInfo(FCSRV_SEQ_INITIAL, 1, 2)), 1);
    EXPECT_EQ(FcSrvGetModule().currSrv, nullptr);
    // One of the two tried 3,001 ms ago is not enough.
    s_protoClock = t0 + 3001;
    FcSrvTimerProc(nullptr);
    EXPECT_EQ(FcSrvGetModule().currSrv, nullptr);
    s_protoClock = t0 + 4001;
    FcSrvTimerProc(nullptr);
    EXPECT_EQ(FcSrvGetModule().currSrv, m_server);
}

TEST_F(FcSrvProtoTest, AnAnswerUnder200MsIsTakenBeforeTheOtherCentresAreHeard) {
    FcServer* b = AddServer(0x0200007F, 1);
    uint32_t t0 = s_protoClock;
    m_server->lastAttemptMs = b->lastAttemptMs = t0;
    s_protoClock = t0 + 200;
    ASSERT_EQ(Feed(m_server, ProtoInfo(FCSRV_SEQ_INITIAL, 1, 2)), 1);
    EXPECT_EQ(FcSrvGetModule().currSrv, nullptr);
    FcServer* c = AddServer(0x0300007F, 2);
    c->lastAttemptMs = s_protoClock;
    s_protoClock += 199;
    ASSERT_EQ(Feed(c, ProtoInfo(FCSRV_SEQ_INITIAL, 1, 2)), 1);
    EXPECT_EQ(FcSrvGetModule().currSrv, c);
}

} // namespace
