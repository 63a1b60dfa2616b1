/*
 * Turns agent actions into 3D sounds: the play functions take a file name, pick an archive file id
 * or look up one of the model's own sounds, then go through one helper to AvSnd().play3d. Sounds
 * that need a volume or script values are played with a handle, set up and released, while plain
 * ones ask for no handle. Hits also feed a sliding counter that lets busy fights add a crowd
 * sound. One static state holds the impact table, the counter and the lookup's scratch array,
 * without a lock, so calls must not overlap. AvSoundInitialize has to run before impact lookups
 * can find anything.
 */
#include "Kv/AgentView/AvSound.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Random.h"
#include "Kv/AgentView/AvSnd.h"

#include <bit>
#include <cmath>
#include <cstddef>

namespace {

constexpr uint32_t AV_SOUND_TABLE_CLASSES = 7;
constexpr uint32_t AV_SOUND_TABLE_BITS = 9; // 0x200 shares 0x40's file
// Twice the 6 second window (4 buckets of 1.5 s). After such a gap no bucket can still count, so
// clearing them all replaces stepping through them.
constexpr float AV_SOUND_RESET_SECONDS = 12.0f;
// The inverse of AV_SOUND_BUCKET_SECONDS (1 / 1.5); the two must change together or hits land in
// the wrong bucket.
constexpr float AV_SOUND_BUCKETS_PER_SECOND = 0.6666667f;
constexpr uint32_t AV_SOUND_CLASS0_FALLBACK_KEY = 0x371374D6;
constexpr uint32_t AV_SOUND_INCOMING_FILE = 301114;
constexpr uint32_t AV_SOUND_COMBO_FILE = 276806;
constexpr uint32_t AV_SOUND_EFFECT_FILE = 230194;

// Row c belongs to class c + 1 and column b to material bit 1 << b, so class 2 with bit 0x4 is row
// 1, column 2: 78332.
const uint32_t s_impactRows[AV_SOUND_TABLE_CLASSES][AV_SOUND_TABLE_BITS] = {
    {79815, 87269, 79822, 79828, 175198, 89729, 79839, 79840, 175204},
    {78310, 111855, 78332, 78343, 175210, 111855, 78354, 78522, 175214},
    {78959, 78970, 78981, 78986, 175220, 111856, 79008, 79019, 175221},
    {175238, 175249, 175260, 175271, 175272, 175283, 175294, 175300, 175311},
    {205556, 205567, 205578, 205589, 205590, 205601, 205612, 205623, 205634},
    {205645, 205656, 205667, 205678, 205679, 205690, 205701, 205712, 205723},
    {80405, 79041, 79050, 79504, 175316, 111857, 79085, 79096, 175320},
};
// By class; 0: none.
const uint32_t s_impactFallback[AV_SOUND_CLASSES] = {
    0, 0, 0, 0, 0, 0, 0, 0, 111858, 107746, 111859, 107738, 111861, 107742, 111860};
// By class, 0 for none; the classes from 8 on get their 0 from the short initialiser.
const uint32_t s_crowdSound[AV_SOUND_CLASSES] = {0, 0, 78952, 78953, 175227, 205545, 0, 35027};
// Class 0: the attacker's model sounds, two keys a material bit number.
const uint32_t s_class0Keys[AV_SOUND_MATERIAL_BITS][2] = {
    {0x301369CE, 0x314AC299}, {0x34BCBF43, 0x33D97C67}, {0x3002959E, 0x314AC299},
    {0x32F8E42D, 0x4C0EC2AB}, {0x3732DB6D, 0x32F8E42D}, {0x33D97C67, 0x34BCBF43},
    {0x4C0EC2AB, 0x32F8E42D}, {0x314AC299, 0x301369CE}, {0x300F55E9, 0x314AC299},
    {0x4C0EC2AB, 0x32F8E42D},
};
// Only the first keys of the footstep table are known; the others give no sound.
const uint32_t s_footstepKeys[AV_SOUND_FOOTSTEP_KEYS] = {
    0xD5197425, 0xD51974AF, 0xD5197636, 0xD51976C0, 0, 0, 0, 0, 0, 0,          0,
    0,          0,          0,          0,          0, 0, 0, 0, 0, 0x3634EAA8, 0x3634EB32,
};
const uint32_t s_modelKeys[AV_SOUND_MODEL_KEYS] = {0x300F0AA8, 0xC0933155, 0x9D240AA8,
                                                   0x4FA575C2, 0x7F99CF5D, 0x3282286F};
// Weapon flags in the order they are tried, and the files by hand.
const uint32_t s_moveFlags[4] = {0x20, 0x2, 0x200, 0x40};
// By hand, then by the position of the matching flag in s_moveFlags, so the columns must keep that
// array's order.
const uint32_t s_moveFiles[2][4] = {{230139, 230040, 230106, 230073},
                                    {230128, 230029, 230095, 230062}};

// The pool has exactly one entry for each class and bit, 7 * (9 + 1) = 70; a larger table would
// make AvSoundInitialize write past its end.
static_assert(AV_SOUND_TABLE_CLASSES * (AV_SOUND_TABLE_BITS + 1) == AV_SOUND_IMPACTS);

struct AvImpact : THashKeyVal<uint32_t> {
    THashLink<AvImpact> link;
    uint32_t file = 0;
};
using AvImpactTable = THash<AvImpact, THashKeyVal<uint32_t>>;

// The buckets form a ring: startIndex is the oldest one, windowStart the time at which it begins,
// and total the sum of all four. Code that changes a bucket has to change total with it.
struct AvSoundState {
    AvImpactTable impacts{LinkOffset<AvImpact>(&AvImpact::link), 128, 128};
    AvImpact impactPool[AV_SOUND_IMPACTS];
    TArray<const char16_t*> scratch; // never two lookups at once
    uint32_t buckets[AV_SOUND_BUCKETS] = {};
    double windowStart = 0;
    uint32_t startIndex = 0;
    uint32_t total = 0;
    double (*clock)() = nullptr;
};

AvSoundState& IAvSound() {
    static AvSoundState state;
    return state;
}

// Class in the high half, bit in the low half: class 2 with bit 0x40 gives 0x20040. The ten table
// bits end at 0x200 and so never reach the class part.
uint32_t IAvImpactKey(uint32_t soundClass, uint32_t bit) {
    return soundClass << 16 | bit;
}

void IAvSoundFilePath(uint32_t fileId, char16_t* path) {
    MakeArchiveFileIdPath(fileId, path);
}

// A caller that still has to set a volume or script values must pass noHandle false, since those
// calls need the handle.
uint32_t IAvSoundFlags(bool priority, bool noHandle) {
    return AV_SOUND_TYPE | (noHandle ? uint32_t(SND_FLAG_NO_HANDLE) : 0u) |
           (priority ? uint32_t(SND_FLAG_PRIORITY) : 0u);
}

HSound IAvSoundPlay(const char16_t* name, uint32_t flags, const Coord3f& point) {
    const float position[3] = {point.x, point.y, point.z};
    return AvSnd().play3d(name, flags, position, 0);
}

HSound IAvSoundPlayFile(uint32_t fileId, uint32_t flags, const Coord3f& point) {
    char16_t path[FILE_ID_MAX_PATH];
    IAvSoundFilePath(fileId, path);
    return IAvSoundPlay(path, flags, point);
}

// Lets a handled sound play on by itself.
void IAvSoundRelease(HSound sound) {
    if (!sound)
        return;
    // Detaching needs a valid handle, so it comes before the close.
    AvSnd().detach(sound);
    AvSnd().close(sound);
}

// Adds one hit to the bucket of the current time after dropping those that have left the window.
// With no clock set, time stands at 0 and hits pile up in one bucket.
void IAvSoundCountHit() {
    AvSoundState& s = IAvSound();
    const double now = s.clock ? s.clock() : 0.0;
    const double age = now - s.windowStart;
    uint32_t slot;
    if (age >= AV_SOUND_RESET_SECONDS) {
        for (uint32_t& b : s.buckets)
            b = 0;
        s.total = 0;
        s.windowStart = now;
        slot = s.startIndex;
    } else {
        uint32_t n = uint32_t(std::floor(age * AV_SOUND_BUCKETS_PER_SECOND));
        // Moves the window on until the hit fits in its last bucket. At age 7.0 s, n is 4: the
        // oldest bucket leaves the total, the window starts 1.5 s later and n becomes 3, the
        // newest slot. The freed bucket is zeroed because the ring uses it again at once.
        while (n > AV_SOUND_BUCKETS - 1) {
            s.total -= s.buckets[s.startIndex];
            s.buckets[s.startIndex] = 0;
            s.windowStart += AV_SOUND_BUCKET_SECONDS;
            s.startIndex = (s.startIndex + 1) % AV_SOUND_BUCKETS;
            --n;
        }
        slot = (s.startIndex + n) % AV_SOUND_BUCKETS;
    }
    ++s.buckets[slot];
    ++s.total;
}

// One of the set bits at random.
uint32_t IAvSoundChooseBit(uint32_t bits) {
    // Clears the r lowest set bits and returns the lowest one left. For 0x15 with r = 1 that
    // leaves 0x14 and gives 0x4. A single bit uses up no random number, and 0 gives 0.
    const uint32_t count = uint32_t(std::popcount(bits));
    if (count > 1) {
        const uint32_t r = RandomGet() % count;
        for (uint32_t i = 0; i < r; ++i)
            bits &= bits - 1;
    }
    return bits & (~bits + 1);
}

} // namespace

void AvSoundInitialize() {
    AvSoundState& s = IAvSound();
    // Empties the table first, so that a second call can key and link the same pool entries again.
    s.impacts.UnlinkAll();
    uint32_t n = 0;
    for (uint32_t c = 0; c < AV_SOUND_TABLE_CLASSES; ++c)
        for (uint32_t b = 0; b <= AV_SOUND_TABLE_BITS; ++b) {
            AvImpact& entry = s.impactPool[n++];
            entry.SetValue(IAvImpactKey(c + 1, 1u << b));
            // The tenth bit has no column of its own and reads column 6, the one of 0x40.
            entry.file = s_impactRows[c][b == AV_SOUND_TABLE_BITS ? 6 : b];
            s.impacts.Add(&entry);
        }
    for (uint32_t& b : s.buckets)
        b = 0;
    s.windowStart = 0;
    s.startIndex = 0;
    s.total = 0;
}

void AvSoundShutdown() {
    AvSoundState& s = IAvSound();
    // The entries live in the static pool, so unlinking is enough; only the scratch array has
    // memory to give back. The clock stays set.
    s.impacts.UnlinkAll();
    s.scratch.Clear();
}

void AvSoundSetClock(double (*clock)()) {
    IAvSound().clock = clock;
}

uint32_t AvSoundImpactFile(uint32_t soundClass, uint32_t materialBit) {
    const AvImpact* entry =
        IAvSound().impacts.Find(THashKeyVal<uint32_t>(IAvImpactKey(soundClass, materialBit)));
    return entry ? entry->file : 0;
}

// The total as of the last counted hit: old buckets are dropped only while a hit is being counted,
// not by reading.
uint32_t AvSoundHitCount() {
    return IAvSound().total;
}

const char16_t* AvSoundPickModelSound(HModel model, uint32_t key) {
    AvSoundState& s = IAvSound();
    ASSERT_MSG(!s.scratch.Count(), "!s_reusableFileArray.Count()");
    AvSnd().modelSoundFiles(model, key, &s.scratch);
    const char16_t* file = nullptr;
    if (s.scratch.Count() == 1)
        file = s.scratch[0];
    else if (s.scratch.Count() > 1)
        file = s.scratch[RandomGet() % s.scratch.Count()];
    // Empties the array for the next lookup, which asserts that it is. The chosen pointer stays
    // usable because the array held only pointers; the text itself is not copied, so its lifetime
    // is the model library's.
    s.scratch.Shrink(0);
    return file;
}

void AvSoundPlayAt(const char16_t* file, const Coord3f& point, bool priority) {
    IAvSoundPlay(file, IAvSoundFlags(priority, true), point);
}

void AvSoundPlayHit(HModel attacker, uint32_t soundClass, uint32_t materialBits,
                    const Coord3f& point, float volume, bool flagA, bool flagB, bool priority) {
    ASSERT_MSG(materialBits, "targets");
    // Counted before the crowd test, so the sixteenth hit in the window can already bring a crowd
    // sound. It is counted even if no impact sound is found below.
    IAvSoundCountHit();
    const uint32_t crowd = soundClass < AV_SOUND_CLASSES ? s_crowdSound[soundClass] : 0;
    if (IAvSound().total >= AV_SOUND_CROWD_HITS && crowd && RandomGet() % AV_SOUND_CROWD_ODDS == 0)
        IAvSoundPlayFile(crowd, AV_SOUND_FLAGS, point);
    const uint32_t bit = IAvSoundChooseBit(materialBits);
    const char16_t* name = nullptr;
    // Declared out here because name may point into it until the sound is played.
    char16_t path[FILE_ID_MAX_PATH];
    uint32_t file = 0;
    if (soundClass == 0) {
        const uint32_t number = uint32_t(std::countr_zero(bit));
        if (attacker && number < AV_SOUND_MATERIAL_BITS) {
            // Tries the bit's two keys in order, then the common one, and stops at the first with
            // a file. Without an attacker, or when no key has a file, class 0 borrows the table
            // row of class 3.
            for (uint32_t key :
                 {s_class0Keys[number][0], s_class0Keys[number][1], AV_SOUND_CLASS0_FALLBACK_KEY})
                if ((name = AvSoundPickModelSound(attacker, key)))
                    break;
        }
        if (!name)
            file = AvSoundImpactFile(3, bit);
    } else {
        file = AvSoundImpactFile(soundClass, bit);
        // Classes 8 to 14 have no table rows and always end up here; a class of 15 or more finds
        // no file and stays silent.
        if (!file && soundClass < AV_SOUND_CLASSES)
            file = s_impactFallback[soundClass];
    }
    if (!name && file) {
        IAvSoundFilePath(file, path);
        name = path;
    }
    if (!name)
        return;
    HSound sound = IAvSoundPlay(name, IAvSoundFlags(priority, false), point);
    if (!sound)
        return;
    AvSnd().setVolume(sound, volume);
    if (flagA)
        AvSnd().setScriptValue(sound, AV_SOUND_VALUE_HIT_A, 1);
    if (flagB)
        AvSnd().setScriptValue(sound, AV_SOUND_VALUE_HIT_B, 1);
    IAvSoundRelease(sound);
}

void AvSoundPlayMove(uint32_t hand, uint32_t weaponFlags, const Coord3f& point, bool priority) {
    const int32_t quality = AvSnd().getQuality();
    // Quality 1 lets only priority sounds through, 2 and above lets all through, and anything
    // lower none.
    if (quality < 1 || (quality < 2 && !priority) || hand > 1)
        return;
    // The first match wins, whatever other flags are set: hand 1 with 0x42 skips 0x20, matches 0x2
    // and plays 230029.
    for (uint32_t i = 0; i < 4; ++i)
        if (weaponFlags & s_moveFlags[i]) {
            IAvSoundPlayFile(s_moveFiles[hand][i], IAvSoundFlags(priority, true), point);
            return;
        }
}

void AvSoundPlayIncoming(float flightSeconds, const Coord3f& source, const Coord3f& target,
                         bool priority) {
    // Nine tenths of the way from source to target, so the sound is heard close to where the
    // projectile will land.
    const Coord3f at = {source.x + (target.x - source.x) * 0.9f,
                        source.y + (target.y - source.y) * 0.9f,
                        source.z + (target.z - source.z) * 0.9f};
    HSound sound = IAvSoundPlayFile(AV_SOUND_INCOMING_FILE, IAvSoundFlags(priority, false), at);
    if (!sound)
        return;
    // Flight time less 0.22 s, in milliseconds and at least 100: a flight of 1 s gives about 780,
    // one of 0.3 s about 80, which is raised to 100. The floor also keeps a negative value out of
    // the unsigned cast.
    const float ms = (flightSeconds - 0.22f) * 1000.0f;
    AvSnd().setScriptValue(sound, AV_SOUND_VALUE_INCOMING, ms > 100.0f ? uint32_t(ms) : 100u);
    IAvSoundRelease(sound);
}

void AvSoundPlayEffect(uint32_t effect, const Coord3f& point, bool priority) {
    ASSERT_MSG(effect < SOUND_EFFECTS, "effect < SOUND_EFFECTS");
    IAvSoundPlayFile(AV_SOUND_EFFECT_FILE, IAvSoundFlags(priority, true), point);
}

void AvSoundPlayFootstep(HModel model, uint32_t foot, uint32_t gait, uint32_t groundType,
                         const Coord3f& point, bool priority) {
    ASSERT_MSG(groundType, "tileType");
    if (!gait)
        gait = 2;
    // Twenty keys a ground type, two a gait, one a foot. Ground 1, gait 0 (taken as 2) and foot 1
    // give 0 + 2 + 1 = 3, the fourth key.
    const uint32_t index = (groundType - 1) * 20 + (gait - 1) * 2 + foot;
    if (index >= AV_SOUND_FOOTSTEP_KEYS || !s_footstepKeys[index])
        return;
    if (const char16_t* name = AvSoundPickModelSound(model, s_footstepKeys[index]))
        IAvSoundPlay(name, IAvSoundFlags(priority, true), point);
}

// The results are 3 and 8 to 14, all below AV_SOUND_CLASSES. Taken as impact classes, 3 has a
// table row and the others a fallback file.
uint32_t AvSoundKindFromType(uint32_t type) {
    switch (type) {
    case 3:
        return 9;
    case 4:
        return 12;
    case 5:
        return 13;
    case 6:
        return 8;
    case 7:
    case 13:
        return 10;
    case 8:
        return 14;
    case 11:
        return 11;
    default:
        return 3;
    }
}

// Played with a handle that is not released here, so the caller has to close it. Null also covers
// a missing model, an index out of range and a key without files.
HSound AvSoundPlayModelKey(HModel model, uint32_t keyIndex, const Coord3f& point, bool priority) {
    if (!model || keyIndex >= AV_SOUND_MODEL_KEYS)
        return nullptr;
    const char16_t* name = AvSoundPickModelSound(model, s_modelKeys[keyIndex]);
    return name ? IAvSoundPlay(name, IAvSoundFlags(priority, false), point) : nullptr;
}

void AvSoundPlayCombo(uint32_t a, uint32_t b, uint32_t c, const Coord3f& point, bool priority) {
    HSound sound = IAvSoundPlayFile(AV_SOUND_COMBO_FILE, IAvSoundFlags(priority, false), point);
    if (!sound)
        return;
    AvSnd().setScriptValue(sound, AV_SOUND_VALUE_COMBO_A, a);
    AvSnd().setScriptValue(sound, AV_SOUND_VALUE_COMBO_C, c);
    // Sends the number of b's highest set bit: 0x10 has 27 leading zeros, giving 4. The test for 0
    // avoids 31 - 32; so 0 and 1 both send 0.
    AvSnd().setScriptValue(sound, AV_SOUND_VALUE_COMBO_B,
                           b ? uint32_t(31 - std::countl_zero(b)) : 0);
    IAvSoundRelease(sound);
}
