// The seeds of fuzz/corpus/MsCliDispatch that reach tournaments, the clock, feats, manifests,
// the mission cache, progress bars, scores, teams and observable games are server messages
// packed by the peer codec: the test checks the committed ones are current, and rewrites them
// when run as KV_MISSION_SEEDS=1 mission_tests --gtest_filter=MsCliSeedTest.*
#include "Kv/Mission/Cli/MsCliFeat.h"
#include "Kv/Mission/Cli/MsCliObserve.h"
#include "MsCliMsgFixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class MsCliSeedTest : public MsCliMsgTest {
protected:
    // The records packed back to back; the leading 0 gives the target the stream in one piece.
    void Seed(const std::string& name, const std::vector<MsRecord>& records) {
        std::vector<uint8_t> bytes{0};
        for (const MsRecord& record : records)
            m_codec.Pack(record.Get().data(), uint32_t(record.Get().size()), &bytes);
        const std::string path = std::string(KV_SOURCE_DIR) + "/fuzz/corpus/MsCliDispatch/" + name;
        if (std::getenv("KV_MISSION_SEEDS")) {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> committed((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
        EXPECT_TRUE(committed == bytes) << name << " is not current";
    }

    static MsRecord Tourn(uint32_t msgId, uint32_t id, uint32_t state) {
        MsRecord record(msgId);
        record.Word(id).Word(2).Word(500 + id);
        for (uint32_t n = 4; n <= 22; ++n)
            record.Word(n == 8 ? 1000 + id : n == 12 ? 1 : n);
        return record.Word(state);
    }
    static MsRecord Match(uint32_t first, const std::u16string& name, uint32_t opponent) {
        MsRecord record(0x177);
        record.Word(first).Text(name, 64).Text(u"TAG", 6).Word(opponent);
        for (uint32_t n = 5; n <= 20; ++n)
            record.Word(n == 6 ? 0xffff : n);
        return record;
    }
    static MsRecord Bar(uint32_t id, float rate, float fraction) {
        return MsRecord(0x19f)
            .Word(id)
            .Text(u"Bar", 122)
            .Text(u"", 122)
            .Word(0x80)
            .Word(std::bit_cast<uint32_t>(rate))
            .Word(std::bit_cast<uint32_t>(fraction))
            .Word(11)
            .Word(22);
    }
    static MsRecord Feat(uint32_t feat, uint32_t category, uint32_t index, uint32_t names) {
        MsRecord record(0x191);
        record.Word(feat).Word(7).Word(category).Word(index).Word(0x12345678).Text(u"Feat", 64);
        record.Word(names);
        for (uint32_t n = 0; n < MS_FEAT_NAMES; ++n)
            record.Text(n < names ? u"Name" : u"", 20);
        return record;
    }
    // 0x195 with an id list {count, first id, codes}.
    static MsRecord Part(uint16_t count, uint32_t first, std::vector<uint8_t> codes) {
        std::vector<uint8_t> bytes{uint8_t(count), uint8_t(count >> 8)};
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(uint8_t(first >> shift));
        bytes.insert(bytes.end(), codes.begin(), codes.end());
        const uint32_t size = uint32_t(bytes.size());
        return MsRecord(0x195).Word(size).Block(std::move(bytes), 1024);
    }
    static MsRecord Versions(uint32_t pairs) {
        MsRecord record(0x19e);
        record.Word(pairs);
        for (uint32_t n = 0; n < 16; ++n)
            record.Word(n < pairs ? (n == 3 ? 877 : 10 + n) : 0).Word(n < pairs ? 5 + n : 0);
        return record;
    }
    static MsRecord Told(uint32_t mission, uint32_t map, uint32_t observer) {
        return MsRecord(0x198).Word(7).Word(mission).Word(map).Word(1).Word(0).Word(observer);
    }
    static MsRecord Game(uint32_t key, uint32_t teams) {
        MsRecord record(0x19c);
        record.Word(key).Word(key + 1).Word(key + 2).Word(1).Word(2).Word(3).Word(teams);
        for (uint32_t i = 0; i < MISSION_OBSERVE_TEAMS; ++i) {
            record.Word(i < teams ? 1 : 0).Word(i);
            for (uint32_t v = 0; v < 7; ++v)
                record.Word(i * 10 + v);
            record.Text(i < teams ? u"Team" : u"", MISSION_OBSERVE_NAME_CHARS);
        }
        return record;
    }
};

TEST_F(MsCliSeedTest, CommittedSeedsAreThePeersMessages) {
    // A batch that replaces the table (one id past the limit), then replacements, removals,
    // registrations and matches, some for tournaments that are not there.
    Seed("tournaments",
         {MsRecord(0x16e), Tourn(0x170, 1, 0), Tourn(0x170, 2, 1), Tourn(0x170, 65536, 0),
          MsRecord(0x16f), MsRecord(0x16f), Tourn(0x173, 2, 2), Tourn(0x173, 9, 2),
          MsRecord(0x174).Word(0x10001).Word(2).Word(9).Text(u"Reg", 64),
          MsRecord(0x176).Word(0x10001).Word(2).Word(9).Text(u"Again", 64),
          MsRecord(0x174).Word(0x20002).Word(3).Word(9).Text(u"Two", 64),
          MsRecord(0x175).Word(0x10001).Word(2), Match(1, u"First", 2), Match(3, u"Third", 4),
          MsRecord(0x178).Word(2).Word(3).Word(1), MsRecord(0x178).Word(7).Word(0).Word(1),
          MsRecord(0x171).Word(1), MsRecord(0x172).Word(2), MsRecord(0x171).Word(5)});
    // A clock set, moved, stopped, replaced and cleared; feat entries and completions.
    Seed("clock_feats",
         {MsRecord(0x17f).Text(u"Time", 122).Word(1).Word(1000).Word(60000),
          MsRecord(0x17e).Word(5000), MsRecord(0x180).Word(2500),
          MsRecord(0x181).Text(u"Hold", 122).Word(1), MsRecord(0x17d),
          MsRecord(0x17f).Text(u"Up", 122).Word(0).Word(0).Word(0), MsRecord(0x17e).Word(9000),
          MsRecord(0x17d), MsRecord(0x17e).Word(1), Feat(300, 2, 0, 3), Feat(300, 2, 1, 8),
          Feat(300, 2, 9, 8), Feat(301, 1, 0, 0), MsRecord(0x192).Word(300).Word(2),
          Feat(300, 2, 0, 1), MsRecord(0x192).Word(300).Word(2), MsRecord(0x192).Word(9).Word(9)});
    // Manifest parts of both phases, starts of each type on a game map and in an outpost,
    // short and bad lists, then the versions exchange.
    Seed("manifests_cache", {Told(21, 1, 0),
                             MsRecord(0x197).Word(1),
                             Part(2, 100, {255, 0, 0, 0, 0x40}),
                             MsRecord(0x197).Word(0),
                             Part(3, 40, {0, 254, 1, 0}),
                             MsRecord(0x196).Word(0).Word(12).Word(77),
                             MsRecord(0x197).Word(1),
                             Part(1, 101, {}),
                             MsRecord(0x196).Word(3).Word(13).Word(5),
                             MsRecord(0x196).Word(2).Word(14).Word(5),
                             MsRecord(0x197).Word(2),
                             MsRecord(0x195).Word(2).Block({1, 0}, 1024),
                             MsRecord(0x197).Word(0),
                             Part(2, 5, {254, 1}),
                             MsRecord(0x196).Word(5).Word(12).Word(1),
                             Versions(4),
                             Told(22, 0, 0),
                             MsRecord(0x18d),
                             Versions(16),
                             MsRecord(0x196).Word(1).Word(15).Word(2)});
    // Bars made, moved, retexted and removed, with the limits broken; listed games.
    Seed("bars_observe",
         {Bar(31, 0.5f, 0.8f), Bar(0, -1.0f, 0.2f), Bar(31, 0.0f, 0.0f), Bar(32, 0.0f, 0.0f),
          MsRecord(0x1a1)
              .Word(31)
              .Word(0x80)
              .Word(std::bit_cast<uint32_t>(-2.0f))
              .Word(std::bit_cast<uint32_t>(0.5f))
              .Word(3)
              .Word(4),
          MsRecord(0x1a2).Word(31).Text(u"", 122).Text(u"Two", 122), MsRecord(0x1a0).Word(31),
          MsRecord(0x1a0).Word(5), MsRecord(0x1a2).Word(200).Text(u"", 122).Text(u"", 122),
          Game(4, 2), Game(9, MISSION_OBSERVE_TEAMS), Game(4, 0), MsRecord(0x19d), Game(12, 1)});
}
