// Crash safety: one scripted run of writes, rewrites, links and deletes is replayed
// with the file losing every write after step N, for every N; reopening must give
// exactly the table the header last named, with every file of it intact. The same
// run with a torn write, or with one write or flush failing, must give a table that
// was complete at some moment, and never a damaged file.
#include "Base/Rtl/Exe/ExeArchive.h"

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ExeArchiveTestIo.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

using Streams = std::map<uint8_t, std::vector<uint8_t>>;
// What the archive holds: each id's streams and the lowest and highest id of its file.
struct Snapshot {
    std::map<uint32_t, Streams> files;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> links;
};

class CArchiveModel {
public:
    void Write(uint32_t id, uint8_t stream, std::vector<uint8_t> data) {
        auto& file = m_ids[id];
        if (!file)
            file = std::make_shared<Streams>();
        (*file)[stream] = std::move(data);
    }
    void Delete(uint32_t id) { m_ids.erase(id); }
    void Link(uint32_t newId, uint32_t existing) {
        if (m_ids.count(existing))
            m_ids[newId] = m_ids[existing];
    }
    bool Has(uint32_t id) const { return m_ids.count(id) != 0; }
    Snapshot Take() const {
        Snapshot snap;
        for (auto& [id, file] : m_ids) {
            snap.files[id] = *file;
            uint32_t lo = id, hi = id;
            for (auto& [other, f] : m_ids) {
                if (f == file) {
                    lo = std::min(lo, other);
                    hi = std::max(hi, other);
                }
            }
            snap.links[id] = {lo, hi};
        }
        return snap;
    }

private:
    std::map<uint32_t, std::shared_ptr<Streams>> m_ids;
};

std::vector<uint8_t> CrashBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(i * 7 + seed * 13 + (i >> 9));
    return out;
}

struct RunResult {
    std::map<uint32_t, Snapshot> byGeneration; // the model as each table generation holds it
    uint32_t durableGeneration;
    uint64_t writeSteps;
    bool failed;
};

// The scripted run. Each operation is followed by a pump or not, so that changes both
// start table writes and pile up behind one; auto flush goes off and on.
RunResult RunScript(CArchiveTestFile& file) {
    RunResult result{};
    CArchiveModel model;
    ExeArchive* archive = file.Open();
    auto note = [&] {
        result.byGeneration.try_emplace(archive->GetGeneration(), model.Take());
    };
    note();
    file.Pump();
    uint32_t seed = 99;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 8) % n;
    };
    for (int step = 0; step < 36; ++step) {
        uint32_t id = 1 + next(8);
        uint32_t what = next(10);
        if (what < 5) {
            uint8_t stream = next(4) ? 0 : 200;
            size_t size = next(4) ? next(1500) : 3000 + next(3000);
            std::vector<uint8_t> data = CrashBytes(size, step);
            archive->Write(id, stream, data.data(), uint32_t(size), 0);
            model.Write(id, stream, data);
        } else if (what < 7) {
            archive->Delete(id);
            model.Delete(id);
        } else if (what < 9) {
            uint32_t existing = 1 + next(8);
            archive->Link(id, existing);
            if (id != existing)
                model.Link(id, existing);
        } else {
            archive->SetAutoFlush(!next(3));
        }
        note();
        if (next(2)) {
            file.Pump();
            note();
        }
    }
    archive->SetAutoFlush(true);
    note();
    file.Pump();
    note();
    result.failed = archive->GetWriteState() == ExeArchive::STATE_FAILED;
    file.Close();
    result.durableGeneration = file.durableGeneration;
    result.writeSteps = file.writeSteps;
    return result;
}

// The reopened archive holds exactly the snapshot, every stream intact.
void ExpectHolds(ExeArchive* archive, const Snapshot& snap, const std::string& where) {
    TArray<ArchiveListRecord> list;
    archive->ListFiles(&list);
    size_t streams = 0;
    std::set<uint32_t> counted;
    for (auto& [id, files] : snap.files) {
        auto [lo, hi] = snap.links.at(id);
        if (counted.insert(lo).second)
            streams += files.size();
        uint32_t gotLo, gotHi;
        ASSERT_TRUE(archive->GetLinkRange(id, &gotLo, &gotHi)) << where << ": id " << id << " missing";
        EXPECT_EQ(gotLo, lo) << where;
        EXPECT_EQ(gotHi, hi) << where;
        for (auto& [stream, data] : files) {
            uint32_t index, size, extra, crc;
            ASSERT_TRUE(archive->LocateStream(id, stream, &index, &size, &extra)) << where;
            std::vector<uint8_t> got(size);
            ASSERT_TRUE(archive->Read(index, got.data(), &crc));
            EXPECT_EQ(got, data) << where << ": id " << id << " stream " << int(stream);
            EXPECT_EQ(crc, CrcCompute(0, got.data(), got.size())) << where;
        }
    }
    EXPECT_EQ(list.Count(), streams) << where << ": files the table should not hold";
}

TEST(ExeArchiveCrash, EveryLostWriteLeavesTheLastDurableTable) {
    CArchiveTestFile whole;
    RunResult full = RunScript(whole);
    ASSERT_FALSE(full.failed);
    ASSERT_GT(full.byGeneration.size(), 10u) << "the script should write many tables";
    ASSERT_GT(full.writeSteps, 50u);

    for (uint64_t n = 0; n <= full.writeSteps; ++n) {
        CArchiveTestFile file;
        file.loseAfter = n;
        RunResult run = RunScript(file);
        std::string where = "crash after write " + std::to_string(n);
        ExeArchive* archive = file.Open(false);
        if (!run.durableGeneration) {
            // The header names no table yet: the scan may still find the new archive's
            // first one, empty; else there is no archive, and a writable open makes one.
            if (archive) {
                EXPECT_EQ(archive->GetGeneration(), 1u) << where;
                ExpectHolds(archive, full.byGeneration.at(1), where);
            }
            if (archive)
                file.Close();
            ASSERT_TRUE(file.Open(true)) << where;
            file.Close();
            continue;
        }
        ASSERT_TRUE(archive) << where;
        EXPECT_EQ(archive->GetGeneration(), run.durableGeneration) << where;
        ExpectHolds(archive, full.byGeneration.at(run.durableGeneration), where);
        file.Close();
        if (::testing::Test::HasFailure())
            return;

        // Writable, the archive carries on from there (the file works again).
        file.loseAfter = UINT64_MAX;
        archive = file.Open(true);
        ASSERT_TRUE(archive) << where;
        std::vector<uint8_t> data = CrashBytes(777, 5);
        archive->Write(4242, 0, data.data(), uint32_t(data.size()), 0);
        file.Close();
        archive = file.Open(false);
        ASSERT_TRUE(archive) << where;
        Snapshot after = full.byGeneration.at(run.durableGeneration);
        after.files[4242][0] = data;
        after.links[4242] = {4242, 4242};
        ExpectHolds(archive, after, where + ", then written");
        file.Close();
    }
}

// A write cut in half at any step (the header's tail too): the reopened archive is a
// table that was complete, never a damaged one.
TEST(ExeArchiveCrash, TornWriteLeavesACompleteTable) {
    CArchiveTestFile whole;
    RunResult full = RunScript(whole);
    for (uint64_t n = 1; n <= full.writeSteps; ++n) {
        CArchiveTestFile file;
        file.loseAfter = n;
        file.tearAt = n;
        RunResult run = RunScript(file);
        std::string where = "write " + std::to_string(n) + " torn";
        ExeArchive* archive = file.Open(false);
        if (!archive) {
            EXPECT_EQ(run.durableGeneration, 0u) << where;
            continue;
        }
        uint32_t generation = archive->GetGeneration();
        EXPECT_GE(generation, run.durableGeneration) << where;
        EXPECT_LE(generation, run.durableGeneration + 1) << where;
        ASSERT_TRUE(full.byGeneration.count(generation)) << where;
        ExpectHolds(archive, full.byGeneration.at(generation), where);
        file.Close();
        if (::testing::Test::HasFailure())
            return;
    }
}

// A write or a flush that fails never lets the header name a table that may be
// incomplete: the archive stops writing tables, asks for a repair, and reopens as the
// last durable table.
TEST(ExeArchiveCrash, FailedWriteOrFlushKeepsTheDurableTable) {
    CArchiveTestFile whole;
    RunResult full = RunScript(whole);
    struct Mode {
        const char* name;
        uint64_t CArchiveTestFile::*field;
        uint64_t count;
    };
    const Mode modes[] = {
        {"write", &CArchiveTestFile::failWriteAt, full.writeSteps},
        {"flush", &CArchiveTestFile::failFlushAt, whole.flushes},
    };
    for (const Mode& mode : modes) {
        for (uint64_t k = 2; k <= mode.count; ++k) {
            CArchiveTestFile file;
            file.*mode.field = k;
            CLogCapture log;
            RunResult run = RunScript(file);
            std::string where = std::string(mode.name) + " " + std::to_string(k) + " fails";
            EXPECT_TRUE(run.failed) << where;
            EXPECT_THAT(log.Take(), HasSubstr("Error: Archive write failed")) << where;
            CArchiveImageEdit edit(file.image);
            EXPECT_TRUE(edit.header.flags & ArchiveHeader::HEADER_FLAG_REPAIR) << where;
            ExeArchive* archive = file.Open(false);
            if (!run.durableGeneration && !archive)
                continue; // the first table never completed
            ASSERT_TRUE(archive) << where;
            // The header names the last table known complete: the one it named, or the
            // one whose flush had completed when its header write failed.
            uint32_t generation = archive->GetGeneration();
            EXPECT_GE(generation, run.durableGeneration) << where;
            EXPECT_LE(generation, run.durableGeneration + 1) << where;
            ASSERT_TRUE(full.byGeneration.count(generation)) << where;
            ExpectHolds(archive, full.byGeneration.at(generation), where);
            file.Close();
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

} // namespace
