// The file client end to end: tasks, the dependency lists, the archive side and the
// downloader's expansion, against an fcpeer file server on 127.0.0.1 with a file store
// of compressed files and deltas, and a real archive in a temporary folder. The seam
// answers one name and holds the clock, which the tests move to reconnect.
#include "Base/Compress/CmpApi.h"
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtApi.h"
#include "Kv/Download/DnBloat.h"
#include "Net/FileCli/FcArchive.h"
#include "Net/FileCli/FcSrvInt.h"
#include "Net/support/FcPeerLookup.h"
#include "Net/support/FcPeerServer.h"
#include "mapgen/MapGen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t s_fcApiFolders;
uint16_t s_fcApiPort;
std::atomic<uint32_t> s_fcApiClock{7000000};

uint32_t FcApiTestMs() {
    return s_fcApiClock;
}

uint32_t FcApiTestConnectPort(const IoAddr*, uint32_t) {
    return s_fcApiPort;
}

const FileCliBloatProcs s_fcApiBloat = {DnBloatGetFlags, DnBloatFile};

using Bytes = std::vector<uint8_t>;

Bytes FcApiPattern(size_t bytes, uint32_t seed) {
    Bytes out(bytes);
    uint32_t x = seed * 2654435761u + 7;
    for (size_t k = 0; k < bytes; ++k) {
        x = x * 1103515245u + 12345u;
        // Runs, so that the compressor has something to find.
        out[k] = uint8_t((x >> 24) & 0x0F);
    }
    return out;
}

uint32_t FcApiChecksum(const Bytes& content, uint32_t fileId) {
    uint8_t id[4] = {uint8_t(fileId), uint8_t(fileId >> 8), uint8_t(fileId >> 16),
                     uint8_t(fileId >> 24)};
    return CrcCompute(CrcCompute(0, content.data(), content.size()), id, 4);
}

// The file as the server keeps it: compressed by our compressor, as a delta when old
// is given.
FcPeerFile FcApiServerFile(uint32_t fileId, const Bytes& content, const Bytes* old = nullptr) {
    FcPeerFile file;
    Bytes out(content.size());
    uint32_t outBytes = 0;
    CmpCompress(out.data(), &outBytes, content.data(), uint32_t(content.size()),
                old ? old->data() : nullptr, old ? uint32_t(old->size()) : 0, 0);
    out.resize(outBytes);
    file.data = out;
    file.expandedBytes = uint32_t(content.size());
    file.checksum = FcApiChecksum(content, fileId);
    return file;
}

Bytes FcApiDepList(const std::vector<std::vector<uint32_t>>& records) {
    std::vector<uint32_t> words = {0};
    for (const auto& r : records) {
        words.insert(words.end(), r.begin(), r.end());
        words.push_back(0);
    }
    Bytes out(words.size() * 4);
    std::memcpy(out.data(), words.data(), out.size());
    return out;
}

constexpr uint32_t FCAPI_TEST_PROGRAM = 0x7000;
constexpr uint32_t FCAPI_TEST_DEPLIST = 0x7001;

class FcApiLoop : public ::testing::Test {
protected:
    void SetUp() override {
        std::u16string path = m_folder.Path(u"Kv.dat");
        uint32_t error = 0;
        m_archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        m_raw = static_cast<CExeFileArchive*>(FileGetRaw(m_archive));
        // Sequence numbers are per context: each test starts on a fresh one.
        m_context = PropContextCreate(PROP_FLAG_BARE);
        PropContextSet(m_context);
        m_peer.SetInfo(FCAPI_TEST_DEPLIST, FCAPI_TEST_PROGRAM, 0);
        m_peer.SetDataMessageBytes(5000);
        ASSERT_TRUE(m_peer.Start("127.0.0.1"));
        s_fcApiPort = m_peer.Port();
        FcSrvTestSeam seam = {};
        seam.getMs = FcApiTestMs;
        seam.lookup = FcPeerLookupFirstServer;
        seam.connectPort = FcApiTestConnectPort;
        seam.noTimer = true;
        FcSrvSetTestSeam(&seam);
    }
    void TearDown() override {
        if (m_initialized)
            FileCliDestroy();
        FcSrvSetTestSeam(nullptr);
        m_peer.Stop();
        EXPECT_EQ(m_peer.Error(), "");
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        if (m_archive)
            HandleClose(m_archive);
    }

    void Init() {
        FileCliInitialize(m_raw, 0, &s_fcApiBloat);
        m_initialized = true;
    }
    void Destroy() {
        FileCliDestroy();
        m_initialized = false;
    }
    // Waits for the server in use (and the program file id it announced).
    void WaitReady() {
        ASSERT_TRUE(
            IoTestWaitFor([] { return FileCliGetState(nullptr) == FILECLI_STATE_READY; }, 10000));
    }
    // After the server in use was dropped: the retry is due 10 s later.
    void Reconnect() {
        ASSERT_TRUE(IoTestWaitFor(
            [] {
                CCritSectLock lock(FcSrvGetModule().lock);
                FcServer* s = FcSrvGetModule().all.Head();
                return !FcSrvGetModule().currSrv && s && !s->sock && !s->connectingId;
            },
            10000));
        // A request goes only to the server in use: one made on the new connection
        // shows it was in use even when it was dropped again (a bad file fetched, found
        // bad and given up on) between two polls.
        const size_t requests = Requests().size();
        s_fcApiClock += 10000;
        FcSrvTimerProc(nullptr);
        ASSERT_TRUE(IoTestWaitFor(
            [&] {
                if (Requests().size() > requests)
                    return true;
                CCritSectLock lock(FcSrvGetModule().lock);
                return FcSrvGetModule().currSrv != nullptr;
            },
            10000));
    }
    // The dependency list on the server and the stored files it names.
    void Serve(uint32_t fileId, const Bytes& content) {
        m_peer.AddFile(fileId, FcApiServerFile(fileId, content));
    }
    void ServeList(const std::vector<std::vector<uint32_t>>& records) {
        Serve(FCAPI_TEST_DEPLIST, FcApiDepList(records));
    }
    // A file and its base already in the archive.
    void Store(uint32_t fileId, uint32_t baseId, const Bytes& content, uint8_t stream = 0) {
        uint32_t opened = 0;
        ExeFileWrite(m_raw, fileId, stream, content.data(), uint32_t(content.size()), 0, &opened);
        ExeFileClose(m_raw, fileId, stream, &opened);
        if (baseId && baseId != fileId) {
            ASSERT_TRUE(ExeFileLink(m_raw, baseId, fileId));
        }
    }
    Bytes Read(uint32_t fileId, uint8_t stream = 0) {
        uint32_t opened = 0;
        if (!ExeFileOpen(m_raw, fileId, stream, FILE_OPEN_READ, &opened))
            return {};
        uint32_t bytes = 0;
        auto p = static_cast<const uint8_t*>(ExeFileLockData(m_raw, fileId, stream, &bytes));
        Bytes out(p, p + bytes);
        ExeFileUnlockData(p);
        ExeFileClose(m_raw, fileId, stream, &opened);
        return out;
    }
    std::pair<uint32_t, uint32_t> Range(uint32_t id) {
        uint32_t lo = 0, hi = 0;
        ExeFileGetLinkRange(m_raw, id, &lo, &hi);
        return {lo, hi};
    }
    static bool TaskDone(uint32_t sequence) {
        return FileCliGetTaskState(sequence) == FILECLI_STATE_READY;
    }
    static void WaitTask(uint32_t sequence, uint32_t ms = 20000) {
        ASSERT_TRUE(IoTestWaitFor([&] { return TaskDone(sequence); }, ms)) << sequence;
    }
    // {file id, old version} of every request the peer got, in order.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> Requests() {
        std::vector<std::vector<std::pair<uint32_t, uint32_t>>> out;
        for (const FcPeerMsg& m : m_peer.Received()) {
            if (m.id != FCSRV_MSG_REQUEST)
                continue;
            out.emplace_back();
            for (size_t at = 0; at + 8 <= m.body.size(); at += 8) {
                uint32_t w[2];
                std::memcpy(w, m.body.data() + at, 8);
                out.back().push_back({w[0], w[1]});
            }
        }
        return out;
    }
    uint32_t TimesRequested(uint32_t fileId) {
        uint32_t n = 0;
        for (const auto& batch : Requests()) {
            for (const auto& e : batch)
                n += e.first == fileId;
        }
        return n;
    }

    std::string m_tag = "fcapi" + std::to_string(s_fcApiFolders++);
    CIoTestFolder m_folder{m_tag.c_str()};
    HArchive m_archive = nullptr;
    CExeFileArchive* m_raw = nullptr;
    CFcPeerServer m_peer;
    bool m_initialized = false;
    PropContext* m_context = nullptr;
};

TEST_F(FcApiLoop, TasksFetchTheirBasesWithDependenciesAndEndOnceStored) {
    // A1 needs A2; A3 stands alone and is already in the archive.
    const Bytes a1 = FcApiPattern(70000, 1), a2 = FcApiPattern(10, 2), a3 = FcApiPattern(99, 3);
    ServeList({{0x8001, 0xA1, 0xA2}, {0x8002, 0xA2}, {0x8003, 0xA3}});
    Serve(0x8001, a1);
    Serve(0x8002, a2);
    Store(0x8003, 0xA3, a3);
    Init();
    // Numbers per context, from 1, before anything is known.
    const uint32_t wanted[] = {0xA1};
    uint32_t first = FileCliRequest(wanted, 1, FILECLI_REQ_NOTIFY | 1);
    EXPECT_EQ(first, 1u);
    PropContext* other = PropContextCreate(PROP_FLAG_BARE);
    PropContextSet(other);
    const uint32_t present[] = {0xA3};
    uint32_t onOther = FileCliRequest(present, 1, 0);
    EXPECT_EQ(onOther, 1u);
    WaitTask(onOther);
    PropContextSet(m_context);
    PropContextDestroy(other);
    EXPECT_EQ(FileCliRequest(wanted, 1, 0), 2u);
    WaitTask(first);
    WaitTask(2);
    uint32_t program = 0;
    EXPECT_EQ(FileCliGetState(&program), FILECLI_STATE_READY);
    EXPECT_EQ(program, FCAPI_TEST_PROGRAM);
    // Stored under their file ids, the bases linked to them, the list under 4097.
    EXPECT_EQ(Read(0x8001), a1);
    EXPECT_EQ(Read(0xA1), a1);
    EXPECT_EQ(Range(0xA1), std::make_pair(0xA1u, 0x8001u));
    EXPECT_EQ(Read(0xA2), a2);
    EXPECT_EQ(Range(FILECLI_BASE_DEPLIST),
              std::make_pair(FILECLI_BASE_DEPLIST, FCAPI_TEST_DEPLIST));
    // Shared requests were asked for once; the present file never.
    EXPECT_EQ(TimesRequested(0x8001), 1u);
    EXPECT_EQ(TimesRequested(0x8003), 0u);
    FileCliProgress progress;
    ASSERT_TRUE(
        IoTestWaitFor([&] { return FileCliGetProgress(&progress) == FILECLI_STATE_READY; }, 5000));
    EXPECT_GE(progress.indexTotal, 3u); // the list, A2, A1 (again when the first ended)
    EXPECT_EQ(progress.downloadIndex, progress.indexTotal);
    EXPECT_EQ(progress.bloatIndex, progress.indexTotal);
    EXPECT_EQ(progress.preparing, 0u);
    // With everything loaded and present, a task ends in the call that made it.
    uint32_t again = FileCliRequest(wanted, 1, 0);
    EXPECT_TRUE(TaskDone(again));
}

TEST_F(FcApiLoop, FortyMissingFilesGoOutSixteenSixteenThenEight) {
    std::vector<std::vector<uint32_t>> list;
    std::vector<uint32_t> bases;
    for (uint32_t k = 0; k < 40; ++k) {
        list.push_back({0x9000 + k, 0x2000 + k});
        bases.push_back(0x2000 + k);
        Serve(0x9000 + k, FcApiPattern(3000, k));
    }
    ServeList(list);
    Init();
    WaitReady();
    uint32_t task = FileCliRequest(bases.data(), uint32_t(bases.size()), 0);
    WaitTask(task);
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 4u); // the list, then 16, 16, 8
    EXPECT_EQ(requests[0].size(), 1u);
    EXPECT_EQ(requests[1].size(), 16u);
    EXPECT_EQ(requests[2].size(), 16u);
    EXPECT_EQ(requests[3].size(), 8u);
    EXPECT_EQ(requests[3][0].first, 0x9000u + 32);
    for (uint32_t k = 0; k < 40; ++k)
        EXPECT_EQ(Read(0x2000 + k), FcApiPattern(3000, k)) << k;
}

TEST_F(FcApiLoop, OldVersionIsKeptAsDeltaBaseAndNewerVersionsGo) {
    const Bytes oldA1 = FcApiPattern(50000, 10);
    Bytes newA1 = oldA1;
    for (size_t k = 100; k < 200; ++k)
        newA1[k] ^= 0x5A;
    const Bytes a2 = FcApiPattern(500, 11), newerA2 = FcApiPattern(600, 12);
    // In the archive: A1 at an old version, A2 at a version newer than the list's.
    Store(0x8100, 0xB1, oldA1);
    Store(0x8300, 0xB2, newerA2);
    ServeList({{0x8200, 0xB1}, {0x8201, 0xB2}});
    FcPeerFile delta = FcApiServerFile(0x8200, newA1, &oldA1);
    EXPECT_LT(delta.data.size(), 2000u);
    m_peer.AddDelta(0x8200, 0x8100, delta);
    Serve(0x8201, a2);
    Init();
    const uint32_t wanted[] = {0xB1, 0xB2};
    WaitTask(FileCliRequest(wanted, 2, 0));
    EXPECT_EQ(Read(0xB1), newA1);
    EXPECT_EQ(Range(0xB1), std::make_pair(0xB1u, 0x8200u));
    EXPECT_EQ(Read(0xB2), a2);
    EXPECT_EQ(Range(0xB2), std::make_pair(0xB2u, 0x8201u));
    // The old version went with the request; the kept copy and the newer one are gone.
    bool sawDelta = false;
    for (const auto& batch : Requests()) {
        for (const auto& e : batch)
            sawDelta = sawDelta || (e.first == 0x8200 && (e.second & 0x7FFFFFFF) == 0x8100);
    }
    EXPECT_TRUE(sawDelta);
    EXPECT_FALSE(ExeFileExists(m_raw, 0x8100, 0));
    EXPECT_FALSE(ExeFileExists(m_raw, 0x8100 | FILE_ID_RESERVED_BIT, 0));
    EXPECT_FALSE(ExeFileExists(m_raw, 0xB1 | FILE_ID_RESERVED_BIT, 0));
    EXPECT_FALSE(ExeFileExists(m_raw, 0x8300, 0));
}

TEST_F(FcApiLoop, BadDeltaIsAskedAgainAsAWholeFile) {
    const Bytes oldC = FcApiPattern(20000, 20), newC = FcApiPattern(20000, 21);
    Store(0x8400, 0xC1, oldC);
    ServeList({{0x8401, 0xC1}});
    FcPeerFile delta = FcApiServerFile(0x8401, newC, &oldC);
    delta.checksum ^= 1;
    m_peer.AddDelta(0x8401, 0x8400, delta);
    Serve(0x8401, newC);
    Init();
    const uint32_t wanted[] = {0xC1};
    WaitTask(FileCliRequest(wanted, 1, 0));
    EXPECT_EQ(Read(0xC1), newC);
    std::vector<uint32_t> olds;
    for (const auto& batch : Requests()) {
        for (const auto& e : batch) {
            if (e.first == 0x8401)
                olds.push_back(e.second & 0x7FFFFFFF);
        }
    }
    EXPECT_EQ(olds, (std::vector<uint32_t>{0x8400, 0}));
    uint32_t count = 0;
    EXPECT_EQ(FileCliGetFailedFile(nullptr, &count), 0u);
}

// A file that stays bad: asked for a bounded number of times, from a new connection
// after the second, then given up with the error kept; never a crash.
TEST_F(FcApiLoop, FileThatStaysBadIsGivenUpAfterBoundedTries) {
    struct Case {
        const char* what;
        void (*spoil)(FcPeerFile* file);
    };
    const Case cases[] = {
        {"checksum", [](FcPeerFile* f) { f->checksum ^= 0x100; }},
        // Compressed bytes that cannot be this size's data.
        {"decompression", [](FcPeerFile* f) { f->data.assign(f->data.size(), 0xFF); }},
        // A server map: the downloader's expansion fails.
        {"expansion", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t id = 0x8500 + uint32_t(&c - cases);
        Bytes content = FcApiPattern(40000, id);
        if (!c.spoil) {
            const uint8_t riff[] = {'f', 'f', 'm', 'h', 1, 0, 0, 0};
            std::memcpy(content.data(), riff, sizeof(riff));
        }
        FcPeerFile file = FcApiServerFile(id, content);
        if (c.spoil)
            c.spoil(&file);
        m_peer.AddFile(id, file);
    }
    ServeList({{0x8500, 0xD0}, {0x8501, 0xD1}, {0x8502, 0xD2}});
    Serve(0x8600, FcApiPattern(100, 5));
    Init();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t index = uint32_t(&c - cases);
        const uint32_t wanted[] = {0xD0 + index};
        uint32_t task = FileCliRequest(wanted, 1, 0);
        for (int k = 0; k < 8 && !TaskDone(task); ++k) {
            // The request lock comes before the file-server lock.
            IoTestWaitFor(
                [&] {
                    if (TaskDone(task))
                        return true;
                    CCritSectLock lock(FcSrvGetModule().lock);
                    return !FcSrvGetModule().currSrv;
                },
                10000);
            if (!TaskDone(task))
                Reconnect();
        }
        WaitTask(task);
        uint32_t base = 0, count = 0;
        EXPECT_EQ(FileCliGetFailedFile(&base, &count), 0x8500 + index);
        EXPECT_EQ(base, 0xD0 + index);
        EXPECT_EQ(count, index + 1);
        EXPECT_EQ(TimesRequested(0x8500 + index), FILECLI_MAX_FAILURES);
        EXPECT_FALSE(ExeFileExists(m_raw, 0xD0 + index, 0));
    }
}

TEST_F(FcApiLoop, CorruptDependencyListInTheArchiveIsFetchedAgain) {
    const Bytes e1 = FcApiPattern(100, 30);
    // Format word 7: not a list this client reads.
    Store(FCAPI_TEST_DEPLIST, FILECLI_BASE_DEPLIST, Bytes{7, 0, 0, 0, 1, 0, 0, 0});
    ServeList({{0x8701, 0xE1}});
    Serve(0x8701, e1);
    Init();
    const uint32_t wanted[] = {0xE1};
    WaitTask(FileCliRequest(wanted, 1, 0));
    EXPECT_EQ(Read(0xE1), e1);
    EXPECT_EQ(TimesRequested(FCAPI_TEST_DEPLIST), 1u);
    EXPECT_EQ(Read(FILECLI_BASE_DEPLIST), FcApiDepList({{0x8701, 0xE1}}));
}

TEST_F(FcApiLoop, DataBelowTheThresholdIsParkedThenExpandedWhenItDrops) {
    const Bytes f1 = FcApiPattern(30000, 40);
    ServeList({{0x8801, 0xF1}});
    Serve(0x8801, f1);
    Init();
    WaitReady();
    FileCliSetMode(2);
    const uint32_t wanted[] = {0xF1};
    uint32_t task = FileCliRequest(wanted, 1, 0);
    ASSERT_TRUE(IoTestWaitFor([&] { return ExeFileExists(m_raw, 0x8801, 255); }, 10000));
    IoSleep(300);
    EXPECT_FALSE(TaskDone(task));
    EXPECT_FALSE(ExeFileExists(m_raw, 0xF1, 0));
    // Parked as it came: the compressed bytes, padded, and the trailer.
    FcPeerFile sent = FcApiServerFile(0x8801, f1);
    Bytes parked = Read(0x8801, 255);
    ASSERT_EQ(parked.size(), ((sent.data.size() + 3) & ~size_t(3)) + 12);
    FcParkedTrailer trailer;
    std::memcpy(&trailer, parked.data() + parked.size() - 12, 12);
    EXPECT_EQ(trailer.checksum, sent.checksum);
    EXPECT_EQ(trailer.expandedBytes, f1.size());
    EXPECT_EQ(trailer.compressedBytes, sent.data.size());
    FileCliSetMode(0);
    WaitTask(task);
    EXPECT_EQ(Read(0xF1), f1);
    EXPECT_FALSE(ExeFileExists(m_raw, 0x8801, 255));
    EXPECT_EQ(TimesRequested(0x8801), 1u);
}

// Parked data is on the player's disk: a trailer that does not hold is dropped and the
// file fetched again, never read past or decompressed into a crash.
TEST_F(FcApiLoop, ParkedDataFromAnEarlierRunIsUsedOrFetchedAgain) {
    struct Case {
        const char* what;
        uint32_t stored; // 0: the data's own sizes
        uint32_t expanded;
        uint32_t compressed;
        bool fetched;
    };
    const Bytes content = FcApiPattern(5000, 50);
    const FcPeerFile sent = FcApiServerFile(0x8900, content);
    const uint32_t c = uint32_t(sent.data.size());
    const Case cases[] = {
        {"good", 0, 5000, c, false},
        {"trailer only", 12, 5000, c, true},
        {"data past the trailer", 0, 5000, c + 64, true},
        {"compressed above expanded", 0, 100, c, true},
        {"beyond the header limit", 0, FCSRV_MAX_FILE_BYTES + 1, c, true},
        {"no data", 0, 0, 0, true},
    };
    std::vector<std::vector<uint32_t>> list;
    for (uint32_t k = 0; k < std::size(cases); ++k) {
        uint32_t id = 0x8900 + k;
        FcPeerFile file = FcApiServerFile(id, content);
        m_peer.AddFile(id, file);
        list.push_back({id, 0x3000 + k});
        Bytes parked = file.data;
        parked.resize((parked.size() + 3) & ~size_t(3));
        FcParkedTrailer t = {file.checksum, cases[k].expanded, cases[k].compressed};
        parked.insert(parked.end(), reinterpret_cast<uint8_t*>(&t),
                      reinterpret_cast<uint8_t*>(&t) + 12);
        if (cases[k].stored)
            parked.erase(parked.begin(), parked.end() - cases[k].stored);
        Store(id, 0, parked, 255);
    }
    ServeList(list);
    Init();
    for (uint32_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].what);
        const uint32_t wanted[] = {0x3000 + k};
        WaitTask(FileCliRequest(wanted, 1, 0));
        EXPECT_EQ(Read(0x3000 + k), content);
        EXPECT_EQ(TimesRequested(0x8900 + k), cases[k].fetched ? 1u : 0u);
        EXPECT_FALSE(ExeFileExists(m_raw, 0x8900 + k, 255));
    }
}

} // namespace

namespace {

// A new dependency list comes as a delta against the kept old one; the bases it no
// longer names lose their files.
TEST_F(FcApiLoop, NewListDecompressedAgainstTheOldDropsRemovedBases) {
    const Bytes g1 = FcApiPattern(300, 60), g2 = FcApiPattern(400, 61);
    const Bytes oldList = FcApiDepList({{0x8A01, 0x4A01}, {0x8A02, 0x4A02}});
    const Bytes newList = FcApiDepList({{0x8A01, 0x4A01}});
    Store(0x7000 - 1, FILECLI_BASE_DEPLIST, oldList);
    Store(0x8A01, 0x4A01, g1);
    Store(0x8A02, 0x4A02, g2);
    m_peer.AddDelta(FCAPI_TEST_DEPLIST, 0x7000 - 1,
                    FcApiServerFile(FCAPI_TEST_DEPLIST, newList, &oldList));
    Init();
    const uint32_t wanted[] = {0x4A01};
    WaitTask(FileCliRequest(wanted, 1, 0));
    EXPECT_EQ(Read(FILECLI_BASE_DEPLIST), newList);
    EXPECT_EQ(Read(0x4A01), g1);
    EXPECT_FALSE(ExeFileExists(m_raw, 0x8A02, 0));
    EXPECT_FALSE(ExeFileExists(m_raw, 0x4A02, 0));
    // The old list's kept copy went with it.
    EXPECT_FALSE(ExeFileExists(m_raw, FILECLI_BASE_DEPLIST | FILE_ID_RESERVED_BIT, 0));
    EXPECT_EQ(TimesRequested(0x8A01), 0u);
}

} // namespace

namespace {

// The wanted file id is there, but its base names an older version: not present, and
// that version is the delta base.
TEST_F(FcApiLoop, FileWhoseBaseNamesAnotherVersionIsNotPresent) {
    const Bytes oldH = FcApiPattern(800, 70), newH = FcApiPattern(800, 71);
    Store(0x8B01, 0x4B01, oldH);
    Store(0x8B02, 0, newH);
    ServeList({{0x8B02, 0x4B01}});
    Serve(0x8B02, newH);
    Init();
    const uint32_t wanted[] = {0x4B01};
    WaitTask(FileCliRequest(wanted, 1, 0));
    EXPECT_EQ(Read(0x4B01), newH);
    EXPECT_EQ(Range(0x4B01), std::make_pair(0x4B01u, 0x8B02u));
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_EQ(requests[1].size(), 1u);
    EXPECT_EQ(requests[1][0].first, 0x8B02u);
    EXPECT_EQ(requests[1][0].second & 0x7FFFFFFF, 0x8B01u);
}

} // namespace

namespace {

uint32_t FcApiCancelsSent(CFcPeerServer& peer) {
    uint32_t n = 0;
    for (const FcPeerMsg& m : peer.Received())
        n += m.id == FCSRV_MSG_CANCEL;
    return n;
}

// Cancelling while one file is in transfer and others wait at the server: the server
// is told only once no task is left, its reply releases just what it dropped, and
// those files are asked for again when wanted.
TEST_F(FcApiLoop, CancelReleasesWhatTheServerDroppedAndTheFilesCanBeAskedAgain) {
    std::vector<std::vector<uint32_t>> list;
    for (uint32_t k = 1; k <= 6; ++k) {
        list.push_back({0x8C00 + k, 0x4C00 + k});
        Serve(0x8C00 + k, FcApiPattern(k == 1 || k == 4 ? 60000 : 900, 80 + k));
    }
    ServeList(list);
    m_peer.HoldTransfer(0x8C01);
    Init();
    WaitReady();
    // A request shared with a task that stays is not cancelled for it.
    const uint32_t first[] = {0x4C01, 0x4C02}, shared[] = {0x4C02};
    uint32_t t1 = FileCliRequest(first, 2, 0);
    uint32_t t2 = FileCliRequest(shared, 1, 0);
    ASSERT_TRUE(IoTestWaitFor(
        [&] { return m_peer.Holding() == 0x8C01 && TimesRequested(0x8C02) == 1; }, 10000));
    FileCliCancel(t1);
    EXPECT_TRUE(TaskDone(t1));
    EXPECT_FALSE(TaskDone(t2));
    m_peer.ReleaseTransfer();
    WaitTask(t2);
    EXPECT_EQ(Read(0x4C02), FcApiPattern(900, 82));
    EXPECT_EQ(TimesRequested(0x8C02), 1u);
    EXPECT_EQ(FcApiCancelsSent(m_peer), 0u);

    // One task's file in transfer, another's still queued at the server.
    m_peer.HoldTransfer(0x8C04);
    const uint32_t inTransfer[] = {0x4C04}, queued[] = {0x4C05, 0x4C06};
    uint32_t t3 = FileCliRequest(inTransfer, 1, 0);
    uint32_t t4 = FileCliRequest(queued, 2, 0);
    ASSERT_TRUE(IoTestWaitFor(
        [&] { return m_peer.Holding() == 0x8C04 && TimesRequested(0x8C06) == 1; }, 10000));
    FileCliCancel(t4);
    EXPECT_TRUE(TaskDone(t4));
    EXPECT_EQ(FcApiCancelsSent(m_peer), 0u);
    FileCliCancel(t3);
    EXPECT_TRUE(TaskDone(t3));
    ASSERT_TRUE(IoTestWaitFor([&] { return FcApiCancelsSent(m_peer) == 1; }, 10000));
    // The file in transfer was kept by the server and is stored; the dropped ones are not.
    m_peer.ReleaseTransfer();
    ASSERT_TRUE(IoTestWaitFor([&] { return ExeFileExists(m_raw, 0x4C04, 0); }, 10000));
    IoSleep(300);
    EXPECT_FALSE(ExeFileExists(m_raw, 0x8C05, 0));
    EXPECT_FALSE(ExeFileExists(m_raw, 0x8C06, 0));
    EXPECT_EQ(Read(0x4C04), FcApiPattern(60000, 84));

    const uint32_t again[] = {0x4C05};
    WaitTask(FileCliRequest(again, 1, 0));
    EXPECT_EQ(Read(0x4C05), FcApiPattern(900, 85));
    EXPECT_EQ(TimesRequested(0x8C05), 2u);
    EXPECT_EQ(TimesRequested(0x8C06), 1u);
    EXPECT_FALSE(ExeFileExists(m_raw, 0x8C06, 0));
    FileCliProgress progress;
    EXPECT_TRUE(
        IoTestWaitFor([&] { return FileCliGetProgress(&progress) == FILECLI_STATE_READY; }, 5000));
}

} // namespace

namespace {

// The client's event context, driven by the test thread as the scheduler's worker.
CExeFileArchive* s_fcMapRaw;
uint32_t s_fcMapMs;
uint32_t s_fcMapFinished;
bool s_fcMapClose;

void FcMapOnTick(const EventInfo*, const void*) {
    if (s_fcMapClose) {
        s_fcMapClose = false;
        EventContextClose();
        return;
    }
    s_fcMapFinished += FileCliProcess();
}

void FcMapOnStart(const EventInfo*, const void*) {
    FileCliInitialize(s_fcMapRaw, 0, &s_fcApiBloat);
    EventHandlerAdd(EVENT_TICK, FcMapOnTick, 0);
}

// Maps expand only on the client's context, in its turns; its close parks what is
// left for the next start, and with no client context they are parked at once.
TEST_F(FcApiLoop, MapsExpandOnlyOnTheClientContextAndItsCloseParksTheRest) {
    Bytes maps[3];
    std::vector<std::vector<uint32_t>> list;
    for (uint32_t k = 0; k < 3; ++k) {
        // Downloaded (Stripped) maps that the map file's conversion accepts.
        MapGenOptions options;
        options.seed = 90 + k;
        options.payloadBytes = 160;
        TArray<uint8_t> file;
        MapGenBuild(options, &file);
        maps[k].assign(file.Ptr(), file.Ptr() + file.Count());
        ASSERT_EQ(DnBloatGetFlags(uint32_t(maps[k].size()), maps[k].data()) & 1, 1u);
        Serve(0x8D01 + k, maps[k]);
        list.push_back({0x8D01 + k, 0x4D01 + k});
    }
    ServeList(list);
    EventTestSeams seams = {};
    seams.systemMs = [] { return s_fcMapMs; };
    seams.sleep = [](uint32_t) {};
    seams.signalShutdown = [] {};
    seams.idleProcAdd = [](uint32_t (*)(uint32_t, uint32_t)) {};
    seams.idleProcRemove = [](uint32_t (*)(uint32_t, uint32_t)) {};
    EventTestReset();
    EventTestSetSeams(&seams);
    EventSetPacingRate(0);
    s_fcMapRaw = m_raw;
    s_fcMapMs = 1000;
    s_fcMapFinished = 0;
    s_fcMapClose = false;
    auto turn = [&] {
        PropContextSet(nullptr);
        s_fcMapMs += 1000;
        EventSchedulerIdleProc(s_fcMapMs, 1);
        PropContextSet(m_context);
    };
    auto arrived = [&] {
        FileCliProgress p;
        FileCliGetProgress(&p);
        return p.downloadIndex == p.indexTotal;
    };
    PropContextSet(nullptr);
    ASSERT_TRUE(EventContextCreate(FcMapOnStart, 0, nullptr, nullptr));
    turn();
    m_initialized = true;
    WaitReady();

    // Arrived, but left for the client context's turns.
    const uint32_t first[] = {0x4D01};
    uint32_t t1 = FileCliRequest(first, 1, 0);
    ASSERT_TRUE(IoTestWaitFor(arrived, 10000));
    IoSleep(300);
    EXPECT_FALSE(TaskDone(t1));
    EXPECT_FALSE(ExeFileExists(m_raw, 0x4D01, 0));
    for (int k = 0; k < 200 && !TaskDone(t1); ++k) {
        turn();
        IoSleep(10);
    }
    EXPECT_TRUE(TaskDone(t1));
    EXPECT_EQ(s_fcMapFinished, 1u);
    EXPECT_EQ(Read(0x4D01), maps[0]);
    EXPECT_FALSE(ExeFileExists(m_raw, 0x8D01, 255));

    // Waiting for the client context when it closes: parked for the next start.
    const uint32_t second[] = {0x4D02};
    uint32_t t2 = FileCliRequest(second, 1, 0);
    ASSERT_TRUE(IoTestWaitFor(arrived, 10000));
    IoSleep(300);
    EXPECT_FALSE(TaskDone(t2));
    EXPECT_FALSE(ExeFileExists(m_raw, 0x8D02, 255));
    s_fcMapClose = true;
    for (int k = 0; k < 50 && EventTestGetContextCount(); ++k)
        turn();
    EXPECT_EQ(EventTestGetContextCount(), 0u);
    EXPECT_TRUE(ExeFileExists(m_raw, 0x8D02, 255));

    // No client context any more: parked as soon as it arrives.
    const uint32_t third[] = {0x4D03};
    uint32_t t3 = FileCliRequest(third, 1, 0);
    EXPECT_TRUE(IoTestWaitFor([&] { return ExeFileExists(m_raw, 0x8D03, 255); }, 10000));
    IoSleep(300);
    for (uint32_t k = 1; k < 3; ++k) {
        EXPECT_FALSE(ExeFileExists(m_raw, 0x4D01 + k, 0)) << k;
        EXPECT_EQ(TimesRequested(0x8D01 + k), 1u) << k;
    }
    // They wait without being read back pass after pass: the background goes idle.
    EXPECT_TRUE(IoTestWaitFor([] { return FcArchiveTimerProc(nullptr) > 1; }, 5000));
    // Nothing expands them before the next start: the waiting tasks go with a cancel.
    FileCliCancel(t2);
    FileCliCancel(t3);
    EXPECT_TRUE(TaskDone(t2));
    EXPECT_TRUE(TaskDone(t3));
    EXPECT_EQ(s_fcMapFinished, 1u);
    EventTestSetSeams(nullptr);
    EventTestReset();
}

// A stand-in expander that works over several calls, as the model expander will: each
// call adds one part to what the calls before it made.
struct FcApiStepwise {
    uint32_t fileId;
    uint32_t steps;
    uint32_t calls;
};
FcApiStepwise s_fcApiStepwise;
char s_fcApiStepwiseState;

void FcApiStepwiseBloat(uint32_t fileId, uint32_t bytes, const void* data, uint32_t* failed,
                        TArray<uint8_t>* newData, DnBloatState** state) {
    *failed = 0;
    if (fileId != s_fcApiStepwise.fileId) {
        newData->Shrink(0); // stored as it came (the dependency list)
        return;
    }
    if (!state || !*state) {
        newData->Shrink(0);
        newData->Add(static_cast<const uint8_t*>(data), bytes);
    }
    // One part per call, or every part at once without a state.
    uint32_t part = state ? s_fcApiStepwise.calls : 0;
    ++s_fcApiStepwise.calls;
    do {
        for (uint32_t k = 0; k < 100; ++k)
            newData->Add(uint8_t(0xA0 + part));
        ++part;
    } while (!state && part < s_fcApiStepwise.steps);
    if (state) {
        bool more = s_fcApiStepwise.calls < s_fcApiStepwise.steps;
        *state = more ? reinterpret_cast<DnBloatState*>(&s_fcApiStepwiseState) : nullptr;
    }
}

uint32_t FcApiStepwiseFlags(uint32_t, const void*) {
    return 0;
}

const FileCliBloatProcs s_fcApiStepwiseProcs = {FcApiStepwiseFlags, FcApiStepwiseBloat};

// Deferred expansion goes a step per pass; what every step made is stored.
TEST_F(FcApiLoop, StepwiseExpansionKeepsEveryStepsOutput) {
    const Bytes content = FcApiPattern(4000, 70);
    ServeList({{0x8E01, 0x4E01}});
    Serve(0x8E01, content);
    s_fcApiStepwise = {0x8E01, 3, 0};
    FileCliInitialize(m_raw, 0, &s_fcApiStepwiseProcs);
    m_initialized = true;
    WaitReady();
    FileCliSetMode(0x40000000);
    const uint32_t wanted[] = {0x4E01};
    WaitTask(FileCliRequest(wanted, 1, 0));
    EXPECT_EQ(s_fcApiStepwise.calls, 3u);
    Bytes expected = content;
    for (uint32_t part = 0; part < 3; ++part)
        expected.insert(expected.end(), 100, uint8_t(0xA0 + part));
    EXPECT_EQ(Read(0x4E01), expected);
    FileCliSetMode(0);
}

// Shut-down destroys the client even when start-up never got as far as starting it.
TEST(FcApiLife, DestroyWithoutInitializeIsQuiet) {
    FileCliDestroy();
    FileCliDestroy();
}

} // namespace
