// The reconnect record lives in the data archive: Windows only (no archive elsewhere).
#include "MsCliTestFixture.h"

#if defined(_WIN32)

#include "Kv/Net/Cli/KcApiEvent.h"

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Err.h"

#include <gmock/gmock.h>

using ms_test::N;
using ::testing::ElementsAre;

class MsCliReconnectTest : public MsCliTest {
protected:
    // Fills in a PvP target and a character id directly, as a connect would leave them, so the
    // tests can write a record without one.
    void SetUp() override {
        MsCliTest::SetUp();
        const uint8_t id[16] = {9, 8, 7};
        MissionCliSetCharId(id);
        MissionCliContext* context = Context();
        context->target.territory = 2;
        context->target.mission = 55;
        context->target.pvp = 1;
        context->target.addr.port = 6113;
        context->target.key = 77;
        context->target.charKind = 1;
    }

    // Returns the stored record, or an empty vector if there is no file, which is how the tests
    // recognise a deleted record.
    std::vector<uint8_t> ReadRecord() {
        HFile file =
            FileOpenArchiveId(nullptr, MISSION_RECONNECT_FILE_ID, 0, FILE_OPEN_READ, nullptr);
        if (!file)
            return {};
        uint32_t bytes = 0;
        const void* data = FileLockData(file, &bytes);
        // Copied before the unlock, since the data pointer belongs to the lock.
        std::vector<uint8_t> out(static_cast<const uint8_t*>(data),
                                 static_cast<const uint8_t*>(data) + bytes);
        FileUnlockData(file, data);
        HandleClose(file);
        return out;
    }

    void WriteRecord(const std::vector<uint8_t>& bytes) {
        HFile file =
            FileOpenArchiveId(nullptr, MISSION_RECONNECT_FILE_ID, 0, FILE_OPEN_WRITE, nullptr);
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(file);
    }

    // A written record with one change; the CRC made to match again when asked.
    void Rewrite(uint32_t offset, uint32_t value, bool fixCrc) {
        std::vector<uint8_t> record = ReadRecord();
        ASSERT_EQ(record.size(), 73u);
        // The version at offset 0 is a single byte, so only the low byte of the value is written
        // there. The other fields changed by the tests are four bytes.
        std::memcpy(&record[offset], &value, offset == 0 ? 1 : 4);
        if (fixCrc) {
            // The CRC covers the 69 bytes in front of it and takes the last four: 69 + 4 = 73.
            const uint32_t crc = CrcCompute(0, record.data(), 69);
            std::memcpy(&record[69], &crc, 4);
        }
        WriteRecord(record);
    }

    bool Matches() {
        const uint8_t id[16] = {9, 8, 7};
        return MissionCliReconnectMatches(id);
    }
};

TEST_F(MsCliReconnectTest, TheRecordHoldsTheTargetAndReconnects) {
    MissionCliStartReconnectTimer();
    EXPECT_NE(Context()->gameFlags & MS_GAME_RECONNECT_TIMER, 0u);
    EXPECT_EQ(N().timers, 1u);
    EXPECT_EQ(N().timerKills, 1u) << "the armed timer is dropped before re-arming";
    // The layout is packed: version at 0, build id at 1, mission at 9, key at 41, character id at
    // 49, minutes at 65 and CRC at 69. The words lie at odd offsets, so they are read with memcpy.
    const std::vector<uint8_t> record = ReadRecord();
    ASSERT_EQ(record.size(), 73u);
    EXPECT_EQ(record[0], 1);
    uint32_t word;
    std::memcpy(&word, &record[1], 4);
    EXPECT_EQ(word, BuildGetId());
    std::memcpy(&word, &record[9], 4);
    EXPECT_EQ(word, 55u);
    std::memcpy(&word, &record[41], 4);
    EXPECT_EQ(word, 77u);
    EXPECT_EQ(record[49], 9);
    std::memcpy(&word, &record[65], 4);
    EXPECT_EQ(word, TimeGetMinutes());
    std::memcpy(&word, &record[69], 4);
    EXPECT_EQ(word, CrcCompute(0, record.data(), 69));

    EXPECT_TRUE(Matches());
    const uint8_t other[16] = {9, 8, 6};
    EXPECT_FALSE(MissionCliReconnectMatches(other));
    IoAddr addr = {};
    MissionCliGetReconnectAddress(&addr);
    EXPECT_EQ(addr.port, 6113);
    // With the target emptied, the values in the connect call can only come from the record.
    Context()->target = {};
    EXPECT_TRUE(MissionCliReconnect());
    EXPECT_THAT(N().calls, ElementsAre("connect 2 55 6113 77 0 1"));
    ASSERT_FALSE(gm_test::R().broadcasts.empty());
    EXPECT_EQ(gm_test::R().broadcasts.back().words[2], 0u) << "a reconnect does not notify";
}

TEST_F(MsCliReconnectTest, TheTimerRewritesTheRecordAndRearmsUntilTheDisconnect) {
    MissionCliStartReconnectTimer();
    ASSERT_TRUE(N().timer);
    Context()->target.key = 78; // a later write holds the current target
    EventInfo info = {};
    // The timer's handler is called by hand, so no real time has to pass.
    N().timer(&info, nullptr);
    EXPECT_EQ(N().timers, 2u);
    EXPECT_EQ(N().timerKills, 2u);
    const std::vector<uint8_t> record = ReadRecord();
    ASSERT_EQ(record.size(), 73u);
    EXPECT_EQ(record[41], 78);
    // Once the flag is gone (the disconnect), a late timer neither writes nor re-arms.
    Context()->gameFlags &= ~MS_GAME_RECONNECT_TIMER;
    // A new key makes a late write visible: the byte at 41 would become 79 and not stay 78.
    Context()->target.key = 79;
    N().timer(&info, nullptr);
    EXPECT_EQ(N().timers, 2u);
    EXPECT_EQ(ReadRecord()[41], 78);
}

TEST_F(MsCliReconnectTest, NoRecordOutsideAPvpTargetOrInsideAPvpInstance) {
    // A valid record is written first, to show that the refused write below also removes the one
    // already there.
    MissionCliWriteReconnectRecord();
    ASSERT_EQ(ReadRecord().size(), 73u);
    Context()->gameFlags |= MS_GAME_PVP_INSTANCE;
    MissionCliWriteReconnectRecord();
    EXPECT_TRUE(ReadRecord().empty());
    // Cleared so that the target without PvP is the only reason left for having no record.
    Context()->gameFlags = 0;
    Context()->target.pvp = 0;
    MissionCliWriteReconnectRecord();
    EXPECT_TRUE(ReadRecord().empty());
    EXPECT_FALSE(MissionCliReconnect());
    IoAddr addr;
    // Filled with 0xff so that port 0 proves the call clears the address when there is no record.
    std::memset(&addr, 0xff, sizeof(addr));
    MissionCliGetReconnectAddress(&addr);
    EXPECT_EQ(addr.port, 0);
}

TEST_F(MsCliReconnectTest, ARecordThatFailsACheckIsNotUsed) {
    MissionCliWriteReconnectRecord();
    const std::vector<uint8_t> good = ReadRecord();
    ASSERT_EQ(good.size(), 73u);
    const uint32_t now = TimeGetMinutes();
    struct Case {
        const char* name;
        uint32_t offset, value;
        bool fixCrc, valid;
    } cases[] = {
        {"ten minutes old", 65, now - 10, true, true},
        {"eleven minutes old", 65, now - 11, true, false},
        {"a minute ahead", 65, now + 1, true, false},
        {"another build", 1, BuildGetId() + 1, true, false},
        {"version 2", 0, 2, true, false},
        {"one changed byte", 9, 56, false, false},
    };
    for (const Case& c : cases) {
        // Rewrite starts from the stored record, so the good one is put back first or the changes
        // would pile up.
        WriteRecord(good);
        Rewrite(c.offset, c.value, c.fixCrc);
        EXPECT_EQ(Matches(), c.valid) << c.name;
    }
    // The length must be exactly 73: one byte less or more is refused, whatever the content.
    std::vector<uint8_t> shorter(good.begin(), good.end() - 1);
    WriteRecord(shorter);
    EXPECT_FALSE(Matches()) << "72 bytes";
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    WriteRecord(longer);
    EXPECT_FALSE(Matches()) << "74 bytes";
    // The good record is accepted again, so the refusals before it came from the records
    // themselves and not from state left behind.
    WriteRecord(good);
    EXPECT_TRUE(Matches());
}

TEST_F(MsCliReconnectTest, ADisconnectKeepsTheRecordOnlyWhenClosedWhileTheTimerRuns) {
    const struct {
        uint32_t reason;
        bool timer, kept;
    } cases[] = {{7, true, true}, {7, false, false}, {3, true, false}};
    // The record survives only with reason 7 and a running timer. Without the timer, or with
    // reason 3, the disconnect deletes it.
    for (const auto& c : cases) {
        MissionCliWriteReconnectRecord();
        Context()->gameFlags = c.timer ? uint32_t(MS_GAME_RECONNECT_TIMER) : 0u;
        // Set again each round, because the disconnect clears it and the reset chain runs only for
        // a connected player.
        Context()->playerFlags = PLAYER_FLAG_CONNECTED;
        Context()->playedMission = 21;
        gm_test::R().broadcasts.clear();
        const uint32_t charResets = N().charResets;
        Post(NET_EVENT_GAME_DISCONNECT, c.reason);
        EXPECT_EQ(ReadRecord().size(), c.kept ? 73u : 0u) << c.reason << c.timer;
        EXPECT_EQ(Context()->gameFlags & MS_GAME_RECONNECT_TIMER, 0u);
        ASSERT_EQ(gm_test::R().broadcasts.size(), 1u);
        EXPECT_EQ(gm_test::R().broadcasts[0].id, UI_MSG_GAME_DISCONNECTED);
        EXPECT_EQ(gm_test::R().broadcasts[0].words[0], c.reason);
        EXPECT_EQ(N().charResets, charResets + 1);
        EXPECT_FALSE(MissionCliIsPlayerConnected());
        // 877 is the first number past the mission table and means no current mission. The played
        // mission is kept through the disconnect.
        EXPECT_EQ(MissionCliGetMission(), 877u);
        EXPECT_EQ(MissionCliGetPlayedMission(), 21u);
    }
    // Not connected: no reset chain.
    const uint32_t charResets = N().charResets;
    Post(NET_EVENT_GAME_DISCONNECT, 7u);
    EXPECT_EQ(N().charResets, charResets);
}

#endif
