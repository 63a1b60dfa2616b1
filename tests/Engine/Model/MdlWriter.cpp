/*
 * Builds model test data as byte arrays in two layouts: a runtime form, and a compressed form with
 * packed key times, angles and texture coordinates. Output is appended front to back through
 * CMdlOut, so section order, field widths and counts carry the whole format. MdlWriteGeometry and
 * MdlWriteSkeleton write the runtime form; the compressed writers call them first, read the
 * finished header back and emit the sections again, the geometry one cutting unchanged sections
 * straight out of the runtime bytes. A size change in MdlWriteGeometry must therefore be mirrored
 * in MdlWriteCompressedGeometry. MdlWriteCompressed gathers chunks by id, and MdlWriteFile wraps
 * such a map in a RIFF container.
 */
#include "MdlWriter.h"

#include "Base/Services/Riff.h"
#include "Engine/Gr/GrFvf.h"

#include <cmath>
#include <cstring>

namespace {

// Append-only byte buffer behind the writers. It adds no alignment or padding between values, so a
// field's offset is simply the sum of the sizes put before it.
class CMdlOut {
public:
    // Copies the object's raw bytes, so T must be trivially copyable and lands in native byte
    // order, struct padding included. The static type decides the width: the casts at the call
    // sites are part of the format, and dropping one such as uint16_t(0) would write four bytes
    // instead of two and shift everything after it.
    template <class T> void Put(const T& value) {
        size_t at = m_bytes.size();
        m_bytes.resize(at + sizeof(T));
        std::memcpy(m_bytes.data() + at, &value, sizeof(T));
    }
    // Used where only the size of a block matters to the output, such as key values a test did not
    // supply.
    void Zeros(size_t count) { m_bytes.resize(m_bytes.size() + count, 0); }
    void Append(const MdlBytes& bytes) {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    }
    // Gives a reference to the live buffer; the writers return it by value, so the caller gets its
    // own copy.
    MdlBytes& Bytes() { return m_bytes; }

private:
    MdlBytes m_bytes;
};

// Writes the elements back to back with no count in front. Where a count is needed it comes from
// the header or from a separate Put.
template <class T> void MdlPutAll(CMdlOut* out, const std::vector<T>& values) {
    for (const T& value : values)
        out->Put(value);
}

// All times come first, then one zeroed block for all values. With 3 times and 12 value bytes that
// is 12 bytes of times followed by 36 zeros.
void MdlPutTimes(CMdlOut* out, const std::vector<int32_t>& times, uint32_t valueBytes) {
    MdlPutAll(out, times);
    out->Zeros(times.size() * valueBytes);
}

// Each entry is its key, a 32-bit key count, the times, then zeroed values. valueBytes is the size
// of one value and differs per list, from 1 to 16 in the calls below.
void MdlPutKeyed(CMdlOut* out, const std::vector<MdlTestKeyed>& list, uint32_t valueBytes) {
    for (const MdlTestKeyed& keyed : list) {
        out->Put(keyed.key);
        out->Put(uint32_t(keyed.times.size()));
        MdlPutTimes(out, keyed.times, valueBytes);
    }
}

// Texture coordinates of decoded geosets: set s, vertex v.
float MdlTestU(uint32_t s, uint32_t v) {
    // The integer part is the set and the fraction is v * 7 steps, so set 1, vertex 2 gives 1 +
    // 14/65535. MdlWriteCompressedGeometry stores the same two numbers when a geoset has no
    // coordinates of its own; change both together or the two forms stop matching.
    return float(int16_t(s)) + float(uint16_t(v * 7)) * 1.5259021893143654e-05f;
}
// Negating the set exercises negative integer parts: set 1, vertex 0 gives -1 + 1000/65535, about
// -0.98474, because the fraction is added upward from the integer part.
float MdlTestV(uint32_t s, uint32_t v) {
    return float(int16_t(-int32_t(s))) + float(uint16_t(1000 + v)) * 1.5259021893143654e-05f;
}

// One fraction step, about 1/65535, so that 65535 steps make up a whole unit.
constexpr float MDL_TEST_FRACTION = 1.5259021893143654e-05f;

// A texture coordinate's stored integer part and 16-bit fraction.
void MdlTexCoordCode(float value, int16_t* integer, uint16_t* fraction) {
    // Rounding toward minus infinity keeps the fraction non-negative, which an unsigned field
    // requires. -0.25 becomes -1 plus 0.75, not 0 minus 0.25. The result has to fit int16_t, as
    // the cast below does not check it.
    double whole = std::floor(double(value));
    // Adding 0.5 before floor rounds to the nearest step: for 1.25 the fraction 0.25 is 16383.75
    // steps, stored as 16384.
    double steps = std::floor((double(value) - whole) / double(MDL_TEST_FRACTION) + 0.5);
    // A step count beyond 16 bits would wrap in the cast, so it carries into the integer part
    // instead.
    if (steps > 65535) {
        steps = 0;
        whole += 1;
    }
    *integer = int16_t(whole);
    *fraction = uint16_t(steps);
}

// Coordinates are accepted only if there is a u, v pair for each vertex in each set. A shorter
// list is ignored as a whole, and both writers then use the generated values, which keeps the two
// forms in agreement.
bool MdlHasTexCoords(const MdlTestGeoset& geo, uint32_t sets) {
    return !geo.texCoords.empty() && geo.texCoords.size() >= 2 * size_t(sets) * geo.vertexCount;
}

// Moves the stored vertex format bits to their runtime places: bits 4 to 11 go up by four, bits 12
// and 13 come down to 4 and 5, and the low four stay. Stored 0x1011 gives 0x100 | 0x10 | 0x1 =
// 0x111. Bits above 13 are dropped.
uint32_t MdlRuntimeFvf(uint32_t stored) {
    return ((stored & 0xFF0) << 4) | ((stored >> 8) & 0x30) | (stored & 0xF);
}

} // namespace

// Writes the header, then each section in a fixed order. Counts and the emitter block size are
// always derived from the description and overwrite what the caller put in the header; a version
// is filled in only when it is zero, so tests can ask for another one.
MdlBytes MdlWriteGeometry(const MdlTestGeometry& g) {
    MdlFileGeomHeader h = g.header;
    if (!h.version)
        h.version = MDL_FILE_VERSION;
    // Several counts are narrower than size_t and are cut without a check: 256 lights would be
    // stored as 0.
    h.lightCount = uint8_t(g.lights.size());
    h.lightAnimCount = uint16_t(g.lightAnims.size());
    h.layeredMtlCount = uint8_t(g.layered.size());
    // The texture total covers the materials' own textures plus the extra ones, which are written
    // after them and belong to no material record.
    uint32_t layeredTexs = uint32_t(g.extraLayeredTexs.size());
    for (const MdlTestLayeredMtl& mtl : g.layered)
        layeredTexs += uint32_t(mtl.texs.size());
    h.layeredTexCount = uint8_t(layeredTexs);
    h.binaryMtlCount = uint8_t(g.binary.size());
    h.binaryTexCount = uint8_t(g.binaryTexs.size());
    uint32_t consts = 0;
    for (const MdlTestBinaryMtl& mtl : g.binary)
        consts += uint32_t(mtl.consts.size());
    h.binaryConstCount = uint16_t(consts);
    h.binaryParamCount = uint16_t(g.binaryParams.size());
    // These section bits are only ever added, so flags a test set in the header by hand survive.
    if (g.cloth)
        h.sectionFlags |= 0x20;
    if (!g.lightning.empty())
        h.sectionFlags |= 0x80;
    h.lightningCount = uint16_t(g.lightning.size());
    h.geoCount = uint32_t(g.geosets.size());
    h.collisionCount = uint16_t(g.collisions.size());
    h.posGeoCount = uint16_t(g.positionGeosets.size());
    h.streakCount = uint8_t(g.streakBones.size());
    h.streakEmitterCount = uint8_t(g.streakEmitters);
    h.visListCount = uint32_t(g.visLists.size());
    h.cloudCount = uint32_t(g.clouds.size());
    h.emitterCount = uint32_t(g.emitterAttach.size());
    h.obPlaneCount = uint32_t(g.planeTypes.size());
    // 88 bytes per cloud, 80 per emitter and 24 per plane, the latter being 16 for the plane, 4
    // for the float after it and 4 for its type. Emitters and planes are written only together
    // with clouds, hence 0 without them.
    h.emitterBlockBytes =
        g.clouds.empty() ? 0 : 88 * h.cloudCount + 80 * h.emitterCount + 24 * h.obPlaneCount;

    // From here on the order of the writes is the file layout.
    CMdlOut out;
    out.Put(h);
    MdlPutAll(&out, g.lights);
    // The header carries four key counts, one per track. Each track follows as its times and then
    // zeroed values: 3 bytes per key in track 0, 4 in the others.
    for (const MdlTestLightAnim& anim : g.lightAnims) {
        out.Put(MdlFileLightAnimHeader{
            anim.lightId, anim.word, uint32_t(anim.times[0].size()), uint32_t(anim.times[1].size()),
            uint32_t(anim.times[2].size()), uint32_t(anim.times[3].size())});
        for (uint32_t track = 0; track < 4; ++track) {
            MdlPutAll(&out, anim.times[track]);
            out.Zeros(anim.times[track].size() * (track ? 4 : 3));
        }
    }
    if (!g.layered.empty()) {
        // Textures are gathered over all materials because they are stored field by field: all
        // flags, then all arrays, all hashes and so on. The index of a texture must be the same in
        // every one of these arrays.
        std::vector<MdlTestLayeredTex> texs;
        for (const MdlTestLayeredMtl& mtl : g.layered) {
            out.Put(mtl.flags);
            out.Put(mtl.sort);
            out.Put(mtl.key);
            out.Put(mtl.shader);
            // The per-material texture count is what divides the shared arrays: materials take
            // consecutive stretches in the order they are written.
            out.Put(uint8_t(mtl.texs.size()));
            texs.insert(texs.end(), mtl.texs.begin(), mtl.texs.end());
        }
        texs.insert(texs.end(), g.extraLayeredTexs.begin(), g.extraLayeredTexs.end());
        for (const MdlTestLayeredTex& tex : texs)
            out.Put(tex.flags);
        for (const MdlTestLayeredTex& tex : texs)
            out.Put(tex.array);
        for (const MdlTestLayeredTex& tex : texs)
            out.Put(tex.hash);
        for (const MdlTestLayeredTex& tex : texs)
            out.Put(tex.op);
        for (const MdlTestLayeredTex& tex : texs)
            out.Put(tex.path);
        // The mode array exists only if the header says so. MdlWriteCompressedGeometry tests the
        // same field when it sizes this block.
        if (h.texModePresent)
            for (const MdlTestLayeredTex& tex : texs)
                out.Put(tex.mode);
    }
    if (!g.binary.empty()) {
        // Same scheme as the layered materials: fixed records first, then one array per field for
        // textures, constants and parameters.
        for (const MdlTestBinaryMtl& mtl : g.binary) {
            out.Put(mtl.flags);
            out.Put(mtl.file);
            out.Put(mtl.key);
            out.Put(mtl.texCount);
            out.Put(uint8_t(mtl.consts.size()));
            out.Put(mtl.paramCount);
        }
        for (const MdlTestBinaryTex& tex : g.binaryTexs)
            out.Put(tex.flags);
        for (const MdlTestBinaryTex& tex : g.binaryTexs)
            out.Put(tex.path);
        if (h.texModePresent)
            for (const MdlTestBinaryTex& tex : g.binaryTexs)
                out.Put(tex.mode);
        for (const MdlTestBinaryMtl& mtl : g.binary)
            for (const MdlTestBinaryConst& c : mtl.consts)
                out.Put(c.flags);
        for (const MdlTestBinaryMtl& mtl : g.binary)
            for (const MdlTestBinaryConst& c : mtl.consts)
                out.Put(c.key);
        // Constant names have variable length and end with a zero byte, so this block can be
        // measured only by summing the name lengths plus one each.
        for (const MdlTestBinaryMtl& mtl : g.binary)
            for (const MdlTestBinaryConst& c : mtl.consts) {
                for (char ch : c.name)
                    out.Put(ch);
                out.Put('\0');
            }
        for (const auto& param : g.binaryParams)
            out.Put(param.first);
        for (const auto& param : g.binaryParams)
            out.Put(param.second);
    }
    // Presence is decided by the cloth flag and not by the list, so a test can write a cloth
    // section with zero entries.
    if (g.cloth) {
        // The byte total counts cloth headers and bodies but not the two 32-bit words written
        // right after it.
        uint64_t bytes = 0;
        for (const MdlFileClothHeader& cloth : g.cloths)
            bytes += sizeof(cloth) + MdlClothBodyBytes(cloth);
        out.Put(uint32_t(bytes));
        out.Put(uint32_t(g.cloths.size()));
        for (size_t i = 0; i < g.cloths.size(); ++i) {
            const MdlFileClothHeader& cloth = g.cloths[i];
            out.Put(cloth);
            // Palette entries per group. Without explicit numbers each group takes one entry and
            // the last takes the rest: 3 groups over 10 entries give 1, 1, 8. With fewer entries
            // than groupCount - 1 the last group gets 0 so that the subtraction cannot wrap.
            std::vector<uint32_t> groups;
            if (i < g.clothGroups.size()) {
                groups = g.clothGroups[i];
            } else if (cloth.groupCount) {
                groups.assign(cloth.groupCount, 1);
                groups.back() = cloth.paletteCount >= cloth.groupCount - 1
                                    ? cloth.paletteCount - (cloth.groupCount - 1)
                                    : 0;
            }
            // Forces the list to the length the cloth header declares, padding a short one with
            // zeros and cutting a long one.
            groups.resize(cloth.groupCount, 0);
            MdlPutAll(&out, groups);
            // The group sizes are the start of the body and count toward its size; the remainder
            // is zeroed. The body must be at least 4 bytes per group, or this unsigned subtraction
            // wraps.
            out.Zeros(size_t(MdlClothBodyBytes(cloth)) - 4 * groups.size());
        }
    }
    if (!g.lightning.empty()) {
        // The zeroed source and target data, 24 and 16 bytes apiece, is pooled behind all system
        // records, so the totals are summed while the records go out.
        uint32_t sources = 0, targets = 0;
        for (const auto& system : g.lightning) {
            MdlFileLightningSystem record{};
            record.sourceCount = system.first;
            record.targetCount = system.second;
            out.Put(record);
            sources += system.first;
            targets += system.second;
        }
        out.Zeros(24 * size_t(sources) + 16 * size_t(targets));
    }
    for (const MdlTestGeoset& geo : g.geosets) {
        // An absent second list falls back to the first, and an absent third to whatever the
        // second resolved to.
        const std::vector<uint16_t>* lists[3] = {&geo.indices[0], &geo.indices[0], &geo.indices[0]};
        if (!geo.indices[1].empty())
            lists[1] = &geo.indices[1];
        lists[2] = geo.indices[2].empty() ? lists[1] : &geo.indices[2];
        MdlFileGeosetHeader header{
            geo.mtl,
            0,
            {uint32_t(lists[0]->size()), uint32_t(lists[1]->size()), uint32_t(lists[2]->size())},
            geo.vertexCount,
            geo.storedFvf,
            uint32_t(geo.groups.size()),
            uint32_t(geo.palette.size()),
            uint32_t(geo.seams.size())};
        out.Put(header);
        MdlPutAll(&out, *lists[0]);
        // A list is written only when its length differs from the one before it. Sizes 6, 6, 3 put
        // out the first and third lists. A list with its own content therefore needs its own
        // length to reach the output.
        if (lists[1]->size() != lists[0]->size())
            MdlPutAll(&out, *lists[1]);
        if (lists[2]->size() != lists[1]->size())
            MdlPutAll(&out, *lists[2]);
        // The header keeps the stored format, but the vertices are laid out by the runtime one, so
        // the vertex size has to come from the converted bits.
        uint32_t fvf = MdlRuntimeFvf(geo.storedFvf);
        uint32_t size = GrFvfGetVertexSize(fvf);
        for (uint32_t v = 0; v < geo.vertexCount; ++v) {
            // Starts from zero, so components not filled in below are written as zeros and the
            // stride stays right.
            MdlBytes vertex(size, 0);
            // Default positions zigzag along x. The check is made per vertex, so a short position
            // list covers the first vertices and leaves this default for the others.
            float position[3] = {float(v), float(v % 2), 1.0f};
            if (geo.positions.size() >= 3 * size_t(v) + 3)
                std::memcpy(position, geo.positions.data() + 3 * size_t(v), sizeof(position));
            std::memcpy(vertex.data(), position, sizeof(position));
            // The group word sits right behind the 12 position bytes. Vertices past the end of
            // vertexGroups stay in group 0.
            if ((fvf & GR_FVF_GROUP) && v < geo.vertexGroups.size())
                std::memcpy(vertex.data() + 12, &geo.vertexGroups[v], 4);
            // Fills the vertex with the values the compressed sample data stands for, so that a
            // decoded compressed geoset can be compared with this one.
            if (geo.decoded) {
                GrFvfLayout layout = GrFvfGetLayout(fvf);
                float normal[3];
                MdlTestDecodedNormal(normal);
                // A negative offset means the format has no such component. The one sample vector
                // serves as normal, tangent and bitangent alike.
                if (layout.normal >= 0)
                    std::memcpy(vertex.data() + layout.normal, normal, 12);
                if (layout.tangent >= 0)
                    std::memcpy(vertex.data() + layout.tangent, normal, 12);
                if (layout.bitangent >= 0)
                    std::memcpy(vertex.data() + layout.bitangent, normal, 12);
                // Counts the sets without a gap from set 0; this is the number MdlHasTexCoords
                // needs to judge the list's length.
                uint32_t sets = 0;
                while (sets < GR_FVF_TEXCOORD_SETS && layout.texCoord[sets] >= 0)
                    ++sets;
                const bool given = MdlHasTexCoords(geo, sets);
                for (uint32_t set = 0; set < GR_FVF_TEXCOORD_SETS; ++set)
                    if (layout.texCoord[set] >= 0) {
                        // Pairs are stored set after set: with 4 vertices, set 1, vertex 2 starts
                        // at 2 * (4 + 2) = 12.
                        const size_t at = 2 * (size_t(set) * geo.vertexCount + v);
                        float uv[2] = {MdlTestU(set, v), MdlTestV(set, v)};
                        if (given) {
                            // Passing the value through the 16-bit code gives the rounded number
                            // that survives compression; the raw input would differ in the last
                            // digits.
                            uv[0] = MdlTestTexCoord(geo.texCoords[at]);
                            uv[1] = MdlTestTexCoord(geo.texCoords[at + 1]);
                        }
                        std::memcpy(vertex.data() + layout.texCoord[set], uv, 8);
                    }
            }
            out.Append(vertex);
        }
        MdlPutAll(&out, geo.groups);
        MdlPutAll(&out, geo.palette);
        // Three words per seam. The second can be chosen through seamKeys, with a fixed filler for
        // seams that have none.
        for (size_t i = 0; i < geo.seams.size(); ++i) {
            out.Put(geo.seams[i]);
            out.Put(i < geo.seamKeys.size() ? geo.seamKeys[i] : uint32_t(0x1234));
            out.Put(uint32_t(0x5678));
        }
    }
    // Index count, vertex count, indices, then 12 bytes per vertex. The x coordinate is the vertex
    // number, which makes a misread offset show up.
    for (const MdlTestCollision& collision : g.collisions) {
        out.Put(uint32_t(collision.indices.size()));
        out.Put(collision.vertexCount);
        MdlPutAll(&out, collision.indices);
        for (uint32_t v = 0; v < collision.vertexCount; ++v) {
            float position[3] = {float(v), 2.0f, 3.0f};
            out.Put(position);
        }
    }
    // Like a collision but with one more word in front, 12 bytes before the indices instead of 8,
    // and with zeroed positions.
    for (const MdlTestCollision& geo : g.positionGeosets) {
        out.Put(uint32_t(7));
        out.Put(uint32_t(geo.indices.size()));
        out.Put(geo.vertexCount);
        MdlPutAll(&out, geo.indices);
        out.Zeros(12 * size_t(geo.vertexCount));
    }
    if (!g.streakBones.empty()) {
        for (uint32_t bone : g.streakBones)
            out.Put(MdlFileStreak{0, 0, bone, 0});
        for (uint32_t e = 0; e < g.streakEmitters; ++e) {
            // An emitter takes 84 bytes whether or not the test gave data for it, so the count
            // alone fixes the section size. MdlFileStreakEmitter must not be larger than that.
            MdlBytes record(84, 0);
            if (e < g.streakEmitterData.size()) {
                const MdlTestGeometry::StreakEmitter& d = g.streakEmitterData[e];
                MdlFileStreakEmitter r{};
                r.flags = d.flags;
                r.streak = d.streak;
                r.slot = d.slot;
                r.points[0] = d.points[0];
                r.points[1] = d.points[1];
                std::memcpy(r.dirs, d.dirs, sizeof(r.dirs));
                r.lifeTime = d.lifeTime;
                r.period = d.period;
                r.textureScale = d.textureScale;
                r.colorKey = d.colorKey;
                std::memcpy(record.data(), &r, sizeof(r));
            }
            out.Append(record);
        }
    }
    for (const auto& list : g.visLists) {
        out.Put(uint32_t(list.size()));
        for (const auto& op : list) {
            out.Put(op.first);
            out.Put(op.second);
        }
    }
    if (!g.clouds.empty()) {
        for (const MdlTestCloud& c : g.clouds) {
            MdlFileCloud cloud{};
            cloud.bone = c.bone;
            cloud.mtlIndex = c.mtl;
            cloud.emitterCount = c.emitterCount;
            cloud.obPlaneCount = c.planeCount;
            // The scale is copied as bytes because it lies inside the record's raw data area, at
            // offset 4.
            std::memcpy(cloud.data + 4, &c.scale, 4);
            out.Put(cloud);
        }
        for (size_t e = 0; e < g.emitterAttach.size(); ++e) {
            MdlFileEmitter emitter{};
            emitter.data0[0] = uint8_t(e); // tells the emitters apart after sorting
            emitter.attachPoint = g.emitterAttach[e];
            out.Put(emitter);
        }
        for (size_t p = 0; p < g.planeTypes.size(); ++p) {
            // The plane's number is its fourth value, which keeps the planes distinguishable.
            float plane[4] = {0.0f, 0.0f, 1.0f, float(p)};
            out.Put(plane);
        }
        for (size_t p = 0; p < g.planeTypes.size(); ++p)
            out.Put(0.5f);
        MdlPutAll(&out, g.planeTypes);
    }
    // Extra bytes go in unchanged after the last section, outside any count in the header. The
    // compressed form does not carry them over.
    out.Append(g.trailing);
    return out.Bytes();
}

// Writes the skeleton in the runtime layout, with derived counts and an optional version as in
// MdlWriteGeometry. Where a section has several fields per element, they are often split into one
// array per field, so the loops below may not be merged.
MdlBytes MdlWriteSkeleton(const MdlTestSkeleton& s) {
    MdlFileSkelHeader h = s.header;
    if (!h.version)
        h.version = MDL_FILE_VERSION;
    h.cylinderCount = uint32_t(s.cylinders.size());
    h.seqCount = uint32_t(s.sequences.size());
    h.nodeCount = uint32_t(s.nodes.size());
    h.attachCount = uint32_t(s.attachPoints.size());
    h.visTrackCount = uint32_t(s.visTracks.size());
    h.seqEventCount = uint16_t(s.seqEvents.size());
    h.spawnEventCount = uint16_t(s.spawns.size());
    h.soundEventCount = uint32_t(s.soundEvents.size());
    h.soundBindingCount = uint32_t(s.soundBindings.size());
    h.texTrackCount = uint32_t(s.texTracks.size());
    h.colorAnimCount = uint16_t(s.colorAnims.size());
    h.deformerCount = uint16_t(s.deformers.size());
    h.keyedACount = uint8_t(s.keyedA.size());
    h.keyedBCount = uint8_t(s.keyedB.size());
    h.keyedCCount = uint8_t(s.keyedC.size());
    h.keyedDCount = uint8_t(s.keyedD.size());

    CMdlOut out;
    out.Put(h);
    MdlPutAll(&out, s.cylinders);
    MdlPutAll(&out, s.attachPoints);
    // Fixed-size entries of all nodes come first; the variable-length tracks follow in a second
    // pass in the same node order.
    for (const MdlTestNode& node : s.nodes)
        out.Put(node.entry);
    for (const MdlTestNode& node : s.nodes) {
        // The three key counts precede the three tracks, so they must all be out before the first
        // time is written.
        for (uint32_t t = 0; t < 3; ++t)
            out.Put(uint16_t(node.times[t].size()));
        // Bytes per key: three floats, four floats, three floats. Values supplied by a test must
        // have 3 or 4 floats per time accordingly, since their number is not checked against the
        // times.
        const uint32_t valueBytes[3] = {12, 16, 12};
        for (uint32_t t = 0; t < 3; ++t) {
            if (node.values[t].empty()) {
                MdlPutTimes(&out, node.times[t], valueBytes[t]);
            } else {
                MdlPutAll(&out, node.times[t]);
                MdlPutAll(&out, node.values[t]);
            }
        }
    }
    for (const MdlTestVisTrack& track : s.visTracks) {
        out.Put(track.bit);
        out.Put(uint32_t(track.times.size()));
        out.Put(track.initial);
        MdlPutAll(&out, track.times);
    }
    // All first members go out before all second members.
    for (const auto& event : s.seqEvents)
        out.Put(event.first);
    for (const auto& event : s.seqEvents)
        out.Put(event.second);
    MdlPutAll(&out, s.sequences);
    for (const MdlTestDeformer& deformer : s.deformers) {
        out.Put(deformer.word);
        out.Put(deformer.seqId);
        out.Put(deformer.variant);
        out.Put(uint32_t(deformer.nodes.size()));
        MdlPutAll(&out, deformer.nodes);
    }
    for (const MdlTestSoundEvent& event : s.soundEvents)
        out.Put(event.key);
    for (const MdlTestSoundEvent& event : s.soundEvents)
        out.Put(event.event);
    MdlPutAll(&out, s.soundBindings);
    // Tracks beyond the end of texTrackData get a default record, so a test may list data for only
    // the leading tracks.
    auto texData = [&](size_t k) {
        return k < s.texTrackData.size() ? s.texTrackData[k] : MdlTestTexTrackData{};
    };
    for (size_t k = 0; k < s.texTracks.size(); ++k) {
        MdlTestTexTrackData data = texData(k);
        out.Put(MdlFileTexTrack{
            {data.base[0], data.base[1], data.base[2]}, data.flags, s.texTracks[k].key});
    }
    for (size_t k = 0; k < s.texTracks.size(); ++k) {
        const MdlTestKeyed& track = s.texTracks[k];
        MdlTestTexTrackData data = texData(k);
        out.Put(uint16_t(track.times.size()));
        // Fills the 16-bit key count up to four bytes.
        out.Put(uint16_t(0));
        if (data.values.empty()) {
            MdlPutTimes(&out, track.times, 12);
        } else {
            MdlPutAll(&out, track.times);
            MdlPutAll(&out, data.values);
        }
    }
    // The last argument is the value size per key: 4 bytes for the first three lists, 1 for keyedC
    // and 16 for keyedD. The compressed writer passes the same sizes.
    MdlPutKeyed(&out, s.colorAnims, 4);
    MdlPutKeyed(&out, s.keyedA, 4);
    MdlPutKeyed(&out, s.keyedB, 4);
    MdlPutKeyed(&out, s.keyedC, 1);
    MdlPutKeyed(&out, s.keyedD, 16);
    for (const MdlTestSpawn& spawn : s.spawns)
        out.Put(spawn.time);
    // Times form an array of their own, while skip and file stay paired. The compressed form
    // splits these two as well and narrows them to bytes.
    for (const MdlTestSpawn& spawn : s.spawns) {
        out.Put(spawn.skip);
        out.Put(spawn.file);
    }
    out.Append(s.trailing);
    return out.Bytes();
}

// A 32-bit count, then each name as UTF-16 units with a zero unit behind it. An empty name still
// takes its two terminator bytes, so the count holds.
MdlBytes MdlWriteNames(const std::vector<std::u16string>& names) {
    CMdlOut out;
    out.Put(uint32_t(names.size()));
    for (const std::u16string& name : names) {
        for (char16_t ch : name)
            out.Put(ch);
        out.Put(char16_t(0));
    }
    return out.Bytes();
}

// Hand-built block of 188 bytes: a header, two links at 76, two 28-byte records from 84 and two
// 24-byte array groups from 140. The offsets are literals that depend on each other; resizing one
// part means moving those behind it and the total.
MdlBytes MdlWriteEffects() {
    MdlBytes bytes(140 + 2 * 24, 0);
    auto put = [&](uint32_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); };
    // A link holds the distance from its own position to the target, not an offset from the start.
    // The link at 28 to 76 stores 48.
    auto link = [&](uint32_t at, uint32_t to) { put(at, to - at); };
    std::memcpy(bytes.data(), "AMET", 4);
    put(4, 1);
    put(16, 2);
    link(28, 76);
    for (uint32_t i = 0; i < 2; ++i) {
        // Record 0 is at 84 with its arrays at 140, record 1 at 112 with its arrays at 164.
        uint32_t record = 84 + 28 * i, arrays = 140 + 24 * i;
        link(76 + 4 * i, record);
        // Two elements in each of the record's three arrays, which therefore take 8 bytes each.
        put(record + 4, 2);
        link(record + 8, arrays);
        link(record + 20, arrays + 8);
        link(record + 24, arrays + 16);
        put(arrays, 1 + i);
        put(arrays + 4, 12);
        put(arrays + 8, 0x1 | 0x4);
        put(arrays + 12, 0x2 | 0x10000 | 0x8);
        put(arrays + 16, uint32_t(-3));
        put(arrays + 20, 4);
    }
    return bytes;
}

// Takes the chunks in ascending id order, since the map is sorted. Each chunk is opened, filled
// and ended before the next, and the handle is closed only after RiffSave has put the result in
// out.
void MdlWriteFile(uint32_t type, const std::map<uint32_t, MdlBytes>& chunks, TArray<uint8_t>* out) {
    HRiff riff = RiffCreate(type);
    for (const auto& [id, bytes] : chunks) {
        TArray<uint8_t>* buffer = RiffChunkWrite(riff, id);
        buffer->Add(bytes.data(), uint32_t(bytes.size()));
        RiffChunkWriteEnd(riff, id);
    }
    RiffSave(riff, out);
    HandleClose(riff);
}

// ---------------------------------------------------------------------------------------
// Compressed form.

void MdlTestDecodedNormal(float* xyz) {
    // Maps the 16-bit word from 0..65535 to -1..1.
    float x = float(MDL_TEST_NORMAL_A) * 3.051804378628731e-05f - 1;
    // Only the low 15 bits count, so the scale is twice as large and 0..32767 covers the same
    // -1..1.
    float y = float(MDL_TEST_NORMAL_B & 0x7FFF) * 6.103701889514923e-05f - 1;
    // z is rebuilt from unit length and made negative. The sum is capped at 1 because an x, y pair
    // outside the unit circle would otherwise give the square root of a negative number.
    float s = x * x + y * y;
    float z = -std::sqrt(1 - (s > 1 ? 1 : s));
    xyz[0] = x, xyz[1] = y, xyz[2] = z;
}

// Codes each value as its distance from a straight line through the two before it, which makes
// evenly spaced keys cheap. 0, 100, 200 gives corrections 0, 100, 0 and the bytes 40, E4 01, 40 in
// hex.
MdlBytes MdlWriteDeltaDelta(const std::vector<int32_t>& values) {
    MdlBytes out;
    uint32_t last = 0, beforeLast = 0;
    for (int32_t signedValue : values) {
        auto value = uint32_t(signedValue);
        // Computed in 64 bits so the sign is right even when the 32-bit arithmetic would wrap. The
        // history starts at zero, so the first value is stored as it is.
        int64_t correction = int64_t(value) - 2 * int64_t(last) + int64_t(beforeLast);
        uint64_t magnitude = correction < 0 ? uint64_t(-correction) : uint64_t(correction);
        // The first byte has 6 magnitude bits, 0x40 for a correction of zero or more, and 0x80 if
        // further bytes follow. MdlWriteSignedDelta uses 0x40 the other way round, for negative.
        uint8_t first = uint8_t((magnitude & 0x3F) | (correction >= 0 ? 0x40 : 0));
        magnitude >>= 6;
        std::vector<uint8_t> more;
        // Up to three bytes of 7 bits and a last one of 5 add to the first 6 for exactly 32 bits.
        // The last of four has no continuation bit, as nothing can follow it.
        for (uint32_t i = 0; i < 3 && magnitude; ++i, magnitude >>= 7)
            more.push_back(uint8_t(magnitude & 0x7F));
        if (magnitude)
            more.push_back(uint8_t(magnitude & 0x1F));
        out.push_back(uint8_t(first | (more.empty() ? 0 : 0x80)));
        for (size_t i = 0; i < more.size(); ++i)
            out.push_back(uint8_t(more[i] | (i + 1 < more.size() && i < 3 ? 0x80 : 0)));
        beforeLast = last;
        last = value;
    }
    return out;
}

// Codes the step between two 16-bit words in one to three bytes, taking the shorter way around the
// 65536 circle: from 0xFFFF to 1 is +2, a single byte 02.
MdlBytes MdlWriteSignedDelta(uint16_t previous, uint16_t value) {
    const uint32_t up = uint16_t(value - previous);
    // Exactly half a turn counts as positive. From 0 to 0x8000 the bytes are 80 80 04.
    const bool negative = up > 0x8000;
    const uint32_t magnitude = negative ? 0x10000 - up : up;
    MdlBytes out;
    out.push_back(
        uint8_t((magnitude & 0x3F) | (negative ? 0x40 : 0) | (magnitude >> 6 ? 0x80 : 0)));
    // 6, 7 and 3 bits hold the largest magnitude, 0x8000, so a fourth byte is not needed.
    if (magnitude >> 6)
        out.push_back(uint8_t(((magnitude >> 6) & 0x7F) | (magnitude >> 13 ? 0x80 : 0)));
    if (magnitude >> 13)
        out.push_back(uint8_t(magnitude >> 13));
    return out;
}

// All packed times come first, then three angle steps per key. Each axis is coded against its own
// previous word, starting from 0, so keys can be read only in sequence.
MdlBytes MdlWriteRotationKeys(const std::vector<int32_t>& times,
                              const std::vector<uint16_t>& angles) {
    MdlBytes out = MdlWriteDeltaDelta(times);
    uint16_t previous[3] = {0, 0, 0};
    for (size_t k = 0; k < times.size(); ++k)
        for (uint32_t axis = 0; axis < 3; ++axis) {
            const size_t at = 3 * k + axis;
            // Missing angles become 0x8000, which is what MdlTestAngleWord gives for zero radians.
            const uint16_t word = at < angles.size() ? angles[at] : uint16_t(0x8000);
            const MdlBytes code = MdlWriteSignedDelta(previous[axis], word);
            out.insert(out.end(), code.begin(), code.end());
            previous[axis] = word;
        }
    return out;
}

// Spreads -pi..pi over 0..65535 with rounding to nearest, and clamps angles outside that range to
// the ends instead of wrapping them.
uint16_t MdlTestAngleWord(double radians) {
    const double word = std::floor((radians + 3.1415927410125732) / 9.587526437826455e-05 + 0.5);
    return uint16_t(word < 0 ? 0 : word > 65535 ? 65535 : word);
}

// Encodes and decodes the value to give what a reader of the compressed form gets: 1.25 comes back
// as 1 + 16384/65535, about 1.250004.
float MdlTestTexCoord(float value) {
    int16_t whole = 0;
    uint16_t fraction = 0;
    MdlTexCoordCode(value, &whole, &fraction);
    return float(whole) + float(fraction) * MDL_TEST_FRACTION;
}

MdlBytes MdlWriteCompressedGeometry(const MdlTestGeometry& g) {
    // The runtime form's header and sections, then the compressed sections rebuilt
    // from the same description.
    MdlBytes runtime = MdlWriteGeometry(g);
    // Reading the header back from the bytes gives the derived counts and the filled-in version
    // without computing them again.
    MdlFileGeomHeader h;
    std::memcpy(&h, runtime.data(), sizeof(h));
    CMdlOut out;
    // Clears the section bits that are set again just below, along with 0x80, so a section's bit
    // follows the description and not the caller's header. Sections with a bit set here carry
    // their own counts in the stream.
    uint32_t flags = h.sectionFlags & ~uint32_t(0x7DE);
    if (!g.lights.empty())
        flags |= 0x2;
    if (!g.lightAnims.empty())
        flags |= 0x40;
    if (!g.geosets.empty())
        flags |= 0x8;
    if (!g.collisions.empty())
        flags |= 0x10;
    if (!g.positionGeosets.empty())
        flags |= 0x400;
    if (!g.streakBones.empty())
        flags |= 0x200;
    if (!g.visLists.empty())
        flags |= 0x100;
    if (!g.clouds.empty())
        flags |= 0x4;
    h.sectionFlags = flags;
    // Only the first 48 bytes of the header struct are stored in this form.
    MdlBytes header(reinterpret_cast<const uint8_t*>(&h),
                    reinterpret_cast<const uint8_t*>(&h) + 48);
    out.Append(header);

    // Runtime sections are found by walking the runtime bytes with the same sizes.
    size_t at = sizeof(MdlFileGeomHeader);
    // Cuts the next piece of the runtime bytes and moves the cursor. Calls have to follow the
    // runtime section order, with exactly the sizes MdlWriteGeometry wrote: an error of one byte
    // spoils every later section, and the range is not checked.
    auto take = [&](size_t bytes) {
        MdlBytes part(runtime.begin() + long(at), runtime.begin() + long(at + bytes));
        at += bytes;
        return part;
    };
    if (flags & 0x2) {
        out.Put(uint32_t(g.lights.size()));
        out.Append(take(28 * g.lights.size()));
    }
    if (flags & 0x40) {
        out.Put(uint32_t(g.lightAnims.size()));
        size_t bytes = 0;
        // 24 for the header, 7 per key of track 0 (4 time, 3 value) and 8 per key of the others.
        // Tracks with 2, 0, 1 and 0 keys take 24 + 14 + 8 = 46.
        for (const MdlTestLightAnim& anim : g.lightAnims)
            bytes += 24 + 7 * anim.times[0].size() +
                     8 * (anim.times[1].size() + anim.times[2].size() + anim.times[3].size());
        out.Append(take(bytes));
    }
    // The material tables are copied as one block without a count in front. The factors are the
    // summed field widths of the per-record and per-array writes in MdlWriteGeometry.
    size_t tables = 0;
    if (h.layeredMtlCount)
        tables +=
            8 * size_t(h.layeredMtlCount) + (h.texModePresent ? 10 : 9) * size_t(h.layeredTexCount);
    if (h.binaryMtlCount) {
        tables += 9 * size_t(h.binaryMtlCount) +
                  (h.texModePresent ? 4 : 3) * size_t(h.binaryTexCount) +
                  8 * size_t(h.binaryConstCount) + 8 * size_t(h.binaryParamCount);
        // Constant names are the only part whose size no header count gives, so their lengths are
        // added from the description.
        for (const MdlTestBinaryMtl& mtl : g.binary)
            for (const MdlTestBinaryConst& c : mtl.consts)
                tables += c.name.size() + 1;
    }
    out.Append(take(tables));
    // Cloth and lightning: not written by this writer (their tests build bytes by hand).
    if (flags & 0x8) {
        out.Put(uint32_t(g.geosets.size()));
        for (const MdlTestGeoset& geo : g.geosets) {
            // Stored bits 4 to 11 stand for texture coordinate sets 0 to 7; counting stops at the
            // first clear bit.
            uint32_t sets = 0;
            while (sets < 8 && (geo.storedFvf & (0x10u << sets)))
                ++sets;
            // Flags 0x8 and 0x10 each announce one more vector per vertex, which is counted into
            // vectors further down.
            uint32_t geoFlags =
                ((geo.storedFvf & 0x1000) ? 0x8 : 0) | ((geo.storedFvf & 0x2000) ? 0x10 : 0);
            out.Put(geoFlags);
            out.Put(uint32_t(geo.mtl));
            out.Put(uint32_t(geo.indices[0].size()));
            out.Put(geo.vertexCount);
            out.Put(sets);
            out.Put(uint32_t(geo.groups.size()));
            out.Put(uint32_t(geo.palette.size()));
            out.Put(uint32_t(geo.seams.size()));
            // Only the first index list exists in this form; the second and third appear in the
            // runtime layout alone.
            MdlPutAll(&out, geo.indices[0]);
            // Components are stored as separate streams here, positions first, whereas the runtime
            // form interleaves them per vertex. The default positions must equal those in
            // MdlWriteGeometry.
            for (uint32_t v = 0; v < geo.vertexCount; ++v) {
                float position[3] = {float(v), float(v % 2), 1.0f};
                if (geo.positions.size() >= 3 * size_t(v) + 3)
                    std::memcpy(position, geo.positions.data() + 3 * size_t(v), sizeof(position));
                out.Put(position);
            }
            uint32_t vectors = 1 + ((geoFlags & 0x8) ? 1 : 0) + ((geoFlags & 0x10) ? 1 : 0);
            // Each vector is two words, the ones MdlTestDecodedNormal unpacks, and the same pair
            // is used throughout.
            for (uint32_t k = 0; k < vectors * geo.vertexCount; ++k) {
                out.Put(MDL_TEST_NORMAL_A);
                out.Put(MDL_TEST_NORMAL_B);
            }
            if (sets && MdlHasTexCoords(geo, sets)) {
                // Runs of equal integer parts over the pairs, set after set.
                const size_t pairs = size_t(sets) * geo.vertexCount;
                std::vector<int16_t> whole[2];
                std::vector<uint16_t> fraction[2];
                for (size_t k = 0; k < pairs; ++k)
                    for (uint32_t c = 0; c < 2; ++c) {
                        int16_t i = 0;
                        uint16_t f = 0;
                        MdlTexCoordCode(geo.texCoords[2 * k + c], &i, &f);
                        whole[c].push_back(i);
                        fraction[c].push_back(f);
                    }
                std::vector<uint16_t> runs[2];
                std::vector<int16_t> parts[2];
                for (uint32_t c = 0; c < 2; ++c)
                    for (size_t k = 0; k < pairs; ++k) {
                        // A run ends when the integer part changes or its 16-bit length is full.
                        // Parts 0, 0, 1, 1, 1 give runs 2, 3 with parts 0, 1. Runs may go on from
                        // one set into the next, since the pairs form one sequence.
                        if (k && whole[c][k] == parts[c].back() && runs[c].back() < 0xFFFF) {
                            ++runs[c].back();
                            continue;
                        }
                        runs[c].push_back(1);
                        parts[c].push_back(whole[c][k]);
                    }
                // Both run counts come first, then the run lengths and integer parts, u before v,
                // and last the fractions as interleaved u, v pairs. The run counts must fit 16
                // bits.
                out.Put(uint16_t(runs[0].size()));
                out.Put(uint16_t(runs[1].size()));
                MdlPutAll(&out, runs[0]);
                MdlPutAll(&out, runs[1]);
                MdlPutAll(&out, parts[0]);
                MdlPutAll(&out, parts[1]);
                for (size_t k = 0; k < pairs; ++k) {
                    out.Put(fraction[0][k]);
                    out.Put(fraction[1][k]);
                }
            } else if (sets) {
                // One run per set for u and for v.
                out.Put(uint16_t(sets));
                out.Put(uint16_t(sets));
                // Covers the u runs and the v runs in one go, because each of them spans exactly
                // one set's vertices.
                for (uint32_t r = 0; r < 2 * sets; ++r)
                    out.Put(uint16_t(geo.vertexCount));
                for (uint32_t s = 0; s < sets; ++s)
                    out.Put(int16_t(s));
                for (uint32_t s = 0; s < sets; ++s)
                    out.Put(int16_t(-int32_t(s)));
                // Same numbers as in MdlTestU and MdlTestV, so the generated coordinates agree
                // with the decoded runtime geoset.
                for (uint32_t s = 0; s < sets; ++s)
                    for (uint32_t v = 0; v < geo.vertexCount; ++v) {
                        out.Put(uint16_t(v * 7));
                        out.Put(uint16_t(1000 + v));
                    }
            }
            // Group vertex runs from the vertices' groups (one run per group, in order).
            std::vector<uint16_t> runs(geo.groups.size(), 0);
            // Only a count per group is kept, so vertices must already be sorted by group for the
            // runs to describe them: groups 0, 0, 1 give runs 2, 1. A group number beyond the list
            // is not counted.
            for (uint32_t v = 0; v < geo.vertexCount; ++v) {
                uint32_t group = v < geo.vertexGroups.size() ? geo.vertexGroups[v] : 0;
                if (group < runs.size())
                    ++runs[group];
            }
            if (geo.vertexGroups.empty() && !runs.empty())
                runs[0] = uint16_t(geo.vertexCount);
            MdlPutAll(&out, runs);
            // Group sizes and palette entries shrink from 32-bit words to bytes, so test values
            // have to stay below 256.
            for (uint32_t bones : geo.groups)
                out.Put(uint8_t(bones));
            for (uint32_t bone : geo.palette)
                out.Put(uint8_t(bone));
            for (uint32_t seam : geo.seams) {
                out.Put(seam);
                out.Put(uint32_t(0x1234));
                out.Put(uint32_t(0x5678));
            }
        }
    }
    // The sections after the geosets are copied as the runtime has them.
    for (const MdlBytes* unused : {&runtime}) {
        (void)unused;
        // Steps the cursor over the runtime geosets, which were encoded anew and not taken. The
        // list fallback and the length comparison repeat those of MdlWriteGeometry, because they
        // decide which lists take up space; vertices count with their runtime size.
        size_t rest = 0;
        for (const MdlTestGeoset& geo : g.geosets) {
            const std::vector<uint16_t>* lists[3] = {&geo.indices[0], &geo.indices[0],
                                                     &geo.indices[0]};
            if (!geo.indices[1].empty())
                lists[1] = &geo.indices[1];
            lists[2] = geo.indices[2].empty() ? lists[1] : &geo.indices[2];
            rest += 36 + 2 * lists[0]->size();
            if (lists[1]->size() != lists[0]->size())
                rest += 2 * lists[1]->size();
            if (lists[2]->size() != lists[1]->size())
                rest += 2 * lists[2]->size();
            rest += size_t(GrFvfGetVertexSize(MdlRuntimeFvf(geo.storedFvf))) * geo.vertexCount +
                    4 * (geo.groups.size() + geo.palette.size()) + 12 * geo.seams.size();
        }
        at += rest;
    }
    if (flags & 0x10) {
        out.Put(uint32_t(g.collisions.size()));
        // 8 bytes of counts, 2 per index and 12 per position, as written by the runtime form.
        size_t bytes = 0;
        for (const MdlTestCollision& c : g.collisions)
            bytes += 8 + 2 * c.indices.size() + 12 * size_t(c.vertexCount);
        out.Append(take(bytes));
    }
    if (flags & 0x400) {
        out.Put(uint32_t(g.positionGeosets.size()));
        size_t bytes = 0;
        for (const MdlTestCollision& c : g.positionGeosets)
            bytes += 12 + 2 * c.indices.size() + 12 * size_t(c.vertexCount);
        out.Append(take(bytes));
    }
    if (flags & 0x200) {
        out.Put(uint32_t(g.streakBones.size()));
        out.Put(g.streakEmitters);
        out.Append(take(16 * g.streakBones.size() + 84 * size_t(g.streakEmitters)));
    }
    if (flags & 0x100) {
        out.Put(uint32_t(g.visLists.size()));
        size_t bytes = 0;
        for (const auto& list : g.visLists)
            bytes += 4 + 8 * list.size();
        out.Append(take(bytes));
    }
    // The block size and the three counts stand in front, and the block itself is taken whole,
    // since emitterBlockBytes already covers clouds, emitters and planes.
    if (flags & 0x4) {
        out.Put(h.emitterBlockBytes);
        out.Put(h.cloudCount);
        out.Put(h.emitterCount);
        out.Put(h.obPlaneCount);
        out.Append(take(h.emitterBlockBytes));
    }
    return out.Bytes();
}

// Writes the skeleton's compressed layout from the description; the runtime bytes serve only for
// their header. Optional sections appear only with their flag and start with a count.
MdlBytes MdlWriteCompressedSkeleton(const MdlTestSkeleton& s) {
    MdlBytes runtime = MdlWriteSkeleton(s);
    MdlFileSkelHeader h;
    std::memcpy(&h, runtime.data(), sizeof(h));
    // Keeps the caller's low three bits and derives the others from what the description contains.
    uint32_t flags = h.skeletonFlags & 0x7;
    // The node section is written even with no nodes, so its bit is set without a test.
    flags |= 0x10; // nodes
    if (!s.attachPoints.empty())
        flags |= 0x8;
    if (!s.seqEvents.empty())
        flags |= 0x100;
    if (!s.deformers.empty())
        flags |= 0x4000;
    if (!s.soundEvents.empty() || !s.soundBindings.empty())
        flags |= 0x200;
    if (!s.colorAnims.empty())
        flags |= 0x40;
    if (!s.texTracks.empty())
        flags |= 0x20;
    if (!s.keyedB.empty())
        flags |= 0x800;
    if (!s.keyedC.empty())
        flags |= 0x2000;
    if (!s.keyedD.empty())
        flags |= 0x1000;
    if (!s.spawns.empty())
        flags |= 0x8000;
    if (!s.visTracks.empty())
        flags |= 0x80;
    if (!s.keyedA.empty())
        flags |= 0x400;
    MdlFileSkelHeader c = h;
    c.skeletonFlags = flags;
    CMdlOut out;
    // Only the first 44 bytes of the header struct are stored.
    out.Append(
        MdlBytes(reinterpret_cast<const uint8_t*>(&c), reinterpret_cast<const uint8_t*>(&c) + 44));
    // The cylinders have neither a flag nor a count in front of them here, unlike the attach
    // points.
    MdlPutAll(&out, s.cylinders);
    if (flags & 0x8) {
        out.Put(uint32_t(s.attachPoints.size()));
        MdlPutAll(&out, s.attachPoints);
    }
    out.Put(uint32_t(s.nodes.size()));
    out.Put(uint32_t(h.nodeStack));
    // Packs the times but leaves the values as plain floats, or zeros if the test gave none.
    auto keys = [&](const std::vector<int32_t>& times, const std::vector<float>& values,
                    uint32_t valueBytes) {
        out.Append(MdlWriteDeltaDelta(times));
        if (values.empty())
            out.Zeros(times.size() * valueBytes);
        else
            MdlPutAll(&out, values);
    };
    for (const MdlTestNode& node : s.nodes) {
        out.Put(node.entry);
        out.Put(uint16_t(node.times[0].size()));
        out.Put(uint16_t(node.times[1].size()));
        out.Put(uint16_t(node.times[2].size()));
        keys(node.times[0], node.values[0], 12);
        // The middle track is the one with packed values: it takes the 16-bit angle words, three
        // per key, in place of the four floats of the runtime form.
        out.Append(MdlWriteRotationKeys(node.times[1], node.angles));
        keys(node.times[2], node.values[2], 12);
    }
    if (flags & 0x100) {
        out.Put(uint32_t(s.seqEvents.size()));
        for (const auto& event : s.seqEvents)
            out.Put(event.first);
        for (const auto& event : s.seqEvents)
            out.Put(event.second);
    }
    for (const MdlFileSequence& seq : s.sequences) {
        MdlBytes record(reinterpret_cast<const uint8_t*>(&seq),
                        reinterpret_cast<const uint8_t*>(&seq) + 23);
        // Each sequence is stored as 22 bytes: the first 23 of the struct without the very first
        // one.
        out.Append(MdlBytes(record.begin() + 1, record.end()));
    }
    if (flags & 0x4000) {
        out.Put(uint32_t(s.deformers.size()));
        for (const MdlTestDeformer& deformer : s.deformers) {
            out.Put(deformer.word);
            out.Put(deformer.seqId);
            out.Put(deformer.variant);
            out.Put(uint32_t(deformer.nodes.size()));
            MdlPutAll(&out, deformer.nodes);
        }
    }
    if (flags & 0x200) {
        out.Put(uint32_t(s.soundEvents.size()));
        out.Put(uint32_t(s.soundBindings.size()));
        for (const MdlTestSoundEvent& event : s.soundEvents) {
            uint32_t id = 0xD3BDF2C9, variant = 0;
            // The runtime form points to a sequence by index, this one by id plus a position among
            // neighbours with the same id. With ids 5, 5, 9, index 1 becomes id 5, variant 1 and
            // index 2 becomes id 9, variant 0. Sequences sharing an id must be adjacent for this
            // to work.
            if (event.key < s.sequences.size()) {
                id = s.sequences[event.key].id;
                uint32_t first = event.key;
                while (first && s.sequences[first - 1].id == id)
                    --first;
                variant = event.key - first;
            }
            out.Put(event.event.time);
            out.Put(id);
            out.Put(uint8_t(variant));
            out.Put(uint8_t(event.event.pathIndex));
            out.Put(event.event.volume);
            out.Put(event.event.x);
            out.Put(event.event.y);
            out.Put(event.event.z);
        }
        MdlPutAll(&out, s.soundBindings);
    }
    // The comma joins both writes into one statement, so the flag governs the count as well as the
    // list. These keyed lists keep plain 32-bit times even in this form.
    if (flags & 0x40)
        out.Put(uint32_t(s.colorAnims.size())), MdlPutKeyed(&out, s.colorAnims, 4);
    if (flags & 0x20) {
        out.Put(uint32_t(s.texTracks.size()));
        out.Put(h.texTrackValue);
        // Record and keys of one track stand together, whereas the runtime form writes all records
        // first and all keys afterwards.
        for (size_t k = 0; k < s.texTracks.size(); ++k) {
            MdlTestTexTrackData data =
                k < s.texTrackData.size() ? s.texTrackData[k] : MdlTestTexTrackData{};
            out.Put(MdlFileTexTrack{
                {data.base[0], data.base[1], data.base[2]}, data.flags, s.texTracks[k].key});
            out.Put(uint16_t(s.texTracks[k].times.size()));
            out.Put(uint16_t(0));
            keys(s.texTracks[k].times, data.values, 12);
        }
    }
    if (flags & 0x800)
        out.Put(uint32_t(s.keyedB.size())), MdlPutKeyed(&out, s.keyedB, 4);
    if (flags & 0x2000)
        out.Put(uint32_t(s.keyedC.size())), MdlPutKeyed(&out, s.keyedC, 1);
    if (flags & 0x1000)
        out.Put(uint32_t(s.keyedD.size())), MdlPutKeyed(&out, s.keyedD, 16);
    // Three arrays, one per field, with skip and file cut to one byte each.
    if (flags & 0x8000) {
        out.Put(uint32_t(s.spawns.size()));
        for (const MdlTestSpawn& spawn : s.spawns)
            out.Put(spawn.time);
        for (const MdlTestSpawn& spawn : s.spawns)
            out.Put(uint8_t(spawn.skip));
        for (const MdlTestSpawn& spawn : s.spawns)
            out.Put(uint8_t(spawn.file));
    }
    if (flags & 0x80) {
        out.Put(uint32_t(s.visTracks.size()));
        for (const MdlTestVisTrack& track : s.visTracks) {
            out.Put(track.bit);
            out.Put(uint32_t(track.times.size()));
            out.Put(track.initial);
            MdlPutAll(&out, track.times);
        }
    }
    // Last in the stream although its flag is not the highest: sections do not follow the order of
    // their bits.
    if (flags & 0x400)
        out.Put(uint32_t(s.keyedA.size())), MdlPutKeyed(&out, s.keyedA, 4);
    return out.Bytes();
}

// Leaves out the chunk of any part that is absent, so an empty description gives an empty map. The
// result can be passed directly to MdlWriteFile.
std::map<uint32_t, MdlBytes> MdlWriteCompressed(const MdlTestCompressed& file) {
    std::map<uint32_t, MdlBytes> chunks;
    if (file.geometry)
        chunks[3000] = MdlWriteCompressedGeometry(*file.geometry);
    if (file.skeleton)
        chunks[3001] = MdlWriteCompressedSkeleton(*file.skeleton);
    auto versioned = [](const std::vector<std::u16string>& names) {
        // A little-endian 32-bit 1 goes in front of the name list; MdlWriteNames alone does not
        // write it.
        MdlBytes bytes = {1, 0, 0, 0};
        MdlBytes list = MdlWriteNames(names);
        bytes.insert(bytes.end(), list.begin(), list.end());
        return bytes;
    };
    // The order of the entries has no effect on the result, because the map sorts by id.
    const std::pair<uint32_t, const std::vector<std::u16string>*> lists[] = {
        {3003, &file.textures},
        {3004, &file.sounds},
        {3008, &file.materials},
        {3009, &file.spawnFiles},
        {3005, &file.anims}};
    for (const auto& [id, names] : lists)
        if (!names->empty())
            chunks[id] = versioned(*names);
    return chunks;
}
