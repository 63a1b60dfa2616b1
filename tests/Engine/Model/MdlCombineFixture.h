// Geometry and skeleton records built in memory for the combining tests and benchmark:
// parts of a character over one skeleton, with every field the combine reads.
#pragma once

#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlModel.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace mdlcb {

// Must name the fields of CbVertex, as CbGeom puts this format in the header of the raw vertices:
// 12 bytes of position, 4 of group, 12 of normal and 8 of texture coordinates make 36.
constexpr uint32_t kCbFvf = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORD0;

struct CbLayer {
    uint32_t mode = 6, flags = 0x1, array = 0, hash = 0, op = 0, path = 0;
};
struct CbMtl {
    uint32_t renderFlags = 0, kind = 0, sort = 0, key = 0, shader = 0;
    std::vector<CbLayer> layers = {CbLayer{}};
};
struct CbBinary {
    uint32_t renderFlags = 0, file = 0, key = 0;
    std::vector<MdlBinaryTex> texs;
    std::vector<std::pair<uint32_t, uint32_t>> consts; // {flags, key}
    std::vector<MdlBinaryParam> params;
};
struct CbVertex {
    float pos[3];
    uint32_t group;
    float normal[3];
    float uv[2];
};
static_assert(sizeof(CbVertex) == 36);
struct CbGeoset {
    // Counts through the layered materials first and then the binary ones: in a file with one of
    // each, 1 is the binary material.
    uint16_t mtl = 0;
    std::vector<uint16_t> idx[3]; // empty levels 1 and 2: the previous level's list
    std::vector<CbVertex> verts;
    // Bones per group; palette holds the bones of the groups in a row, so the sizes must add up to
    // its length. Groups {2, 1} over palette {kHead, kNeck, kHead} give group 0 head and neck and
    // group 1 the head.
    std::vector<uint32_t> groups = {1};
    std::vector<uint32_t> palette = {0};
    std::vector<std::array<uint32_t, 3>> seams; // {vertex, key word 1, key word 2}
};
struct CbFile {
    std::u16string name = u"C:\\art\\body.mdl";
    // The signatures equal those CbSkel sets: a file with another modelSig is left out of the
    // combine and its result is 0, where a used file's result is its classFlags.
    uint32_t modelSig = 7, visSig = 9, classFlags = 0x100, geometryFlags = 0;
    std::vector<std::u16string> texNames = {u"skin.tex"};
    std::vector<CbMtl> mtls = {CbMtl{}};
    std::vector<CbBinary> binary;
    std::vector<std::u16string> mtlNames;
    std::vector<CbGeoset> geosets;
    // One list per visibility track, of {type, index} pairs; type 0 is a geoset and 2 a cloud.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> visLists;
};

// A triangle of three vertices of group 0 at x0.
inline CbGeoset CbTriangle(float x0, uint16_t mtl = 0, uint32_t bone = 0) {
    CbGeoset g;
    g.mtl = mtl;
    g.palette = {bone};
    g.idx[0] = {0, 1, 2};
    for (uint32_t v = 0; v < 3; ++v)
        g.verts.push_back({{x0 + float(v), 0, 0}, 0, {0, 0, 1}, {0.1f * float(v), 0}});
    return g;
}

template <class T> inline void CbPut(std::vector<uint8_t>* out, const T& value) {
    const auto* b = reinterpret_cast<const uint8_t*>(&value);
    out->insert(out->end(), b, b + sizeof(T));
}

inline MdlNameList CbNames(CModelFile* file, const std::vector<std::u16string>& names) {
    // One block holds the pointers and, behind them, the strings with their terminators; pointers
    // come first to stay aligned. With 8-byte pointers the single name skin.tex takes 8 + 2 * 9 =
    // 26 bytes.
    size_t bytes = sizeof(char16_t*) * names.size();
    for (const auto& n : names)
        bytes += 2 * (n.size() + 1);
    auto* block = static_cast<uint8_t*>(file->Keep(bytes));
    auto** ptrs = reinterpret_cast<const char16_t**>(block);
    uint8_t* at = block + sizeof(char16_t*) * names.size();
    for (size_t i = 0; i < names.size(); ++i) {
        std::memcpy(at, names[i].c_str(), 2 * (names[i].size() + 1));
        ptrs[i] = reinterpret_cast<const char16_t*>(at);
        at += 2 * (names[i].size() + 1);
    }
    return {uint32_t(names.size()), ptrs};
}

inline const uint8_t* CbKeepBytes(CModelFile* file, const std::vector<uint8_t>& bytes) {
    // The caller's vector is gone after its loop turn, so the file needs a copy of its own. The
    // extra byte keeps the request above zero for an empty vector.
    auto* at = static_cast<uint8_t*>(file->Keep(bytes.size() + 1));
    std::memcpy(at, bytes.data(), bytes.size());
    return at;
}

inline CModelGeom* CbGeom(const CbFile& f) {
    CModelGeom* g = CModelGeom::Create(f.name.c_str());
    g->m_modelSig = f.modelSig;
    g->m_visSig = f.visSig;
    g->m_classFlags = f.classFlags;
    g->m_geometryFlags = f.geometryFlags;
    g->m_texNames = CbNames(g, f.texNames);
    MdlLayeredMtls& lt = g->m_layeredMtls;
    lt.mtlCount = uint32_t(f.mtls.size());
    for (const CbMtl& m : f.mtls)
        lt.texCount += uint32_t(m.layers.size());
    // Seven words per material and seven per layer, so the layers must be counted first: one
    // material with one layer takes 4 * 2 * 7 = 56 bytes.
    lt.block = static_cast<uint32_t*>(g->Keep(4 * (uint64_t(lt.mtlCount) + lt.texCount) * 7));
    // Materials are stored as rows, layers as columns: Tex(field) is an array over the layers of
    // the whole file. The counter therefore runs on across materials and must not be reset for
    // each.
    uint32_t layer = 0;
    for (uint32_t i = 0; i < lt.mtlCount; ++i) {
        const CbMtl& m = f.mtls[i];
        uint32_t* r = lt.Mtl(i);
        r[MDL_LMTL_RENDER_FLAGS] = m.renderFlags;
        r[MDL_LMTL_KIND] = m.kind;
        r[MDL_LMTL_TEX_COUNT] = uint32_t(m.layers.size());
        r[MDL_LMTL_SORT] = m.sort;
        r[MDL_LMTL_KEY] = m.key;
        r[MDL_LMTL_SHADER] = m.shader;
        for (const CbLayer& l : m.layers) {
            lt.Tex(MDL_LTEX_MODE)[layer] = l.mode;
            lt.Tex(MDL_LTEX_FLAGS)[layer] = l.flags;
            lt.Tex(MDL_LTEX_ARRAY)[layer] = l.array;
            lt.Tex(MDL_LTEX_HASH)[layer] = l.hash;
            lt.Tex(MDL_LTEX_OPERATION)[layer] = l.op;
            lt.Tex(MDL_LTEX_PATH)[layer] = l.path;
            ++layer;
        }
    }
    MdlBinaryMtls& bt = g->m_binaryMtls;
    bt.mtlCount = uint32_t(f.binary.size());
    for (const CbBinary& b : f.binary) {
        bt.texCount += uint32_t(b.texs.size());
        bt.constCount += uint32_t(b.consts.size());
        bt.paramCount += uint32_t(b.params.size());
    }
    bt.block = static_cast<uint32_t*>(g->Keep(36 * uint64_t(bt.mtlCount) + 8));
    bt.consts = static_cast<MdlBinaryConst*>(g->Keep(sizeof(MdlBinaryConst) * (bt.constCount + 1)));
    bt.texs = static_cast<MdlBinaryTex*>(g->Keep(sizeof(MdlBinaryTex) * (bt.texCount + 1)));
    bt.params = static_cast<MdlBinaryParam*>(g->Keep(sizeof(MdlBinaryParam) * (bt.paramCount + 1)));
    uint32_t tex = 0, cst = 0, prm = 0;
    for (uint32_t i = 0; i < bt.mtlCount; ++i) {
        const CbBinary& b = f.binary[i];
        uint32_t* r = bt.Mtl(i);
        r[MDL_BMTL_RENDER_FLAGS] = b.renderFlags;
        r[MDL_BMTL_FILE] = b.file;
        r[MDL_BMTL_TEX_COUNT] = uint32_t(b.texs.size());
        r[MDL_BMTL_KEY] = b.key;
        // Constants get a range, textures and parameters only a count, so those must lie in
        // material order. Two materials with 2 and 1 constants have the ranges 0 to 2 and 2 to 3,
        // end not included.
        r[MDL_BMTL_CONST_FIRST] = cst;
        r[MDL_BMTL_CONST_END] = cst + uint32_t(b.consts.size());
        r[MDL_BMTL_PARAM_COUNT] = uint32_t(b.params.size());
        for (const MdlBinaryTex& t : b.texs)
            bt.texs[tex++] = t;
        for (const auto& [flags, key] : b.consts)
            bt.consts[cst++] = {flags, key, 5, 77, "Color"};
        for (const MdlBinaryParam& x : b.params)
            bt.params[prm++] = x;
    }
    g->m_mtlNames = CbNames(g, f.mtlNames);
    g->m_geoCount = uint32_t(f.geosets.size());
    g->m_geoHdrs = static_cast<const uint8_t**>(g->Keep(sizeof(uint8_t*) * (f.geosets.size() + 1)));
    for (size_t i = 0; i < f.geosets.size(); ++i) {
        const CbGeoset& s = f.geosets[i];
        const std::vector<uint16_t>* lists[3] = {&s.idx[0], &s.idx[0], &s.idx[0]};
        if (!s.idx[1].empty())
            lists[1] = &s.idx[1];
        // Falls back on the level 1 just settled, not on idx[1], which may itself be empty and
        // stand for level 0.
        lists[2] = s.idx[2].empty() ? lists[1] : &s.idx[2];
        MdlFileGeosetHeader h{
            s.mtl,
            0,
            {uint32_t(lists[0]->size()), uint32_t(lists[1]->size()), uint32_t(lists[2]->size())},
            uint32_t(s.verts.size()),
            kCbFvf,
            uint32_t(s.groups.size()),
            uint32_t(s.palette.size()),
            uint32_t(s.seams.size())};
        // The record is packed as header, index lists, vertices, group sizes, palette and seams.
        // The lengths stand only in the header, so the writes below must keep this order.
        std::vector<uint8_t> rec;
        CbPut(&rec, h);
        // A level is written only if its count differs from that of the level before; an equal
        // count stands for a repeated list. With 6 indices at level 0, 3 at level 1 and none given
        // for level 2, 9 are written. A level's own list must therefore differ in length from the
        // previous one.
        for (int l = 0; l < 3; ++l)
            if (l == 0 || lists[l]->size() != lists[l - 1]->size())
                for (uint16_t x : *lists[l])
                    CbPut(&rec, x);
        for (const CbVertex& v : s.verts)
            CbPut(&rec, v);
        for (uint32_t x : s.groups)
            CbPut(&rec, x);
        for (uint32_t x : s.palette)
            CbPut(&rec, x);
        for (const auto& seam : s.seams)
            for (uint32_t x : seam)
                CbPut(&rec, x);
        g->m_geoHdrs[i] = CbKeepBytes(g, rec);
    }
    g->m_visLists.count = uint32_t(f.visLists.size());
    g->m_visLists.records =
        static_cast<const uint8_t**>(g->Keep(sizeof(uint8_t*) * (f.visLists.size() + 1)));
    for (size_t t = 0; t < f.visLists.size(); ++t) {
        std::vector<uint8_t> rec;
        // The list {{0, 0}} becomes the words 1, 0, 0, and an empty list the single word 0.
        CbPut(&rec, uint32_t(f.visLists[t].size()));
        for (const auto& [type, index] : f.visLists[t]) {
            CbPut(&rec, type);
            CbPut(&rec, index);
        }
        g->m_visLists.records[t] = CbKeepBytes(g, rec);
    }
    return g;
}

// Bones: root 0, neck 1 (under 0), head 2 (under 1), spine 3 (under 0), unused 4 (under 0).
enum : uint32_t { kRoot, kNeck, kHead, kSpine, kUnused, kBones };

struct CbSkelDesc {
    std::vector<uint32_t> parents = {0, 1, 2, 1, 1}; // one-based, 0 root
    std::vector<MdlFileAttachPoint> points;
    uint32_t visTracks = 2;
    std::vector<uint32_t> texKeys;
};

inline CModelSkel* CbSkel(const CbSkelDesc& d) {
    CModelSkel* s = CModelSkel::Create(u"C:\\art\\char.mdl");
    s->m_modelSig = 7;
    s->m_visSig = 9;
    s->m_seqCount = 1;
    s->m_nodeCount = uint32_t(d.parents.size());
    s->m_nodes = static_cast<MdlNode*>(s->Keep(sizeof(MdlNode) * d.parents.size()));
    for (size_t i = 0; i < d.parents.size(); ++i) {
        s->m_nodes[i].entry = {{float(i), 0, 0}, d.parents[i] | 0x80000000};
        // Not a real address but a mark of the bone a node came from, 0x1030 for the spine, so a
        // test can see where it moved. A test that reads key tracks must set its own.
        s->m_nodes[i].tracks = reinterpret_cast<const uint8_t*>(uintptr_t(0x1000 + 16 * i));
    }
    s->m_attachCount = uint32_t(d.points.size());
    auto* points = static_cast<MdlFileAttachPoint*>(
        s->Keep(sizeof(MdlFileAttachPoint) * (d.points.size() + 1)));
    for (size_t i = 0; i < d.points.size(); ++i)
        points[i] = d.points[i];
    s->m_attachPoints = points;
    s->m_visTrackCount = d.visTracks;
    s->m_texTrackCount = uint32_t(d.texKeys.size());
    s->m_texTracks =
        static_cast<MdlTexTrack*>(s->Keep(sizeof(MdlTexTrack) * (d.texKeys.size() + 1)));
    for (size_t i = 0; i < d.texKeys.size(); ++i) {
        s->m_texTracks[i].entry.key = d.texKeys[i];
        // The position in texKeys tells which of two tracks with the same key was kept: of 0x11,
        // 0x22, 0x22, 0x33 the surviving 0x22 has 1.
        s->m_texTracks[i].entry.flags = uint32_t(i);
    }
    return s;
}

inline CbFile CbPart(const char16_t* name, std::vector<CbGeoset> geosets) {
    // What is not given stays at the defaults, so parts from one folder have equal materials and
    // textures and merge into one set until a test changes that.
    CbFile f;
    f.name = name;
    f.geosets = std::move(geosets);
    return f;
}

} // namespace mdlcb
