// fuzz-libs: Map Base
// Sound payloads against two names: accepted exactly when the header, the defaults'
// name indices, every 24-byte source (name indices checked only for kept circles) and
// the end tag fit; two updates then run against mute sound calls.
#include "Engine/Map/Sound/MapSound.h"

#include "FuzzCheck.h"

#include <cstring>
#include <memory>

namespace {

const MapSoundProcs kMute = {
    [](const char16_t*, uint32_t) -> HHandle { return nullptr; },
    [](HHandle, uint32_t) {},
    [](HHandle, float) {},
    [](uint32_t) {},
    [](const float*, const float*) {},
    [] {},
};

uint32_t FuzzU16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t FuzzU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MapSoundSetProcs(&kMute);
    std::unique_ptr<uint8_t[]> in(new uint8_t[size ? size : 1]);
    std::memcpy(in.get(), data, size);
    const uint8_t* p = in.get();
    // The import gets two names, so indices 0 and 1 are valid; 0xFFFF passes without naming
    // either.
    auto nameOk = [](uint32_t index) { return index == 0xFFFF || index < 2; };
    bool expected = size >= 14 && std::memcmp(p, "dnsm\x02\0\0\0\0", 9) == 0 &&
                    nameOk(FuzzU16(p + 9)) && nameOk(FuzzU16(p + 11)) && p[13] == 1;
    size_t at = 14;
    uint32_t kept = 0;
    // The header test has already required 14 bytes, so this subtraction cannot wrap.
    if (expected && size - at < 2)
        expected = false;
    const uint32_t count = expected ? FuzzU16(p + at) : 0;
    at += 2;
    for (uint32_t i = 0; expected && i < count; ++i) {
        // Offset never exceeds size here, since each step past an entry follows this check. One
        // source puts the end tag at 14 + 2 + 24 = 40, so 41 bytes are the least that pass.
        if (size - at < 24) {
            expected = false;
            break;
        }
        const uint8_t* e = p + at;
        at += 24;
        const uint32_t inner = FuzzU32(e + 12), outer = FuzzU32(e + 16), zone = FuzzU32(e + 20);
        // A dropped source still uses up its 24 bytes, and its names go unchecked. Inner 100, zone
        // 200, outer 300 is kept; zone 400 is not.
        if (!inner || zone < inner || zone > outer)
            continue;
        // A bad index ends the loop through its condition.
        expected = nameOk(FuzzU16(e)) && nameOk(FuzzU16(e + 2));
        ++kept;
    }
    // Bytes after the tag do not affect acceptance.
    expected = expected && at < size && p[at] == 255;
    MapSound* record = MapSoundImport(uint32_t(size), p, u"a\0b\0");
    FuzzCheck(!!record == expected);
    if (record) {
        FuzzCheck(record->sources.Count() == kept);
        MapSoundUpdate(record, {0, 0, 0});
        // The second update stands at the first kept source's own x and y, which exists only when
        // something was kept.
        if (kept) {
            const MapSoundSource& s = record->sources[0];
            MapSoundUpdate(record, {s.x, s.y, 0});
        }
        FuzzCheck(record->areaLayer.entries.Count() <= MAP_SOUND_LAYER_MAX);
        FuzzCheck(record->nearestLayer.entries.Count() <= MAP_SOUND_LAYER_MAX);
        MapSoundDestroy(record);
    }
    // This holds after a refused import too, so a failure must leave no names behind.
    FuzzCheck(MapSoundNameCount() == 0);
    MapSoundSetProcs(nullptr);
    return 0;
}
