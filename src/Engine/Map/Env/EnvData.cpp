// The Environment chunk: eight component tables, the global record, the regions with
// their areas, the tags and the polygons. Every index from the file is checked.
#include "Engine/Map/Env/Env.h"

#include "Base/Rtl/Str.h"
#include "Engine/Services/BitArray2d.h"

#include <cstring>

namespace {

constexpr uint16_t ENV_NO_NAME = 0xFFFF;
// The order is fixed by the file: a value serves as the table's tag byte, as its slot in
// EnvReader::tables, as the place of its index among a record's eight, and as the position in
// ENV_COMPONENT_FLAGS.
enum : uint32_t {
    TABLE_CLOUDS,
    TABLE_POST,
    TABLE_HAZE,
    TABLE_LIGHTS,
    TABLE_EXTRA,
    TABLE_SKY,
    TABLE_WATER,
    TABLE_WIND,
    TABLES,
};
constexpr uint32_t ENV_COMPONENT_FLAGS[TABLES] = {ENV_CLOUDS, ENV_POST,  ENV_HAZE,  ENV_LIGHTS,
                                                  ENV_EXTRA,  ENV_SKY,   ENV_WATER, ENV_WIND};

// Points straight into the chunk rather than at a copy, so it is good only while the caller's data
// is.
struct EnvTable {
    const uint8_t* records = nullptr;
    uint32_t count = 0;
    uint32_t size = 0;
};

// A cursor over the chunk. Multi-byte values are built byte by byte because the records are packed
// and may start at odd addresses.
struct EnvReader {
    const uint8_t* p;
    const uint8_t* end;
    TArray<const char16_t*> names;
    EnvTable tables[TABLES];
    Environment* env;

    bool Has(uint64_t bytes) const { return uint64_t(end - p) >= bytes; }
    bool Tag(uint32_t tag) {
        if (!Has(1) || *p != tag)
            return false;
        ++p;
        return true;
    }
    bool U16(uint32_t* v) {
        if (!Has(2))
            return false;
        *v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        p += 2;
        return true;
    }
};

uint32_t IEnvU16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t IEnvU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float IEnvF32(const uint8_t* p) {
    uint32_t bits = IEnvU32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// A name index of the record; false when it is past the name list.
bool IEnvName(const EnvReader& r, const uint8_t* p, const char16_t** name) {
    uint32_t index = IEnvU16(p);
    if (index == ENV_NO_NAME) {
        *name = nullptr;
        return true;
    }
    if (index >= r.names.Count())
        return false;
    *name = r.names[index];
    return true;
}

// Decodes one table record into its part of the settings. IEnvTable has already checked that count
// records of t.size bytes are present, so the index test keeps p inside the chunk. Names still
// point into the chunk's list; the caller has to pool them.
bool IEnvFill(const EnvReader& r, uint32_t table, uint32_t index, EnvSettings* s) {
    const EnvTable& t = r.tables[table];
    if (index >= t.count)
        return false;
    const uint8_t* p = t.records + size_t(index) * t.size;
    switch (table) {
    case TABLE_CLOUDS:
        s->clouds.opacity = p[0] / 256.0f;
        s->clouds.thickness = p[1] / 256.0f;
        s->clouds.altitude = float(IEnvU32(p + 2));
        // Byte 0 gives 1, 128 gives 8.5 and 255 about 15.94.
        s->clouds.tiling = 1.0f + p[6] * 15.0f / 256.0f;
        s->clouds.speed = p[7] / 256.0f;
        return IEnvName(r, p + 8, &s->clouds.texture);
    case TABLE_POST:
        s->post.bloom = p[0] / 256.0f;
        s->post.saturation = p[1] / 256.0f;
        s->post.tintAmount = p[2] / 256.0f;
        std::memcpy(s->post.tint, p + 3, 3);
        return true;
    case TABLE_HAZE:
        std::memcpy(s->haze.color, p, 3);
        s->haze.start = float(IEnvU32(p + 3));
        s->haze.end = float(IEnvU32(p + 7));
        s->haze.heightA = float(int32_t(IEnvU32(p + 11)));
        s->haze.heightB = float(int32_t(IEnvU32(p + 15)));
        return true;
    case TABLE_LIGHTS:
        std::memcpy(s->lights.color1, p, 3);
        s->lights.intensity1 = p[3] / 256.0f;
        std::memcpy(s->lights.color2, p + 4, 3);
        s->lights.intensity2 = p[7] / 256.0f;
        return true;
    case TABLE_EXTRA:
        return IEnvName(r, p, &s->extraName);
    case TABLE_SKY:
        s->sky.value[0] = p[0] / 256.0f;
        s->sky.value[2] = p[9] / 256.0f;
        // Maps 0..65535 to a signed rate: 0 gives -1, 32768 gives 0, 65535 just under 1.
        s->sky.scroll1 = IEnvU16(p + 10) / 32768.0f - 1.0f;
        s->sky.scroll2 = IEnvU16(p + 12) / 32768.0f - 1.0f;
        s->sky.sunSize = p[14] / 256.0f;
        // The 15-byte record ends at p[14], so p[15] would already lie outside it.
        s->sky.value[1] = t.size == 16 ? p[15] / 256.0f : 0.0f;
        return IEnvName(r, p + 1, &s->sky.texture[0]) && IEnvName(r, p + 3, &s->sky.texture[1]) &&
               IEnvName(r, p + 5, &s->sky.texture[2]) && IEnvName(r, p + 7, &s->sky.sunTexture);
    case TABLE_WATER:
        if (p[0] > 3)
            return false;
        s->water.type = p[0];
        s->water.flags = p[1] & 7;
        s->water.level = IEnvF32(p + 5);
        for (uint32_t i = 0; i < 9; ++i)
            s->water.values[i] = IEnvF32(p + 9 + 4 * i);
        std::memcpy(s->water.color1, p + 45, 4);
        std::memcpy(s->water.color2, p + 49, 4);
        return IEnvName(r, p + 53, &s->water.texture[0]) &&
               IEnvName(r, p + 55, &s->water.texture[1]);
    default: {
        s->wind.azimuth = p[0] * ENV_PI / 128.0f;
        float e = p[1] * ENV_PI / 128.0f;
        // A byte is a full turn in 256 steps. Angles past a quarter turn wrap by a full turn: byte
        // 192 is 3 pi / 2 and becomes -pi / 2.
        s->wind.elevation = e > ENV_PI / 2 ? e - 2 * ENV_PI : e;
        s->wind.gust = p[2] / 256.0f;
        s->wind.speed = p[3] * 3.90625f;
        return true;
    }
    }
}

// Eight component indices at p: fills the settings and returns the overriding flags.
bool IEnvComponents(const EnvReader& r, const uint8_t* p, EnvSettings* s, uint32_t* flags) {
    *flags = 0;
    for (uint32_t table = 0; table < TABLES; ++table) {
        uint32_t index = IEnvU16(p + 2 * table);
        if (!IEnvFill(r, table, index, s))
            return false;
        // Index 0 is read like the others but sets no flag, so record 0 supplies values without
        // marking an override. It also means that a table with no records fails the import.
        if (index)
            *flags |= ENV_COMPONENT_FLAGS[table];
    }
    return true;
}

bool IEnvTable(EnvReader* r, uint32_t tag, uint32_t size) {
    uint32_t count;
    if (!r->Tag(tag) || !r->U16(&count) || !r->Has(uint64_t(count) * size))
        return false;
    r->tables[tag] = {r->p, count, size};
    r->p += size_t(count) * size;
    return true;
}

bool IEnvGlobal(EnvReader* r) {
    if (!r->Tag(8) || !r->Has(17))
        return false;
    EnvRecord& g = r->env->global;
    EnvSettingsRelease(&g.s);
    g.s.lights.angle = r->p[16] * ENV_PI / 128.0f;
    uint32_t flags;
    if (!IEnvComponents(*r, r->p, &g.s, &flags)) {
        // The names read so far point into the chunk's list, not the pool: nothing to give back.
        EnvSettingsClearNames(&g.s);
        return false;
    }
    // Swaps the list pointers for pooled texts, so the settings no longer depend on the names
    // passed in.
    EnvSettingsAcquire(&g.s);
    // The global counts as setting every component, whatever its indices were, so the flags read
    // above are dropped.
    g.flags = ENV_ALL;
    r->p += 17;
    return true;
}

bool IEnvRegions(EnvReader* r) {
    uint32_t count;
    if (!r->Tag(9) || !r->U16(&count) || !r->Has(uint64_t(count) * 32))
        return false;
    Environment* env = r->env;
    for (uint32_t i = 0; i < count; ++i, r->p += 32) {
        auto* region = new EnvRecord;
        // IEnvFill writes every field but lights.angle, so that is the one the region keeps from
        // this copy.
        region->s = env->global.s;
        // Until its own names are in, the region holds none.
        EnvSettingsClearNames(&region->s);
        region->index = int32_t(env->regions.Count());
        // Added before it is filled, so that a failure below leaves the region in the list for
        // EnvFree.
        env->regions.Add(region);
        const uint8_t* p = r->p;
        region->x = float(int32_t(IEnvU32(p + 16)));
        region->y = float(int32_t(IEnvU32(p + 20)));
        float inner = float(IEnvU32(p + 24));
        float outer = float(IEnvU32(p + 28));
        // Stored squared: a file radius of 300 becomes 90000.
        region->inner = inner * inner;
        region->outer = outer * outer;
        if (!IEnvComponents(*r, p, &region->s, &region->flags)) {
            EnvSettingsClearNames(&region->s);
            return false;
        }
        EnvSettingsAcquire(&region->s);
    }
    return true;
}

bool IEnvTags(EnvReader* r) {
    uint32_t count;
    if (!r->Tag(11) || !r->U16(&count) || !r->Has(uint64_t(count) * 5))
        return false;
    Environment* env = r->env;
    for (uint32_t i = 0; i < count; ++i, r->p += 5) {
        uint32_t index = IEnvU16(r->p + 2);
        EnvRecord* record = &env->global;
        // 0xFFFF means the global; other indices must name a region already read, which is why the
        // tags follow the regions.
        if (index != 0xFFFF) {
            if (index >= env->regions.Count())
                return false;
            record = env->regions[index];
        }
        auto* tag = new EnvTag;
        tag->SetValue(IEnvU16(r->p));
        tag->index = index == 0xFFFF ? -1 : int32_t(index);
        tag->dormant = r->p[4] & 1;
        env->tags.Add(tag);
        // If two entries name the same record, both go into the hash and the record keeps the
        // later one.
        record->tag = tag;
    }
    return true;
}

bool IEnvPolygons(EnvReader* r) {
    // The section is optional: without its tag the cursor stays put and the caller goes on to look
    // for the end tag.
    if (!r->Has(1) || *r->p != 12)
        return true;
    ++r->p;
    uint32_t count;
    if (!r->U16(&count))
        return false;
    Environment* env = r->env;
    for (uint32_t i = 0; i < count; ++i) {
        if (!r->Has(3))
            return false;
        uint32_t n = r->p[0];
        uint32_t index = IEnvU16(r->p + 1);
        r->p += 3;
        if (index >= env->regions.Count() || !r->Has(uint64_t(n) * 8))
            return false;
        EnvRecord* region = env->regions[index];
        for (uint32_t k = 0; k < n; ++k, r->p += 8)
            region->polygon.Add({IEnvF32(r->p), IEnvF32(r->p + 4)});
        // The points replace the circle read in IEnvRegions: its centre and outer are overwritten,
        // inner stays.
        Coord2f centre;
        MathPointsCentroidRadius(region->polygon.Ptr(), region->polygon.Count(), &centre,
                                 &region->outer);
        region->x = centre.x;
        region->y = centre.y;
    }
    return true;
}

} // namespace

Environment* EnvDataImport(uint32_t bytes, const void* data, const char16_t* names) {
    EnvReader r;
    r.p = static_cast<const uint8_t*>(data);
    r.end = r.p + (data ? bytes : 0);
    // The list is a run of terminated texts closed by an empty one; a name's index is its place in
    // the run.
    for (const char16_t* name = names; name && *name; name += StrLen(name) + 1)
        r.names.Add(name);
    if (!r.Has(8) || IEnvU32(r.p) != ENV_SIGNATURE || (IEnvU32(r.p + 4) & 0xFFFF) != ENV_VERSION)
        return nullptr;
    // A nonzero upper half of the version word selects the longer sky record.
    uint32_t skySize = (IEnvU32(r.p + 4) >> 16) ? 16 : 15;
    r.p += 8;
    r.env = new Environment;
    // With null names in place, the release in IEnvGlobal has nothing to give back.
    std::memset(&r.env->global.s, 0, sizeof(EnvSettings));
    // Bytes per record in table order; the sky's entry is not used, since skySize is passed
    // instead.
    static const uint32_t sizes[] = {10, 6, 19, 8, 2, 0, 57, 4};
    bool ok = true;
    for (uint32_t tag = 0; ok && tag < TABLES; ++tag)
        ok = IEnvTable(&r, tag, tag == TABLE_SKY ? skySize : sizes[tag]);
    // The order is needed: regions copy the global, and tags and polygons are checked against the
    // regions. The first failure stops the rest.
    ok = ok && IEnvGlobal(&r) && IEnvRegions(&r) && IEnvTags(&r) && IEnvPolygons(&r) &&
         r.Tag(ENV_TAG_END);
    if (!ok) {
        EnvFree(r.env);
        return nullptr;
    }
    return r.env;
}
