#include "MdlWriter.h"

#include "Base/Services/Riff.h"
#include "Engine/Gr/GrFvf.h"

#include <cstring>

namespace {

class CMdlOut {
public:
    template <class T> void Put(const T& value) {
        size_t at = m_bytes.size();
        m_bytes.resize(at + sizeof(T));
        std::memcpy(m_bytes.data() + at, &value, sizeof(T));
    }
    void Zeros(size_t count) { m_bytes.resize(m_bytes.size() + count, 0); }
    void Append(const MdlBytes& bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
    MdlBytes& Bytes() { return m_bytes; }

private:
    MdlBytes m_bytes;
};

template <class T> void MdlPutAll(CMdlOut* out, const std::vector<T>& values) {
    for (const T& value : values)
        out->Put(value);
}

void MdlPutTimes(CMdlOut* out, const std::vector<int32_t>& times, uint32_t valueBytes) {
    MdlPutAll(out, times);
    out->Zeros(times.size() * valueBytes);
}

void MdlPutKeyed(CMdlOut* out, const std::vector<MdlTestKeyed>& list, uint32_t valueBytes) {
    for (const MdlTestKeyed& keyed : list) {
        out->Put(keyed.key);
        out->Put(uint32_t(keyed.times.size()));
        MdlPutTimes(out, keyed.times, valueBytes);
    }
}

uint32_t MdlRuntimeFvf(uint32_t stored) {
    return ((stored & 0xFF0) << 4) | ((stored >> 8) & 0x30) | (stored & 0xF);
}

} // namespace

MdlBytes MdlWriteGeometry(const MdlTestGeometry& g) {
    MdlFileGeomHeader h = g.header;
    if (!h.version)
        h.version = MDL_FILE_VERSION;
    h.lightCount = uint8_t(g.lights.size());
    h.lightAnimCount = uint16_t(g.lightAnims.size());
    h.layeredMtlCount = uint8_t(g.layered.size());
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
    h.emitterBlockBytes = g.clouds.empty() ? 0 : 88 * h.cloudCount + 80 * h.emitterCount + 24 * h.obPlaneCount;

    CMdlOut out;
    out.Put(h);
    MdlPutAll(&out, g.lights);
    for (const MdlTestLightAnim& anim : g.lightAnims) {
        out.Put(MdlFileLightAnimHeader{anim.lightId, anim.word, uint32_t(anim.times[0].size()),
                                       uint32_t(anim.times[1].size()), uint32_t(anim.times[2].size()),
                                       uint32_t(anim.times[3].size())});
        for (uint32_t track = 0; track < 4; ++track) {
            MdlPutAll(&out, anim.times[track]);
            out.Zeros(anim.times[track].size() * (track ? 4 : 3));
        }
    }
    if (!g.layered.empty()) {
        std::vector<MdlTestLayeredTex> texs;
        for (const MdlTestLayeredMtl& mtl : g.layered) {
            out.Put(mtl.flags);
            out.Put(mtl.sort);
            out.Put(mtl.key);
            out.Put(mtl.shader);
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
        if (h.texModePresent)
            for (const MdlTestLayeredTex& tex : texs)
                out.Put(tex.mode);
    }
    if (!g.binary.empty()) {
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
    if (g.cloth) {
        uint64_t bytes = 0;
        for (const MdlFileClothHeader& cloth : g.cloths)
            bytes += sizeof(cloth) + MdlClothBodyBytes(cloth);
        out.Put(uint32_t(bytes));
        out.Put(uint32_t(g.cloths.size()));
        for (const MdlFileClothHeader& cloth : g.cloths) {
            out.Put(cloth);
            out.Zeros(size_t(MdlClothBodyBytes(cloth)));
        }
    }
    if (!g.lightning.empty()) {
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
        const std::vector<uint16_t>* lists[3] = {&geo.indices[0], &geo.indices[0], &geo.indices[0]};
        if (!geo.indices[1].empty())
            lists[1] = &geo.indices[1];
        lists[2] = geo.indices[2].empty() ? lists[1] : &geo.indices[2];
        MdlFileGeosetHeader header{geo.mtl,
                                   0,
                                   {uint32_t(lists[0]->size()), uint32_t(lists[1]->size()),
                                    uint32_t(lists[2]->size())},
                                   geo.vertexCount,
                                   geo.storedFvf,
                                   uint32_t(geo.groups.size()),
                                   uint32_t(geo.palette.size()),
                                   uint32_t(geo.seams.size())};
        out.Put(header);
        MdlPutAll(&out, *lists[0]);
        if (lists[1]->size() != lists[0]->size())
            MdlPutAll(&out, *lists[1]);
        if (lists[2]->size() != lists[1]->size())
            MdlPutAll(&out, *lists[2]);
        uint32_t fvf = MdlRuntimeFvf(geo.storedFvf);
        uint32_t size = GrFvfGetVertexSize(fvf);
        for (uint32_t v = 0; v < geo.vertexCount; ++v) {
            MdlBytes vertex(size, 0);
            float position[3] = {float(v), float(v % 2), 1.0f};
            std::memcpy(vertex.data(), position, sizeof(position));
            if ((fvf & GR_FVF_GROUP) && v < geo.vertexGroups.size())
                std::memcpy(vertex.data() + 12, &geo.vertexGroups[v], 4);
            out.Append(vertex);
        }
        MdlPutAll(&out, geo.groups);
        MdlPutAll(&out, geo.palette);
        for (uint32_t seam : geo.seams) {
            out.Put(seam);
            out.Put(uint32_t(0x1234));
            out.Put(uint32_t(0x5678));
        }
    }
    for (const MdlTestCollision& collision : g.collisions) {
        out.Put(uint32_t(collision.indices.size()));
        out.Put(collision.vertexCount);
        MdlPutAll(&out, collision.indices);
        for (uint32_t v = 0; v < collision.vertexCount; ++v) {
            float position[3] = {float(v), 2.0f, 3.0f};
            out.Put(position);
        }
    }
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
        out.Zeros(84 * size_t(g.streakEmitters));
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
            out.Put(cloud);
        }
        for (size_t e = 0; e < g.emitterAttach.size(); ++e) {
            MdlFileEmitter emitter{};
            emitter.data0[0] = uint8_t(e); // tells the emitters apart after sorting
            emitter.attachPoint = g.emitterAttach[e];
            out.Put(emitter);
        }
        for (size_t p = 0; p < g.planeTypes.size(); ++p) {
            float plane[4] = {0.0f, 0.0f, 1.0f, float(p)};
            out.Put(plane);
        }
        for (size_t p = 0; p < g.planeTypes.size(); ++p)
            out.Put(0.5f);
        MdlPutAll(&out, g.planeTypes);
    }
    out.Append(g.trailing);
    return out.Bytes();
}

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
    for (const MdlTestNode& node : s.nodes)
        out.Put(node.entry);
    for (const MdlTestNode& node : s.nodes) {
        for (uint32_t t = 0; t < 3; ++t)
            out.Put(uint16_t(node.times[t].size()));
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
    auto texData = [&](size_t k) {
        return k < s.texTrackData.size() ? s.texTrackData[k] : MdlTestTexTrackData{};
    };
    for (size_t k = 0; k < s.texTracks.size(); ++k) {
        MdlTestTexTrackData data = texData(k);
        out.Put(MdlFileTexTrack{{data.base[0], data.base[1], data.base[2]}, data.flags,
                                s.texTracks[k].key});
    }
    for (size_t k = 0; k < s.texTracks.size(); ++k) {
        const MdlTestKeyed& track = s.texTracks[k];
        MdlTestTexTrackData data = texData(k);
        out.Put(uint16_t(track.times.size()));
        out.Put(uint16_t(0));
        if (data.values.empty()) {
            MdlPutTimes(&out, track.times, 12);
        } else {
            MdlPutAll(&out, track.times);
            MdlPutAll(&out, data.values);
        }
    }
    MdlPutKeyed(&out, s.colorAnims, 4);
    MdlPutKeyed(&out, s.keyedA, 4);
    MdlPutKeyed(&out, s.keyedB, 4);
    MdlPutKeyed(&out, s.keyedC, 1);
    MdlPutKeyed(&out, s.keyedD, 16);
    for (const MdlTestSpawn& spawn : s.spawns)
        out.Put(spawn.time);
    for (const MdlTestSpawn& spawn : s.spawns) {
        out.Put(spawn.skip);
        out.Put(spawn.file);
    }
    out.Append(s.trailing);
    return out.Bytes();
}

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

MdlBytes MdlWriteEffects() {
    MdlBytes bytes(140 + 2 * 24, 0);
    auto put = [&](uint32_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); };
    auto link = [&](uint32_t at, uint32_t to) { put(at, to - at); };
    std::memcpy(bytes.data(), "AMET", 4);
    put(4, 1);
    put(16, 2);
    link(28, 76);
    for (uint32_t i = 0; i < 2; ++i) {
        uint32_t record = 84 + 28 * i, arrays = 140 + 24 * i;
        link(76 + 4 * i, record);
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
