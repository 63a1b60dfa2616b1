// Sequences (lookup, advance, cross-fades, explicit blends, seams, followers, deformers),
// their events (sounds, spawned models) and the animated parts, on records parsed from
// the writer's chunks (graphics objects without a device, the silent sound device).
#include "Engine/Model/MdlKeys.h"
#include "Engine/Model/MdlModel.h"

#include "../Gr/GrTestFixture.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Sound/Snd.h"
#include "MdlTestSound.h"
#include "MdlWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using ::testing::HasSubstr;

namespace {

// A failed assertion ends the process with exit code 1. The tests below check the message text as
// well, so that another failure with the same code does not pass for the expected one.
const auto kMdlSeqExits = ::testing::ExitedWithCode(1);

// Everything one test model is built from. A default object already gives a model that loads, so a
// test fills in just the parts it is about.
struct MdlSeqFile {
    MdlTestGeometry geometry;
    MdlTestSkeleton skeleton;
    std::vector<std::u16string> soundPaths;
    std::vector<std::u16string> spawnFiles;
};

// Each test gets a set clock, the silent sound device and the test's sound procedures, and builds
// its models from records put into the cache under a name. No model file is read from disk for
// that.
class MdlSeq : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(0);
        ModelSoundSetProcs(&kMdlTestSoundProcs);
        ModelSetKeepUnused(1);
        ModelViewSet(0, 0, 0, 0, 1, 0);
    }
    // The models go first, then the cached records they use, and the sound layer after both, since
    // models may still hold sounds. The fallback table has to be dropped because setting one while
    // another is set is an assertion, which would end the next test that sets it.
    void TearDown() override {
        IMdlSeqResetFallbacks();
        ModelSetWind({0, 0, 0});
        ModelSetKeepUnused(0);
        ModelShutdown();
        MdlCacheFlush();
        ModelSoundSetProcs(nullptr);
        SndShutdown();
        TimeUseSystemClock();
        GrTest::TearDown();
    }

    // Puts a geometry and a skeleton under the same name into the cache, which is where
    // ModelCreate finds them later. It can be called without creating a model, for a spawned
    // child, an animation file, or records a test wants to patch first.
    static void Records(const char16_t* name, const MdlSeqFile& file) {
        CModelGeom* geom = CModelGeom::Create(name);
        IMdlCacheAdd(geom);
        MdlBytes g = MdlWriteGeometry(file.geometry);
        EXPECT_EQ(MdlParseGeometry(geom, g.data(), uint32_t(g.size())), 0u);
        CModelSkel* skel = CModelSkel::Create(name);
        IMdlCacheAdd(skel);
        MdlBytes sounds = MdlWriteNames(file.soundPaths);
        // The skeleton keeps the count and the names of its sound paths in two separate fields, so
        // the list is read into a local and taken apart. The spawn files have a list field of
        // their own and are read straight into it.
        MdlNameList list{};
        MdlReadNameList(skel, sounds.data(), uint32_t(sounds.size()), &list);
        skel->m_soundPathCount = list.count;
        skel->m_soundPaths = list.names;
        MdlBytes spawns = MdlWriteNames(file.spawnFiles);
        MdlReadNameList(skel, spawns.data(), uint32_t(spawns.size()), &skel->m_spawnFiles);
        MdlBytes s = MdlWriteSkeleton(file.skeleton);
        EXPECT_EQ(MdlParseSkeleton(skel, s.data(), uint32_t(s.size())), 0u);
        // The writer leaves effect values 0; clouds want lifetimes, periods and masses.
        for (uint32_t i = 0; i < geom->m_cloudCount; ++i) {
            // The patches need the counts and record pointers that the parse has just set. Cloud
            // records are 88 bytes apart, so for cloud 1 this field lies at byte 88 + 52 = 140.
            Put<float>(geom->m_sClouds + 88 * i + 52, 1.0f);
            Put<float>(geom->m_sClouds + 88 * i + 56, 2.0f);
        }
        for (uint32_t e = 0; e < geom->m_emitterCount; ++e) {
            Put<float>(geom->m_emitters + 80 * e + 24, 0.1f);
            Put<float>(geom->m_emitters + 80 * e + 72, 1.0f);
            Put<float>(geom->m_emitters + 80 * e + 76, 1.0f);
        }
        for (uint32_t i = 0; i < geom->m_lightningSystemCount; ++i) {
            Put<float>(geom->m_lightningSystems + 48 * i + 12, 0.5f);
            Put<uint32_t>(geom->m_lightningSystems + 48 * i + 20, 4);
        }
    }
    // Overwrites a field inside a parsed record. The copy works at addresses that are not aligned
    // for T. T decides how many bytes are written, so callers name it: Put<uint8_t> changes one
    // byte and leaves its neighbours alone.
    template <class T> static void Put(const uint8_t* at, T value) {
        std::memcpy(const_cast<uint8_t*>(at), &value, sizeof(T));
    }
    // The records must be in the cache before ModelCreate asks for the name. The caller owns the
    // returned handle and closes it.
    static HModel Create(const char16_t* name, const MdlSeqFile& file, uint32_t flags = 0) {
        Records(name, file);
        const Coord3f origin = {0, 0, 0};
        return ModelCreate(name, &origin, flags);
    }
};

// Times count 100000 to the second, so the usual range of 0 to 100000 lasts one second. The
// closing 0.5 is the value that the sequence query hands back as param.
MdlFileSequence MdlSeqRecord(uint32_t id, uint32_t start, uint32_t end, uint32_t loopStart = 0) {
    return MdlFileSequence{0, id, start, end, 0, 0, loopStart, 0.5f};
}

// Sequence 0: [0, 100000) looping from 0; 1: the same from 40000; 2: [0, 100000) again;
// 3: zero length; ids 1, 2, 3, 3 (a variant).
MdlSeqFile MdlSeqClips() {
    MdlSeqFile file;
    // Tests refer to these by index, so the order matters. Index 2 covers the same times as index
    // 0, which shows whether something is tied to the sequence or merely to the time. The two
    // records with id 3 stand next to each other, as the search for variants reports a first index
    // and a count.
    file.skeleton.sequences = {MdlSeqRecord(1, 0, 100000), MdlSeqRecord(2, 0, 100000, 40000),
                               MdlSeqRecord(3, 0, 100000), MdlSeqRecord(3, 500, 500)};
    return file;
}

// Sound events of sequence 0 whose x is their time in thousands (to tell them apart).
MdlSeqFile MdlSeqWithSounds(std::vector<int32_t> times) {
    MdlSeqFile file = MdlSeqClips();
    file.soundPaths = {u"hit.wav"};
    for (int32_t t : times) {
        MdlTestSoundEvent e;
        e.key = 0;
        e.event.time = t;
        e.event.volume = 1.0f;
        e.event.x = int16_t(t / 1000);
        file.skeleton.soundEvents.push_back(e);
    }
    return file;
}

// Lists the sounds waiting on the model in the order they were fired. An event at 95000 shows up
// as 95, because its x was set to its time divided by 1000 and x is copied into the local
// position.
std::vector<int> MdlSeqFired(const CModel* m) {
    std::vector<int> out;
    for (const ModelSound& s : m->m_eventSounds)
        out.push_back(int(s.local.x));
    return out;
}

// The sounds are closed before the array is emptied, since clearing the array first would lose the
// handles. Tests call this between two advances so that each list shows the events of one advance
// alone.
void MdlSeqClearSounds(CModel* m) {
    for (ModelSound& s : m->m_eventSounds)
        HandleCloseIfValid(s.sound);
    m->m_eventSounds.Clear();
}

// ----- advance

TEST_F(MdlSeq, StatesAdvanceLoopHoldAndFreeze) {
    HModel model = Create(u"advance", MdlSeqClips());
    CModel* m = ModelGet(model);
    const MdlSequence* seqs = m->m_skel->m_seqs;
    // The result tells whether the pose may have changed, not whether the time moved. A frozen
    // state of a real sequence reports true with its time untouched, while a zero-length sequence
    // and a play-once state already at its end report false.
    struct Case {
        const char* name;
        uint32_t seq, flags;
        int32_t time, elapsed;
        int32_t after;
        bool changed;
    } const cases[] = {
        {"inside", 0, 0, 1000, 500, 1500, true},
        {"wraps to the start", 0, 0, 95000, 10000, 5000, true},
        {"wraps to the loop start", 1, 0, 95000, 10000, 45000, true},
        {"several spans", 1, 0, 95000, 160000, 75000, true},
        {"exactly the end stays", 0, 0, 95000, 5000, 100000, true},
        {"backwards below the start", 0, 0, 1000, -3000, 98000, true},
        {"play once holds", 0, MODEL_PLAY_ONCE, 95000, 10000, 100000, true},
        {"play once at the end", 0, MODEL_PLAY_ONCE, 100000, 10000, 100000, false},
        {"frozen", 0, MODEL_PLAY_FROZEN, 1000, 500, 1000, true},
        {"frozen zero length", 3, MODEL_PLAY_FROZEN, 500, 500, 500, false},
        {"zero length", 3, 0, 500, 500, 500, false},
        {"a long frame near the top", 0, 0, 99999, 2147483647, 83646, true},
    };
    // Past the end, whole loop spans are taken off. With the loop start at 40000 the span is
    // 60000, so 95000 + 160000 = 255000 becomes 75000 after three of them. The last case adds up
    // to 2147583646, more than a signed 32-bit value holds, and must still give 83646.
    for (const Case& c : cases) {
        ModelSeqState state = {c.flags, c.time, &seqs[c.seq]};
        EXPECT_EQ(IMdlSeqAdvanceState(m, &state, c.elapsed), c.changed) << c.name;
        EXPECT_EQ(state.time, c.after) << c.name;
    }
    HandleClose(model);
}

// An advance covers its start time but not its end time. That way an event exactly on a boundary
// fires once, in the later of two neighbouring advances: the first step here stops at 5000 without
// firing that event, and the next step of one unit fires it.
TEST_F(MdlSeq, SoundEventsFireOverTheSpanAndAcrossTheWrap) {
    HModel model = Create(u"sounds", MdlSeqWithSounds({0, 2000, 2000, 5000, 95000, 97000, 99999}));
    CModel* m = ModelGet(model);
    ModelSeqState state = {0, 95000, &m->m_skel->m_seqs[0]};
    IMdlSeqAdvanceState(m, &state, 10000);
    // 95k..100k, then 0..5k: both events at 2000 in table order, 5000 not yet.
    EXPECT_EQ(MdlSeqFired(m), (std::vector<int>{95, 97, 99, 0, 2, 2}));
    EXPECT_TRUE(m->m_flags & MODEL_INSTANCE_FLAG_PATH_SOUNDS);
    MdlSeqClearSounds(m);
    IMdlSeqAdvanceState(m, &state, 1);
    EXPECT_EQ(MdlSeqFired(m), (std::vector<int>{5}));
    MdlSeqClearSounds(m);
    // Played once to the end: the events up to the end, then none.
    state = {MODEL_PLAY_ONCE, 96000, &m->m_skel->m_seqs[0]};
    // 96000 + 50000 is cut to the end at 100000, so the events at 97000 and 99999 fire. The state
    // then stays at the end and the next advance has no span left to search.
    IMdlSeqAdvanceState(m, &state, 50000);
    EXPECT_EQ(MdlSeqFired(m), (std::vector<int>{97, 99}));
    MdlSeqClearSounds(m);
    IMdlSeqAdvanceState(m, &state, 50000);
    EXPECT_TRUE(MdlSeqFired(m).empty());
    // Another sequence's events are not these.
    state = {0, 0, &m->m_skel->m_seqs[2]};
    // Sequence 2 runs over the same times as sequence 0, but the events carry key 0, so crossing
    // their times is not enough to fire them.
    IMdlSeqAdvanceState(m, &state, 99000);
    EXPECT_TRUE(MdlSeqFired(m).empty());
    HandleClose(model);

    // A wrap goes back to the loop start, not to the sequence start.
    MdlSeqFile loopFile = MdlSeqWithSounds({});
    for (int32_t t : {10000, 42000}) {
        MdlTestSoundEvent e;
        e.key = 1;
        e.event.time = t;
        e.event.x = int16_t(t / 1000);
        loopFile.skeleton.soundEvents.push_back(e);
    }
    HModel looped = Create(u"loopsounds", loopFile);
    CModel* l = ModelGet(looped);
    ModelSeqState wrap = {0, 95000, &l->m_skel->m_seqs[1]};
    // From 95000 the state reaches 100000 and goes on from 40000 to 45000. That passes 42000 but
    // not 10000, which would have been heard had the wrap gone back to 0.
    IMdlSeqAdvanceState(l, &wrap, 10000);
    EXPECT_EQ(MdlSeqFired(l), (std::vector<int>{42}));
    HandleClose(looped);

    // Flag 4 at creation silences them.
    HModel silent = Create(u"silent", MdlSeqWithSounds({2000}), MODEL_CREATE_NO_SOUNDS);
    CModel* s = ModelGet(silent);
    ModelSeqState st = {0, 0, &s->m_skel->m_seqs[0]};
    // The advance passes the event at 2000, so an empty list can only come from the creation flag.
    IMdlSeqAdvanceState(s, &st, 5000);
    EXPECT_TRUE(s->m_eventSounds.Count() == 0);
    HandleClose(silent);
}

// Setting a key that is already there replaces its value in place, so five calls leave three
// entries. They come out ordered by key, whatever the order of the calls.
TEST_F(MdlSeq, SoundValuesStaySortedAndReachEverySound) {
    HModel model = Create(u"values", MdlSeqWithSounds({1000}));
    CModel* m = ModelGet(model);
    ModelSetSoundValue(model, 7, 70);
    ModelSetSoundValue(model, 3, 30);
    ModelSetSoundValue(model, 9, 90);
    ModelSetSoundValue(model, 7, 71);
    ModelSetSoundValue(model, 3, 30);
    ASSERT_EQ(m->m_soundValues.Count(), 3u);
    const uint32_t keys[] = {3, 7, 9}, values[] = {30, 71, 90};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m->m_soundValues[i].key, keys[i]);
        EXPECT_EQ(m->m_soundValues[i].value, values[i]);
    }
    // Ended sounds are closed and dropped when the model follows its sounds.
    ModelSeqState state = {0, 0, &m->m_skel->m_seqs[0]};
    IMdlSeqAdvanceState(m, &state, 2000);
    ASSERT_EQ(m->m_eventSounds.Count(), 1u);
    // The advance queued the event at 1000. Following the sounds drops it once it has ended, and
    // the flag goes away together with the last sound.
    IMdlEventsFollow(m);
    EXPECT_EQ(m->m_eventSounds.Count(), 0u);
    EXPECT_FALSE(m->m_flags & MODEL_INSTANCE_FLAG_PATH_SOUNDS);
    HandleClose(model);
}

TEST_F(MdlSeq, SpawnEventsCreateLinkedModelsOnceInTheirSpan) {
    MdlSeqFile child;
    child.skeleton.header.linkPoint = 77;
    Records(u"spark", child);
    MdlSeqFile file = MdlSeqClips();
    file.spawnFiles = {u"spark"};
    // The spawned model finds its place by number: its own link point is 77, and so is the id of
    // this attach point. Without a matching point there would be nothing to link it to.
    file.skeleton.attachPoints.push_back(MdlFileAttachPoint{77, 0, 0, 0, 0, 0});
    // Bits 8 and up of a node's flags hold how many attach points belong to it. It is one here and
    // 2u << 8 in the tests with two points, so a change to the point list needs a change here too.
    file.skeleton.nodes[0].entry.flags = 1u << 8;
    file.skeleton.spawns = {MdlTestSpawn{20000, 0, 0}, MdlTestSpawn{50000, 0, 0},
                            MdlTestSpawn{60000, 1, 0}};
    HModel model = Create(u"spawner", file);
    CModel* m = ModelGet(model);
    ModelSeqState state = {0, 40000, &m->m_skel->m_seqs[0]};
    // The state goes from 40000 to 55000, which passes the spawn at 50000 but neither the one at
    // 20000 nor the one at 60000.
    IMdlSeqAdvanceState(m, &state, 15000);
    ASSERT_EQ(m->m_linkCount, 1u);
    CModel* spawned = (*m->m_actionPoints->points[0].linked)[0];
    EXPECT_TRUE(spawned->m_flags & MODEL_INSTANCE_FLAG_TEMPORARY);
    // The next span (and the skipped entry at 60000) spawn nothing.
    IMdlSeqAdvanceState(m, &state, 15000);
    EXPECT_EQ(m->m_linkCount, 1u);
    // A wrap to the loop start (40000) passes no key.
    state = {0, 95000, &m->m_skel->m_seqs[1]};
    // This covers 95000 to 100000 and then 40000 to 45000, and no spawn lies in either part.
    IMdlSeqAdvanceState(m, &state, 10000);
    EXPECT_EQ(m->m_linkCount, 1u);
    // The two instances are the spawner and its one spawned child. Closing the spawner also ends
    // the child, which is why the count falls to 0 without a second close.
    EXPECT_EQ(ModelGetInstanceCount(), 2u);
    HandleClose(model);
    EXPECT_EQ(ModelGetInstanceCount(), 0u);
}

// A sequence from an animation file spawns from that file's events, also when the
// model's own skeleton has none.
TEST_F(MdlSeq, SpawnEventsOfAnAnimationFileSequence) {
    MdlSeqFile child;
    child.skeleton.header.linkPoint = 77;
    Records(u"spark", child);
    MdlSeqFile anims = MdlSeqClips();
    anims.spawnFiles = {u"spark"};
    anims.skeleton.spawns = {MdlTestSpawn{20000, 0, 0}};
    Records(u"anims", anims);
    MdlSeqFile file = MdlSeqClips();
    file.skeleton.attachPoints.push_back(MdlFileAttachPoint{77, 0, 0, 0, 0, 0});
    file.skeleton.nodes[0].entry.flags = 1u << 8;
    HModel model = Create(u"body", file);
    CModel* m = ModelGet(model);
    CModelSkel* skel = const_cast<CModelSkel*>(m->m_skel);
    // The model's own skeleton must be empty of events, otherwise the link counted at the end
    // would not prove that the spawn came from the animation file.
    ASSERT_EQ(skel->m_spawnEventCount, 0u);
    ASSERT_EQ(skel->m_soundEventCount, 0u);
    auto* source = static_cast<CModelSkel*>(IMdlCacheFind(MODEL_FILE_KIND_SKELETON, u"anims"));
    ASSERT_TRUE(source);
    // The array lives on the stack and the skeleton merely borrows it. Both fields are put back
    // before the model is closed, so that nothing later follows a pointer to it.
    CModelSkel* lineage[1] = {source};
    skel->m_animFiles.count = 1;
    skel->m_lineage = lineage;
    // A copy is changed, since the sequence table belongs to the cached skeleton. Index 1 stands
    // for the first entry of the lineage.
    MdlSequence seq = skel->m_seqs[0];
    seq.animIndex = 1;
    ModelSeqState state = {0, 90000, &seq};
    // The wrap crosses the key at 20000 on its second span.
    IMdlSeqAdvanceState(m, &state, 40000);
    EXPECT_EQ(state.time, 30000);
    EXPECT_EQ(m->m_linkCount, 1u);
    skel->m_lineage = nullptr;
    skel->m_animFiles.count = 0;
    HandleClose(model);
    EXPECT_EQ(ModelGetInstanceCount(), 0u);
}

// ----- the model's advance: seams, cross-fades and explicit blends

TEST_F(MdlSeq, LoopSeamsBlendTowardTheOtherEnd) {
    HModel model = Create(u"seams", MdlSeqClips());
    CModel* m = ModelGet(model);
    bool changed;
    // Near either end of a looping sequence the pose is mixed with the opposite end, half and half
    // at the seam itself. The weights fit 0.5 x (1 - d / 10000), with d the distance to the nearer
    // end: 2000 gives 0.4, and 97000, which is 3000 away, gives 0.35. A bTime of -1 means that the
    // second state is not checked.
    struct Case {
        int32_t time;
        float w;
        int32_t bTime;
    } const cases[] = {{2000, 0.4f, 100000}, {97000, 0.35f, 0}, {50000, 0.0f, -1}};
    for (const Case& c : cases) {
        m->m_seqState[0] = {0, c.time, &m->m_skel->m_seqs[0]};
        m->m_seqState[1] = {};
        // An elapsed time of 0 leaves the state where the test put it, so the weight depends on
        // the position alone.
        EXPECT_FLOAT_EQ(IMdlSeqAdvance(m, 0, &changed), c.w) << c.time;
        if (c.bTime >= 0) {
            EXPECT_EQ(m->m_seqState[1].time, c.bTime) << c.time;
        }
    }
    // Play once, or a loop start: no seam.
    m->m_seqState[0] = {MODEL_PLAY_ONCE, 2000, &m->m_skel->m_seqs[0]};
    EXPECT_EQ(IMdlSeqAdvance(m, 0, &changed), 0.0f);
    // Sequence 1 loops back to 40000 and not to its start, so its time 2000 does not lie beside a
    // seam.
    m->m_seqState[0] = {0, 2000, &m->m_skel->m_seqs[1]};
    EXPECT_EQ(IMdlSeqAdvance(m, 0, &changed), 0.0f);
    HandleClose(model);
}

TEST_F(MdlSeq, ExplicitBlendRampsInHoldsAndRampsOut) {
    HModel model = Create(u"blend", MdlSeqClips());
    CModel* m = ModelGet(model);
    m->m_seqState[0].flags = MODEL_PLAY_ONCE; // no seam afterwards
    ModelBlendSequence(model, 2, 0.0f, 1.0f, 0.25f, 0.25f, 0.5f);
    EXPECT_TRUE(m->m_flags & MODEL_INSTANCE_FLAG_EXPLICIT_BLEND);
    bool changed;
    // The blend lasts 100000 units, with ramps of 25000 at both ends and a full weight of 0.5.
    // After 12500 the ramp is half done and gives 0.25. The weight is still 0.5 at 75000, where
    // the ramp out begins, back to 0.25 at 87500 and 0 at the end.
    struct Step {
        int32_t elapsed;
        float w;
    } const steps[] = {{12500, 0.25f}, {12500, 0.5f}, {50000, 0.5f}, {12500, 0.25f}, {12500, 0.0f}};
    for (const Step& s : steps)
        EXPECT_FLOAT_EQ(IMdlSeqAdvance(m, s.elapsed, &changed), s.w) << m->m_blendElapsed;
    EXPECT_FALSE(m->m_flags & MODEL_INSTANCE_FLAG_EXPLICIT_BLEND);
    EXPECT_EQ(m->m_blendDuration, 0);
    // The secondary state ran with it.
    EXPECT_EQ(m->m_seqState[1].seq, &m->m_skel->m_seqs[2]);
    // The last step of 12500 ends the blend and no longer moves this state, so its time is the sum
    // of the first four steps.
    EXPECT_EQ(m->m_seqState[1].time, 87500);

    // Each of these runs in a child process, so the failed call leaves the model of this test as
    // it was. The ramps add up to 1.1 seconds against a blend of 1.0.
    EXPECT_EXIT(ModelBlendSequence(model, 2, 0, 1.0f, 0.6f, 0.5f, 0.5f), kMdlSeqExits,
                HasSubstr("rampInTime+rampOutTime<=blendTime"));
    EXPECT_EXIT(ModelBlendSequence(model, 2, 0, 1.0f, 0, 0, 0.0f), kMdlSeqExits,
                HasSubstr("blendRatio > 0"));
    // The model has four sequences, so 4 is the first index out of range.
    EXPECT_EXIT(ModelBlendSequence(model, 4, 0, 1.0f, 0, 0, 1.0f), kMdlSeqExits,
                HasSubstr("seqIndex < m_skel->m_seqCount"));
    // A blend start past the sequence's end starts at its end.
    ModelBlendSequence(model, 2, 5.0f, 1.0f, 0, 0, 1.0f);
    EXPECT_EQ(m->m_seqState[1].time, 100000);
    HandleClose(model);
}

TEST_F(MdlSeq, StartingCrossFadesAndKeepsTimeOnRequest) {
    HModel model = Create(u"start", MdlSeqClips());
    CModel* m = ModelGet(model);
    bool changed;
    ModelSetSequence(model, 2, 0);
    m->m_seqState[0].time = 30000;
    // The same id with flag 0x10 only changes the flags.
    ModelSetSequence(model, 2, MODEL_PLAY_FLAGS_ONLY | MODEL_PLAY_ONCE);
    EXPECT_EQ(m->m_seqState[0].time, 30000);
    EXPECT_EQ(m->m_seqState[0].flags, uint32_t(MODEL_PLAY_FLAGS_ONLY | MODEL_PLAY_ONCE));
    // Without it: restarted, the previous state fading out over 0.2 seconds.
    m->m_blendDuration = 0;
    ModelSetSequence(model, 2, MODEL_PLAY_ONCE);
    EXPECT_EQ(m->m_seqState[0].time, 0);
    EXPECT_EQ(m->m_seqState[1].time, 30000);
    EXPECT_EQ(m->m_blendDuration, 20000);
    // Half of the 20000 units have passed, so the old state still counts for half. It keeps
    // playing while it fades, which is why its time goes from 30000 to 40000.
    EXPECT_FLOAT_EQ(IMdlSeqAdvance(m, 10000, &changed), 0.5f);
    EXPECT_EQ(m->m_seqState[1].time, 40000);
    EXPECT_FLOAT_EQ(IMdlSeqAdvance(m, 10000, &changed), 0.0f);
    EXPECT_EQ(m->m_blendDuration, 0);
    // From the end; no cross-fade with flag 2.
    ModelSetSequence(model, 1, MODEL_PLAY_FROM_END | MODEL_PLAY_NO_FADE);
    EXPECT_EQ(m->m_seqState[0].time, 100000);
    EXPECT_EQ(m->m_blendDuration, 0);
    EXPECT_EQ(m->m_blendWeight, 0.0f);
    // An explicit blend below half weight becomes the fading state.
    ModelBlendSequence(model, 2, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);
    IMdlSeqAdvance(m, 10000, &changed); // ramp 0.2
    ModelSetSequence(model, 2, 0);
    EXPECT_TRUE(m->m_flags & MODEL_INSTANCE_FLAG_EXPLICIT_BLEND);
    // The blend had reached 0.2, so what fades out starts at 1 - 0.2 = 0.8. The usual 20000 units
    // of fading shrink by the same 0.2, to about 4000.
    EXPECT_FLOAT_EQ(m->m_blendWeight, 0.8f);
    EXPECT_NEAR(m->m_blendDuration, 4000, 1); // 0.2 x 0.2 s in float
    HandleClose(model);
}

TEST_F(MdlSeq, LookupByIdWithOneFallbackLevel) {
    HModel model = Create(u"lookup", MdlSeqClips());
    CModel* m = ModelGet(model);
    // 50 falls back to 70, which is absent: one level only, 70's own fallback is not used.
    const ModelSequenceFallback pairs[] = {{50, 70}, {70, 3}, {80, 0xFFFFFFFF}, {3, 1}};
    ModelSetSequenceFallbacks(4, pairs);
    // An id that exists is used directly, so 3 gives index 2 although the table also has a
    // fallback for it. Of the two records with id 3 the first is taken. Whatever cannot be
    // resolved, with or without a fallback, ends at index 0.
    struct Case {
        uint32_t id, index;
    } const cases[] = {{2, 1}, {3, 2}, {50, 0}, {70, 2}, {80, 0}, {99, 0}, {0, 0}, {0xFFFFFFFF, 0}};
    for (const Case& c : cases) {
        ModelSetSequence(model, c.id, MODEL_PLAY_NO_FADE);
        EXPECT_EQ(m->m_seqState[0].seq, &m->m_skel->m_seqs[c.index]) << c.id;
    }
    EXPECT_EXIT(ModelSetSequenceFallbacks(1, pairs), kMdlSeqExits, HasSubstr("!s_fallback"));
    uint32_t count = 9, first = 9;
    // Both answers start at 9 to show that they are written. For an id that is not there the count
    // is 0 and the first index equals the number of sequences, so a loop from first over count
    // does nothing.
    ModelFindSequences(model, 3, &count, &first);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(first, 2u);
    ModelFindSequences(model, 4, &count, &first);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(first, 4u);
    TArray<uint32_t> ids;
    // The ids are appended and the array is not cleared: the 42 stays in front and the four ids
    // follow, so ids[4] is that of the last sequence.
    ids.Add(42);
    ModelGetSequenceIds(model, &ids);
    ASSERT_EQ(ids.Count(), 5u);
    EXPECT_EQ(ids[4], 3u);
    ModelSetSequenceIndex(model, 3, MODEL_PLAY_NO_FADE);
    EXPECT_EQ(m->m_seqState[0].seq, &m->m_skel->m_seqs[3]);
    EXPECT_EXIT(ModelSetSequenceIndex(model, 4, 0), kMdlSeqExits,
                HasSubstr("seqIndex < m_skel->m_seqCount"));

    ModelSequenceInfo info;
    // The query takes an index, not an id: index 1 is the sequence with id 2.
    ModelQuerySequence(model, 1, &info);
    EXPECT_EQ(info.id, 2u);
    EXPECT_FLOAT_EQ(info.seconds, 1.0f);
    EXPECT_FLOAT_EQ(info.param, 0.5f);
    {
        // The capture has its own block so that it sees the message of this one query. An index
        // out of range is logged and answered with the data of sequence 0, whose id is 1.
        CGrLogCapture log;
        ModelQuerySequence(model, 4, &info);
        EXPECT_EQ(info.id, 1u);
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_THAT(log.Messages()[0], HasSubstr("Attempt to query invalid sequence 4 on model"));
    }
    uint32_t events = 5;
    EXPECT_EQ(ModelGetSequenceEvents(model, 4, &events), nullptr);
    EXPECT_EQ(events, 0u);
    HandleClose(model);

    // Without sequences: nothing starts, the query answers zeroes.
    HModel empty = Create(u"empty", MdlSeqClips());
    CModel* e = ModelGet(empty);
    // The count is set to 0 in the cached skeleton itself and put back to 4 before the model is
    // closed.
    e->m_skel->m_seqCount = 0;
    ModelSetSequence(empty, 2, 0);
    CGrLogCapture log;
    ModelQuerySequence(empty, 0, &info);
    EXPECT_EQ(info.id, 0u);
    EXPECT_EQ(info.seconds, 0.0f);
    e->m_skel->m_seqCount = 4;
    HandleClose(empty);
}

// A parent passes its sequence on to linked children, and the children differ in how they were
// linked: at an ordinary point, at point 36543, with sequences of their own, or as temporary. The
// differences show in whether the child's time survives.
TEST_F(MdlSeq, LinkedChildrenFollowTheirParentsSequence) {
    MdlSeqFile parentFile = MdlSeqClips();
    parentFile.skeleton.attachPoints = {MdlFileAttachPoint{1, 0, 0, 0, 0, 0},
                                        MdlFileAttachPoint{36543, 0, 0, 0, 0, 0}};
    parentFile.skeleton.nodes[0].entry.flags = 2u << 8;
    HModel parent = Create(u"leader", parentFile);
    HModel plain = Create(u"plain", MdlSeqClips());
    HModel keeper = Create(u"keeper", MdlSeqClips());
    HModel own = Create(u"own", MdlSeqClips());
    HModel once = Create(u"once", MdlSeqClips());
    ModelSetSequence(parent, 2, MODEL_PLAY_NO_FADE);
    // Linking starts the parent's sequence on the child (play once for a temporary one).
    ModelLink(parent, 1, plain, 0);
    ModelLink(parent, 36543, keeper, 0);
    ModelLink(parent, 1, own, MODEL_LINK_OWN_SEQUENCES);
    ModelLink(parent, 1, once, MODEL_LINK_TEMPORARY);
    CModel* p = ModelGet(plain);
    CModel* k = ModelGet(keeper);
    CModel* o = ModelGet(own);
    CModel* t = ModelGet(once);
    EXPECT_EQ(p->m_seqState[0].seq->id, 2u);
    // The child takes over the parent's flags as well, and a temporary one gets play-once added to
    // them.
    EXPECT_EQ(p->m_seqState[0].flags, uint32_t(MODEL_PLAY_NO_FADE));
    EXPECT_EQ(o->m_seqState[0].seq->id, 1u);
    EXPECT_EQ(t->m_seqState[0].flags, uint32_t(MODEL_PLAY_NO_FADE | MODEL_PLAY_ONCE));
    // The times are moved away from 0, since otherwise a restarted child could not be told from
    // one that kept its time.
    p->m_seqState[0].time = k->m_seqState[0].time = t->m_seqState[0].time = 40000;
    // A change of the parent's sequence: the key 36543 and temporary children keep time.
    ModelSetSequence(parent, 3, 0);
    EXPECT_EQ(p->m_seqState[0].seq->id, 3u);
    EXPECT_EQ(p->m_seqState[0].time, 0);
    EXPECT_EQ(k->m_seqState[0].seq->id, 3u);
    EXPECT_EQ(k->m_seqState[0].time, 0); // a different sequence starts over all the same
    EXPECT_EQ(o->m_seqState[0].seq->id, 1u);
    // The same sequence again: the key 36543 and the temporary child keep their time.
    p->m_seqState[0].time = k->m_seqState[0].time = t->m_seqState[0].time = 40000;
    ModelSetSequence(parent, 3, 0);
    EXPECT_EQ(p->m_seqState[0].time, 0);
    EXPECT_EQ(k->m_seqState[0].time, 40000);
    EXPECT_EQ(t->m_seqState[0].time, 40000);
    // The child at point 36543 keeps its time because it is started with the flags-only bit, which
    // leaves a running sequence with the same id alone.
    EXPECT_EQ(k->m_seqState[0].flags, uint32_t(MODEL_PLAY_NO_FADE | MODEL_PLAY_FLAGS_ONLY));
    HandleClose(plain);
    HandleClose(keeper);
    HandleClose(own);
    HandleClose(once);
    HandleClose(parent);
}

// ----- deformers

TEST_F(MdlSeq, DeformersPlayOnTheirNodesUntilTheyStop) {
    MdlSeqFile file = MdlSeqClips();
    file.skeleton.nodes.resize(3);
    MdlTestDeformer d;
    d.seqId = 2;
    // Node numbers in a deformer count from 1, so {3, 1} means the nodes 2 and 0. The active
    // entries come out in node order, not in the order listed.
    d.nodes = {3, 1};
    MdlTestDeformer other;
    other.seqId = 2;
    // The second deformer has the same sequence id but another variant. It must not be started
    // along with the first, so two entries are expected and not three.
    other.variant = 1;
    other.nodes = {2};
    file.skeleton.deformers = {d, other};
    HModel model = Create(u"deform", file);
    CModel* m = ModelGet(model);
    // The weight of 1.5 is cut to 1.
    ModelPlayDeformers(model, 2, 1.5f, MODEL_PLAY_ONCE);
    ASSERT_EQ(m->m_activeSeqs.Count(), 2u);
    EXPECT_EQ(m->m_activeSeqs[0].node, 0u);
    EXPECT_EQ(m->m_activeSeqs[1].node, 2u);
    EXPECT_EQ(m->m_activeSeqs[0].weight, 1.0f);
    // Again: only flags and time of the entries, not the weight.
    m->m_activeSeqs[0].state.time = 700;
    ModelPlayDeformers(model, 2, 0.25f, MODEL_PLAY_ONCE | MODEL_PLAY_FLAGS_ONLY);
    EXPECT_EQ(m->m_activeSeqs[0].state.time, 700);
    EXPECT_EQ(m->m_activeSeqs[0].weight, 1.0f);
    // The time is given as a fraction of the sequence: 0.25 of 0 to 100000 is 25000, and 7 is held
    // at the end.
    ModelSetDeformerTime(model, 2, 0.25f);
    EXPECT_EQ(m->m_activeSeqs[1].state.time, 25000);
    ModelSetDeformerTime(model, 2, 7.0f);
    EXPECT_EQ(m->m_activeSeqs[1].state.time, 100000);
    // Held at the end: the next advance removes them.
    bool changed;
    IMdlSeqAdvance(m, 100, &changed);
    EXPECT_EQ(m->m_activeSeqs.Count(), 0u);
    ModelPlayDeformers(model, 2, 0.5f, 0);
    ModelStopDeformers(model, 2);
    EXPECT_EQ(m->m_activeSeqs.Count(), 0u);
    {
        CGrLogCapture log;
        // Sequence 1 exists but has no deformers, while 9 is no sequence at all. The first message
        // therefore names a variant after the id and the second does not.
        ModelPlayDeformers(model, 1, 1.0f, 0);
        ModelPlayDeformers(model, 9, 1.0f, 0);
        ASSERT_EQ(log.Messages().size(), 2u);
        EXPECT_THAT(log.Messages()[0], HasSubstr("has no deformers for sequence 0x1:0"));
        EXPECT_THAT(log.Messages()[1], HasSubstr("has no deformers for sequence 0x9"));
    }
    EXPECT_EQ(m->m_activeSeqs.Count(), 0u);
    HandleClose(model);
}

TEST_F(MdlSeq, DeformersPoseTheirNodeOverThePrimaryState) {
    MdlSeqFile file;
    file.skeleton.sequences = {MdlSeqRecord(1, 0, 1000), MdlSeqRecord(2, 1000, 2000)};
    MdlTestNode root, arm;
    arm.times[0] = {0, 1000, 2000};
    // The values are three positions of three floats each, so z is 0 at the times 0 and 1000 and
    // reaches 10 at 2000. The primary sequence uses the flat part and the deformer's sequence the
    // rising one.
    arm.values[0] = {0, 0, 0, 0, 0, 0, 0, 0, 10};
    file.skeleton.nodes = {root, arm};
    file.skeleton.header.nodeStack = 2;
    MdlTestDeformer d;
    d.seqId = 2;
    d.nodes = {2};
    file.skeleton.deformers = {d};
    // The palette has both nodes, so world transform 0 is the root and 1 is the arm. The
    // deformer's node 2 is the arm, as its numbers count from 1.
    file.geometry.geosets[0].palette = {0, 1};
    file.geometry.geosets[0].groups = {2};
    HModel model = Create(u"deformpose", file);
    CModel* m = ModelGet(model);
    CIGrModel* gr = IGrModelFromHandle(m->m_grModel);
    ASSERT_GE(gr->m_combiner.GetWorldTransformCount(), 2u);
    ModelSetSequence(model, 1, MODEL_PLAY_FROZEN | MODEL_PLAY_NO_FADE);
    m->m_seqState[0].time = 500;
    TArray<HGrModel> list;
    // Half of the sequence from 1000 to 2000 is the time 1500, where the arm's z is 5. The primary
    // pose at 500 has z = 0, so a weight of 0.5 gives 2.5.
    struct Case {
        float weight, z;
    } const cases[] = {{1.0f, 5.0f}, {0.5f, 2.5f}};
    for (const Case& c : cases) {
        ModelPlayDeformers(model, 2, c.weight, MODEL_PLAY_FROZEN);
        // Playing a deformer that is already active need not take over a new weight, so the second
        // case sets it on the entry directly.
        m->m_activeSeqs[0].weight = c.weight;
        ModelSetDeformerTime(model, 2, 0.5f);
        ModelUpdate(model, 0, &list, 0);
        EXPECT_NEAR(IGrModelGetWorldTransform(gr, 1)->m[2][3], c.z, 1e-4f) << c.weight;
        // The root has no deformer and has to stay put, which shows that the effect is limited to
        // the listed node.
        EXPECT_NEAR(IGrModelGetWorldTransform(gr, 0)->m[2][3], 0.0f, 1e-4f);
    }
    ModelStopDeformers(model, 2);
    ModelUpdate(model, 0, &list, 0);
    EXPECT_NEAR(IGrModelGetWorldTransform(gr, 1)->m[2][3], 0.0f, 1e-4f);
    HandleClose(model);
}

// ----- animated parts

TEST_F(MdlSeq, VisibilityTracksSwitchTheirOperations) {
    MdlSeqFile file = MdlSeqClips();
    file.geometry.geosets.resize(3);
    MdlTestVisTrack a; // enabled by the state bit of a track that does not exist
    a.bit = 5;
    a.initial = 0;
    a.times = {0, 100, 200};
    MdlTestVisTrack b; // enabled by track 0's state bit
    b.bit = 0;
    b.initial = 1;
    b.times = {0, 1000};
    file.skeleton.visTracks = {a, b};
    file.geometry.visLists = {{{0, 1}}, {{5, 2}}};
    HModel model = Create(u"vis", file);
    CModel* m = ModelGet(model);
    CIGrModel* gr = IGrModelFromHandle(m->m_grModel);
    // With k the index of the last key reached, a track is on when the lowest bit of k differs
    // from its initial value and the mask bit it depends on is set. Its own result goes into the
    // mask bit with its index. Track 0 is handled before track 1, so a change reaches track 1
    // within the same call.
    struct Step {
        int32_t time;
        uint32_t mask;
        uint32_t visible1, visible2;
    } const steps[] = {
        // 150: track 0 on (k 1), track 1 with bit 0 set: k 0 != 1, on.
        {150, 0xFFFFFFFF, 1, 1},
        // 250: track 0 off (k 2); bit 0 cleared turns track 1 off as well.
        {250, 0xFFFFFFFC, 0, 0},
        {50, 0xFFFFFFFC, 0, 0},
        {120, 0xFFFFFFFF, 1, 1},
    };
    // The mask is carried from one step to the next. Bit 5 belongs to no track and stays set, so
    // track 0 is permanently enabled.
    m->m_visMask = 0xFFFFFFFF;
    for (const Step& s : steps) {
        m->m_seqState[0].time = s.time;
        IMdlAnimColorsAndVisibility(m);
        EXPECT_EQ(m->m_visMask, s.mask) << s.time;
        EXPECT_EQ(gr->m_submodel[1].visible, s.visible1) << s.time;
        EXPECT_EQ(gr->m_submodel[2].visible, s.visible2) << s.time;
    }
    // No track controls the first submodel, so it remains visible through all steps.
    EXPECT_EQ(gr->m_submodel[0].visible, 1u);
    HandleClose(model);
}

TEST_F(MdlSeq, OpacityGivesTheDefaultColourOnce) {
    HModel model = Create(u"colour", MdlSeqClips());
    CModel* m = ModelGet(model);
    CIGrModel* gr = IGrModelFromHandle(m->m_grModel);
    // 128 is 0x80 in the top byte of the colour. 0.4 x 255 = 102 is 0x66, and 0.5 x 255 = 127.5 is
    // cut to 127, or 0x7F, in the lowest byte.
    m->m_alpha = 128;
    m->m_flags |= MODEL_INSTANCE_FLAG_RECOLOR;
    IMdlAnimColorsAndVisibility(m);
    // (blue, green, red, alpha) from 0.5, 0.4, 0.4 and the alpha.
    EXPECT_EQ(gr->m_submodel[0].color, 0x8066667Fu);
    EXPECT_FALSE(m->m_flags & MODEL_INSTANCE_FLAG_RECOLOR);
    // The value 1 is a marker: the recolour flag is gone by now, so a second call must leave it
    // alone.
    gr->m_submodel[0].color = 1;
    IMdlAnimColorsAndVisibility(m);
    EXPECT_EQ(gr->m_submodel[0].color, 1u);
    HandleClose(model);
}

// A colour row with flag 0x4 follows the primary sequence's time; without it the model
// clock modulo the track's span.
TEST_F(MdlSeq, ColourRowsFollowTheSequenceOnlyWithFlag4) {
    MdlSeqFile file = MdlSeqClips();
    // The material row and the colour track are joined by having the same key, 5.
    file.geometry.layered[0].key = 5;
    file.skeleton.colorAnims = {MdlTestKeyed{5, {0, 1000}}};
    HModel model = Create(u"rows", file);
    CModel* m = ModelGet(model);
    CIGrModel* gr = IGrModelFromHandle(m->m_grModel);
    ASSERT_EQ(m->m_geom->m_layeredMtls.Mtl(0)[MDL_LMTL_BINDING], 1u);
    ASSERT_TRUE(m->m_flags & MODEL_INSTANCE_FLAG_COLOR_ANIMS);
    // Keys (blue, green, red, alpha): black, then 200 blue.
    const uint8_t* anim = m->m_skel->m_colorAnims.records[0];
    // The two key times of four bytes each lie in front of the colours, so the first colour is 8
    // bytes further on and the second one 12.
    Put<uint32_t>(anim + 8 + 8, 0xFF000000u);
    Put<uint32_t>(anim + 8 + 12, 0xFF0000C8u);
    m->m_alpha = 255;
    int32_t clock = int32_t(uint32_t(ModelClockNow()) % 1000);
    // Half a span apart from the clock, so the two time sources cannot give the same colour. A
    // clock at 250 gives blue 50, and the sequence time is then 750 and gives 150.
    m->m_seqState[0].time = (clock + 500) % 1000;
    for (uint32_t kind : {0u, 4u}) {
        m->m_geom->m_layeredMtls.Mtl(0)[MDL_LMTL_KIND] = kind;
        // A marker again, so that a pass which does not write the colour is noticed.
        gr->m_submodel[0].color = 1;
        IMdlAnimColorsAndVisibility(m);
        int32_t t = kind ? m->m_seqState[0].time : clock;
        EXPECT_EQ(gr->m_submodel[0].color, 0xFF000000u | uint8_t(float(t) / 1000.0f * 200.0f))
            << kind;
    }
    HandleClose(model);
}

TEST_F(MdlSeq, CloudsStepEveryFiveMilliseconds) {
    MdlSeqFile file = MdlSeqClips();
    file.geometry.clouds = {MdlTestCloud{0, 0, 2, 0}};
    file.geometry.emitterAttach = {0, 0};
    file.skeleton.attachPoints.push_back(MdlFileAttachPoint{1, 3, 4, 5, 0, 0});
    file.skeleton.nodes[0].entry.flags = 1u << 8;
    HModel model = Create(u"clouds", file);
    CModel* m = ModelGet(model);
    ASSERT_TRUE(m->m_iClouds);
    // Posing places both emitters at their point, in the space of the cloud's bone (the
    // model's placement).
    ModelSetPositionOnly(model, {100, 0, 0});
    TArray<HGrModel> list;
    ModelUpdate(model, 0, &list, 0);
    CIGrCloud* cloud = IGrCloudResolve(m->m_iClouds->entries[0].cloud);
    ASSERT_EQ(cloud->m_emitters.Count(), 2u);
    for (uint32_t e = 0; e < 2; ++e) {
        const GrMatrix& t = cloud->m_emitters[e].transform;
        EXPECT_NEAR(t.m[0][3], 3.0f, 1e-4f) << e;
        EXPECT_NEAR(t.m[1][3], 4.0f, 1e-4f) << e;
        EXPECT_NEAR(t.m[2][3], 5.0f, 1e-4f) << e;
    }
    // Cloud time gathers here until it reaches 500 units, which is 5 ms. The whole amount is then
    // used in one step and the counter returns to 0, so nothing is carried over.
    m->m_emitterTime = 0;
    // 2-ms updates: the third steps with the 6 ms gathered.
    EXPECT_TRUE(IMdlAnimClouds(m, 200));
    EXPECT_EQ(m->m_emitterTime, 200);
    EXPECT_TRUE(IMdlAnimClouds(m, 200));
    EXPECT_EQ(m->m_emitterTime, 400);
    IMdlAnimClouds(m, 200);
    EXPECT_EQ(m->m_emitterTime, 0);
    // Emitters at a hidden point, or of a switched-off cloud, do not emit.
    m->m_actionPoints->points[0].shown = 0;
    IMdlAnimClouds(m, 500);
    EXPECT_EQ(m->m_emitterTime, 0); // exactly 5 ms steps
    IMdlAnimClouds(m, 499);
    EXPECT_EQ(m->m_emitterTime, 499); // one unit short waits
    IMdlAnimClouds(m, 1);
    EXPECT_EQ(m->m_emitterTime, 0);
    m->m_actionPoints->points[0].shown = 1;
    m->m_iClouds->entries[0].state = 0;
    IMdlAnimClouds(m, 500);
    EXPECT_EQ(m->m_emitterTime, 0);
    // The result is a time to wait and so is not negative. With true as the second argument the
    // base model is hidden too.
    EXPECT_GE(ModelStopEmitters(model, true), 0.0f);
    EXPECT_TRUE(m->m_flags & MODEL_INSTANCE_FLAG_BASE_HIDDEN);
    HandleClose(model);
}

// The update runs the steps after the pose: the colours, and the clouds-active flag set
// while a model's clouds run and cleared on a model without clouds.
TEST_F(MdlSeq, UpdateRunsTheColoursAndSetsTheCloudsFlagFromTheClouds) {
    MdlSeqFile file = MdlSeqClips();
    file.geometry.clouds = {MdlTestCloud{0, 0, 2, 0}};
    file.geometry.emitterAttach = {0, 0};
    file.skeleton.attachPoints.push_back(MdlFileAttachPoint{1, 3, 4, 5, 0, 0});
    file.skeleton.nodes[0].entry.flags = 1u << 8;
    HModel clouds = Create(u"clouds", file);
    HModel plain = Create(u"plain", MdlSeqClips());
    CModel* c = ModelGet(clouds);
    CModel* p = ModelGet(plain);
    ASSERT_TRUE(c->m_iClouds);
    ASSERT_FALSE(p->m_iClouds);
    // Both models start with the opposite of the flag they should end with, so the update has to
    // change it in each case.
    c->m_flags &= ~uint32_t(MODEL_INSTANCE_FLAG_CLOUDS_ACTIVE);
    c->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
    p->m_flags |= uint32_t(MODEL_INSTANCE_FLAG_CLOUDS_ACTIVE) | uint32_t(MODEL_INSTANCE_FLAG_RECOLOR);
    p->m_alpha = p->m_opacity = 128;
    TArray<HGrModel> list;
    // 0.002 seconds is less than one 5 ms step. The flag has to be set all the same, because the
    // clouds are running even while time is still being gathered.
    ModelUpdate(clouds, 0.002f, &list, 0);
    ModelUpdate(plain, 0.002f, &list, 0);
    EXPECT_TRUE(c->m_flags & MODEL_INSTANCE_FLAG_CLOUDS_ACTIVE);
    EXPECT_FALSE(p->m_flags & MODEL_INSTANCE_FLAG_CLOUDS_ACTIVE);
    EXPECT_FALSE(p->m_flags & MODEL_INSTANCE_FLAG_RECOLOR);
    EXPECT_EQ(IGrModelFromHandle(p->m_grModel)->m_submodel[0].color, 0x8066667Fu);
    HandleClose(clouds);
    HandleClose(plain);
}

// Animated lights take their keys on a model without lightning. The keys hold
// intensity 0: the animated light goes dark.
TEST_F(MdlSeq, AnimatedLightsRunWithoutLightning) {
    MdlSeqFile file = MdlSeqClips();
    MdlFileLight light{};
    light.color[0] = light.color[1] = light.color[2] = 200;
    light.intensity = 1.0f;
    file.geometry.lights = {light};
    MdlTestLightAnim anim;
    // Just the key times are given. The values keep their default of 0, and that is the intensity
    // the light takes over.
    anim.times[1] = {0.0f, 1.0f};
    file.geometry.lightAnims = {anim};
    HModel model = Create(u"lamp", file);
    CModel* m = ModelGet(model);
    ASSERT_EQ(m->m_geom->m_lightningSystemCount, 0u);
    ASSERT_TRUE(m->m_iLights && m->m_iLights[0]);
    const CIGrLight* gr = static_cast<const CIGrLight*>(HandleGet(m->m_iLights[0], GR_LIGHT_KEY));
    ASSERT_TRUE(gr);
    // The light has to be lit before the animation runs, otherwise the zero at the end would prove
    // nothing.
    ASSERT_GT(gr->m_color[0], 0.0f);
    IMdlAnimEffects(m, 100);
    EXPECT_EQ(gr->m_color[0], 0.0f);
    HandleClose(model);
}

TEST_F(MdlSeq, LightningEndsFollowTheirPointsOrTheOverrides) {
    MdlSeqFile file = MdlSeqClips();
    file.geometry.lightning = {{2, 1}};
    file.skeleton.attachPoints = {MdlFileAttachPoint{1, 3, 4, 5, 0, 0},
                                  MdlFileAttachPoint{2, 6, 7, 8, 0, 0}};
    file.skeleton.nodes[0].entry.flags = 2u << 8;
    // The records are made separately from the model here, so that the source and target points
    // can be patched before ModelCreate builds the lightning from them.
    Records(u"bolts", file);
    CModelGeom* geom = static_cast<CModelGeom*>(IMdlCacheFind(MODEL_FILE_KIND_GEOMETRY, u"bolts"));
    // Source 1 and the target at point 1, source 0 at point 0.
    Put<uint32_t>(geom->m_lightningSources + 24, 1);
    Put<uint32_t>(geom->m_lightningTargets, 1);
    const Coord3f origin = {0, 0, 0};
    HModel model = ModelCreate(u"bolts", &origin);
    CModel* m = ModelGet(model);
    ASSERT_TRUE(m->m_iLightnings && m->m_iLightnings[0]);
    CIGrLightning* bolt = IGrLightningResolve(m->m_iLightnings[0]);
    // The hidden point still supplies a position, as the check on source 0 shows.
    m->m_actionPoints->points[0].shown = 0;
    TArray<HGrModel> list;
    ModelUpdate(model, 0.01f, &list, 0);
    auto expectAt = [](const Coord3f& got, const Coord3f& want, const char* what) {
        EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
        EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
        EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
    };
    expectAt(bolt->m_sources[0].position, {3, 4, 5}, "source 0");
    expectAt(bolt->m_sources[1].position, {6, 7, 8}, "source 1");
    expectAt(bolt->m_targets[0].position, {6, 7, 8}, "target");
    // Height only, then both ends from the override points (model space at the origin).
    float params[2][3] = {{10, 11, 12}, {20, 21, 22}};
    for (uint32_t k = 0; k < 2; ++k)
        std::memcpy(m->m_mtlParams[k + 1], params[k], sizeof(params[k]));
    // With bit 0x1 the target keeps x and y from its point and takes only the height from the
    // override, which gives (6, 7, 22). With 0x2 both ends come from the overrides, the source
    // from entry 1 and the target from entry 2.
    Put<uint8_t>(geom->m_lightningSystems, 0x1);
    // The model itself has not moved, so it is marked as changed to make the update place the ends
    // again with the new record byte.
    m->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
    ModelUpdate(model, 0.01f, &list, 0);
    expectAt(bolt->m_targets[0].position, {6, 7, 22}, "target height");
    Put<uint8_t>(geom->m_lightningSystems, 0x2);
    m->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
    ModelUpdate(model, 0.01f, &list, 0);
    expectAt(bolt->m_sources[0].position, {10, 11, 12}, "source override");
    expectAt(bolt->m_targets[0].position, {20, 21, 22}, "target override");
    // The byte belongs to the cached record, not to the model, so it is put back once the checks
    // are done.
    Put<uint8_t>(geom->m_lightningSystems, 0);
    HandleClose(model);
}

// ----- bad input

void MdlSeqNames(HRiff riff, CModelFile* file, uint32_t id, MdlNameList* list) {
    uint32_t bytes = 0;
    // A missing chunk gives a null pointer and 0 bytes, which are passed on as an empty list. The
    // read is ended only if it was begun.
    const void* data = RiffChunkRead(riff, id, &bytes);
    MdlReadNameList(file, data, bytes, list);
    if (data)
        RiffChunkReadEnd(riff, id);
}

// Works for a skeleton as well as a geometry, with the matching parse function passed in. A
// missing chunk and a refused one end the same way: the record is emptied and so holds nothing
// half parsed.
template <class R> void MdlSeqChunk(HRiff riff, uint32_t id, R* record,
                                    uint32_t (*parse)(R*, const void*, uint32_t)) {
    uint32_t bytes = 0;
    const void* data = RiffChunkRead(riff, id, &bytes);
    if (!data || parse(record, data, bytes) != MDL_LOAD_OK)
        record->Empty();
    if (data)
        RiffChunkReadEnd(riff, id);
}

// The fuzz seeds (a vertex group of five bones among them) built and animated: records
// the loader refuses give the placeholder, the others play without an assertion.
TEST_F(MdlSeq, FuzzSeedsBuildAndAnimate) {
    std::string dir = std::string(KV_SOURCE_DIR) + "/fuzz/corpus/MdlFileParse";
    uint32_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The directory also has seeds that are not whole model files, such as the raw chunks with
        // a byte in front. They are passed over and do not count.
        if (RiffGetType(uint32_t(bytes.size()), bytes.data()) != MDL_RIFF_TYPE)
            continue;
        ++files;
        // Each file gets a name of its own, so that its records do not meet those of an earlier
        // file in the cache.
        std::u16string name = u"seed" + std::u16string(1, char16_t(u'a' + files));
        CModelGeom* geom = CModelGeom::Create(name.c_str());
        IMdlCacheAdd(geom);
        CModelSkel* skel = CModelSkel::Create(name.c_str());
        IMdlCacheAdd(skel);
        // The file is opened in place, on the vector's own memory, so it has to be closed before
        // the vector goes out of scope at the end of this round.
        HRiff riff = RiffOpen(RIFF_OPEN_IN_PLACE, uint32_t(bytes.size()), bytes.data());
        MdlNameList sounds{};
        // The name lists are read before the skeleton and the geometry are parsed, in the same
        // order as in Records.
        MdlSeqNames(riff, skel, MDL_CHUNK_SOUND_PATHS, &sounds);
        skel->m_soundPathCount = sounds.count;
        skel->m_soundPaths = sounds.names;
        MdlSeqNames(riff, skel, MDL_CHUNK_SPAWN_FILES, &skel->m_spawnFiles);
        MdlSeqChunk(riff, MDL_CHUNK_SKELETON, skel, MdlParseSkeleton);
        MdlSeqNames(riff, geom, MDL_CHUNK_TEXTURE_NAMES, &geom->m_texNames);
        MdlSeqNames(riff, geom, MDL_CHUNK_MATERIAL_NAMES, &geom->m_mtlNames);
        MdlSeqChunk(riff, MDL_CHUNK_GEOMETRY, geom, MdlParseGeometry);
        HandleClose(riff);
        HModel model = ModelCreateFromRecords(skel, geom, 0, {0, 0, 0});
        // Checked by file name, since the order in which a directory is listed is not fixed.
        if (entry.path().filename() == "wide-group.mdl") {
            EXPECT_FALSE(ModelIsValid(model));
        }
        TArray<HGrModel> list;
        // The sequence ids 1 to 4 are tried whether the file has them or not, and every second one
        // plays once. The steps grow from 0.04 to 0.16 seconds. A refused file takes the same
        // calls, so the placeholder has to bear them too.
        for (uint32_t step = 0; step < 4; ++step) {
            ModelSetSequence(model, step + 1, step & 1 ? uint32_t(MODEL_PLAY_ONCE) : 0u);
            ModelPlayDeformers(model, 1, 0.5f, 0);
            ModelUpdate(model, 0.04f * float(step + 1), &list, 0);
            list.Clear();
        }
        HandleClose(model);
    }
    // Without this the test would pass on a directory that holds no model files.
    EXPECT_GE(files, 3u);
}

} // namespace
