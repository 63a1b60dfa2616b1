/*
 * Builds a Props object from the bloated form of the map's prop chunk. PropsImport runs the
 * readers in the fixed order of the sub-chunks, all sharing the cursor in IReader, and stops at
 * the first that fails. IReadProps has to come before the keys and blit names, because those refer
 * to props by their place in propArray. On success the caller gets the object; otherwise the
 * half-built one is destroyed and null is returned.
 */
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Props/PrInt.h"

#include <cstring>
#include <new>

namespace {

constexpr float PROPS_DEFAULT_RADIUS = 200.0f;

Coord3f IRead3f(const uint8_t* p) {
    return {PropsReadF(p), PropsReadF(p + 4), PropsReadF(p + 8)};
}

struct IReader {
    const uint8_t* cursor;
    const uint8_t* end;
    Props* props;
    const MsPathPack* names;
    // When false, the arrays of sub-chunks 1 to 3 are still checked but not stored.
    bool keep;
};

bool IReadHeader(IReader* r) {
    if (r->end - r->cursor < 5)
        return false;
    uint32_t version = r->cursor[4];
    if (PropsRead32(r->cursor) != PROPS_SIGNATURE ||
        (version != PROPS_VERSION && version != PROPS_VERSION_ALT))
        return false;
    r->cursor += 5;
    return true;
}

// The payload of a sub-chunk with `tag`, as [*from, *to).
bool ISub(IReader* r, uint32_t tag, const uint8_t** from, const uint8_t** to) {
    uint32_t bytes = 0;
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, &r->cursor, r->end, tag, &bytes))
        return false;
    *from = r->cursor;
    *to = r->cursor + bytes;
    // The cursor jumps to the payload's end at once, so a reader that leaves bytes over doesn't
    // disturb the next sub-chunk.
    r->cursor = *to;
    return true;
}

bool IReadProps(IReader* r) {
    const uint8_t *p, *end;
    if (!ISub(r, 0, &p, &end) || end - p < 2)
        return false;
    uint32_t count = PropsRead16(p);
    p += 2;
    Props* props = r->props;
    props->propArray.SetAlloc(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        if (end - p < ptrdiff_t(PROPS_BLOATED_RECORD_BYTES))
            return false;
        uint32_t n = p[47];
        if (uint64_t(end - p) < PROPS_BLOATED_RECORD_BYTES + uint64_t(n) * 8)
            return false;
        uint32_t name = PropsRead16(p);
        if (name >= r->names->Count())
            return false;
        auto* prop = new (props->propPool.Alloc(sizeof(IProps::Prop))) IProps::Prop;
        // The index equals the record's position, which is also what planeProps and the key table
        // use to name a prop.
        prop->index = i;
        prop->pos = IRead3f(p + 2);
        prop->up = IRead3f(p + 14);
        prop->forward = IRead3f(p + 26);
        prop->scale = PropsReadF(p + 38);
        prop->flags = p[46];
        prop->modelData = IPropsGetModelData(props, r->names->Get(name));
        // Added before the remaining checks, so on a later failure the prop is already part of the
        // object that gets destroyed.
        props->propArray.Add(prop);
        float radius = PropsReadF(p + 42);
        // A stored 0 means unknown. A model radius of 30 at scale 1.5 then gives 45, and if that
        // is 0 too, 200 is used. The test below is negated so that NaN fails as well.
        if (radius == 0)
            radius = prop->modelData->radius * prop->scale;
        if (radius == 0)
            radius = PROPS_DEFAULT_RADIUS;
        // Damaged radii would make the partition cover everything or nothing.
        if (!(radius > 0 && radius < 1e7f))
            return false;
        IPropsPlace(props, prop, radius);
        p += PROPS_BLOATED_RECORD_BYTES;
        if (n) {
            // The count comes from one byte, so 255 points are enough for any record. The copy
            // also avoids reading floats at odd addresses.
            Coord2f outline[255];
            std::memcpy(outline, p, n * 8);
            prop->outlineIndex = props->vertexPool.Add(outline, n);
            prop->outlineCount = n;
            p += n * 8;
        }
    }
    return true;
}

template <class T> bool IReadArray(IReader* r, uint32_t tag, TArray<T>* out) {
    const uint8_t *p, *end;
    if (!ISub(r, tag, &p, &end) || end - p < 4)
        return false;
    uint32_t count = PropsRead32(p);
    p += 4;
    // Checked before SetCount, so a damaged count can't ask for a huge array; the 64-bit product
    // keeps it from wrapping.
    if (uint64_t(end - p) < uint64_t(count) * sizeof(T))
        return false;
    if (r->keep && count) {
        out->SetCount(count);
        std::memcpy(out->Ptr(), p, size_t(count) * sizeof(T));
    }
    return true;
}

bool IReadKeys(IReader* r) {
    const uint8_t *p, *end;
    if (!ISub(r, 4, &p, &end) || end - p < 2)
        return false;
    uint32_t count = PropsRead16(p);
    p += 2;
    if (uint64_t(end - p) < uint64_t(count) * 4)
        return false;
    Props* props = r->props;
    // An entry is the key's value, then the prop's index. If a prop is listed twice, its key field
    // holds the later one, while both keys stay in keyArray and keyHash.
    for (uint32_t i = 0; i < count; ++i, p += 4) {
        uint32_t index = PropsRead16(p + 2);
        // Keys of slots that hold no prop are damaged data.
        if (index >= props->propArray.Count() || !props->propArray[index])
            return false;
        auto* key = new (props->keyPool.Alloc(sizeof(PropsKey))) PropsKey;
        key->SetValue(PropsRead16(p));
        key->propIndex = index;
        props->keyArray.Add(key);
        props->keyHash.Add(key);
        IProps::Prop* prop = props->propArray[index];
        prop->key = key;
        if (!(prop->flags & PROP_FLAG_NO_KEY_FLAG))
            prop->flags |= PROP_FLAG_KEYED;
    }
    return true;
}

bool IReadBlitNames(IReader* r) {
    const uint8_t* before = r->cursor;
    uint32_t tag = 0, bytes = 0;
    bool fits = MsChunkReadAnyTag(MAP_STAGE_BLOAT, &r->cursor, r->end, &tag, &bytes);
    // The look ahead must not consume anything: if the tag isn't 6, IReadEnd starts from the same
    // place.
    r->cursor = before;
    if (!fits || tag != 6)
        return true;
    const uint8_t *p, *end;
    if (!ISub(r, 6, &p, &end) || end - p < 3 || p[0] != 0)
        return false;
    uint32_t count = PropsRead16(p + 1);
    p += 3;
    if (uint64_t(end - p) < uint64_t(count) * 4)
        return false;
    Props* props = r->props;
    for (uint32_t i = 0; i < count; ++i, p += 4) {
        // Here the prop's index comes first and the name second, the other way round from the key
        // table.
        uint32_t index = PropsRead16(p);
        uint32_t name = PropsRead16(p + 2);
        if (index >= props->propArray.Count() || !props->propArray[index])
            return false;
        IProps::Prop* prop = props->propArray[index];
        // A prop may be listed more than once, so the earlier copy is released first. A name index
        // beyond the pack leaves the prop without a blit name.
        MemFree(prop->blitName);
        prop->blitName = name < r->names->Count() ? StrDup(r->names->Get(name)) : nullptr;
    }
    return true;
}

// Only the presence of the end mark counts; its payload and whatever follows it are ignored.
bool IReadEnd(IReader* r) {
    const uint8_t *p, *end;
    return ISub(r, 255, &p, &end);
}

} // namespace

Props* PropsImport(const Rect2f& mapRect, uint32_t dataBytes, const void* data,
                   const char16_t* names, bool keepPathData) {
    ASSERT_MSG(dataBytes, "dataBytes");
    ASSERT_MSG(data, "data");
    MsPathPack pack;
    // The pack stores offsets into names and not the texts, so names must stay valid until the
    // readers are done.
    pack.Pack(names);
    Props* props = IPropsNew(mapRect);
    const auto* bytes = static_cast<const uint8_t*>(data);
    IReader r = {bytes, bytes + dataBytes, props, &pack, keepPathData};
    bool ok = IReadHeader(&r) && IReadProps(&r) &&
              IReadArray(&r, 1, &props->collisionPoints) &&
              IReadArray(&r, 2, &props->planeProps) && IReadArray(&r, 3, &props->portalPoints) &&
              IReadKeys(&r) && IReadBlitNames(&r) && IReadEnd(&r);
    if (ok)
        return props;
    PropsDestroy(props);
    return nullptr;
}
