// Hand-built path planes written as Bloated Path chunks: every record field is the
// test's, so each bound of the reader can be set at its limit and one past it.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace pathtest {

constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kY = 0x40000000;    // first Y node reference
constexpr uint32_t kSink = 0x80000000; // first sink reference

struct Trap {
    uint32_t ul = kNone, ur = kNone, ll = kNone, lr = kNone;
    uint16_t portalLeft = 0xFFFF, portalRight = 0xFFFF;
    float topY, bottomY, topLeftX, topRightX, bottomLeftX, bottomRightX;
};

struct XNode {
    uint32_t first, second, right, left;
};

struct YNode {
    uint32_t vertex, above, below;
};

struct Portal {
    uint16_t count, first, other, id;
    uint8_t flags = 0;
};

struct Plane {
    std::vector<float> seeds; // x, y pairs
    std::vector<float> vertices;
    std::vector<Trap> traps;
    uint8_t rootType = 2;
    std::vector<XNode> xNodes;
    std::vector<YNode> yNodes;
    std::vector<uint32_t> sinks;
    std::vector<uint32_t> list;
    std::vector<Portal> portals;
};

struct Obstacles {
    uint16_t cols = 0, rows = 0;
    std::vector<uint8_t> counts;
    std::vector<uint16_t> firsts;
    std::vector<float> entries; // x, y, radius
};

struct File {
    uint32_t magic = 0xEEFE704C, version = 12, sequence = 3;
    uint8_t skippedTag = 7;
    std::vector<Plane> planes;
    std::vector<uint16_t> props; // propCount = size
    Obstacles obstacles;
    uint32_t checksum = 0;
    uint8_t mismatch = 0;
    // Bytes taken off the end of a sub-chunk's payload: key plane * 256 + tag, or
    // 0x10000 + tag for the chunk's top-level sub-chunks.
    std::map<uint32_t, uint32_t> cut;
    uint32_t seedLength = 16; // the length field's bytes per seed point
};

class Writer {
public:
    explicit Writer(const File& f) : m_f(f) {}

    std::vector<uint8_t> Write() {
        Put32(m_f.magic);
        Put32(m_f.version);
        Put32(m_f.sequence);
        size_t at = Begin(m_f.skippedTag);
        Put16(1);
        PutF(0);
        PutF(0);
        End(at, 0x10000 + 7);
        size_t planes = Begin(8);
        Put32(uint32_t(m_f.planes.size()));
        for (size_t i = 0; i < m_f.planes.size(); ++i)
            WritePlane(uint32_t(i), m_f.planes[i]);
        End(planes, 0x10000 + 8);
        at = Begin(12);
        Put16(uint16_t(m_f.props.size()));
        for (uint16_t p : m_f.props)
            Put16(p);
        End(at, 0x10000 + 12);
        at = Begin(13);
        const Obstacles& o = m_f.obstacles;
        Put16(o.cols);
        Put16(o.rows);
        Put16(uint16_t(o.entries.size() / 3));
        for (size_t i = 0; i < o.counts.size(); ++i) {
            m_out.push_back(o.counts[i]);
            Put16(o.firsts[i]);
        }
        for (float v : o.entries)
            PutF(v);
        End(at, 0x10000 + 13);
        at = Begin(14);
        Put32(m_f.checksum);
        m_out.push_back(m_f.mismatch);
        End(at, 0x10000 + 14);
        at = Begin(255);
        End(at, 0x10000 + 255);
        return m_out;
    }

private:
    void Put16(uint16_t v) {
        m_out.push_back(uint8_t(v));
        m_out.push_back(uint8_t(v >> 8));
    }
    void Put32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m_out.push_back(uint8_t(v >> (8 * i)));
    }
    void PutF(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        Put32(bits);
    }
    size_t Begin(uint8_t tag) {
        m_out.push_back(tag);
        size_t at = m_out.size();
        Put32(0);
        return at;
    }
    void End(size_t at, uint32_t key) {
        auto it = m_f.cut.find(key);
        if (it != m_f.cut.end())
            m_out.resize(m_out.size() - it->second);
        uint32_t length = uint32_t(m_out.size() - at - 4);
        for (int i = 0; i < 4; ++i)
            m_out[at + i] = uint8_t(length >> (8 * i));
    }
    void WritePlane(uint32_t index, const Plane& p) {
        uint32_t key = index * 256;
        size_t at = Begin(0);
        for (uint32_t c :
             {uint32_t(p.seeds.size() / 2), uint32_t(p.vertices.size() / 2),
              uint32_t(p.traps.size()), uint32_t(p.xNodes.size()), uint32_t(p.yNodes.size()),
              uint32_t(p.sinks.size()), uint32_t(p.portals.size()), uint32_t(p.list.size())})
            Put32(c);
        End(at, key + 0);
        // The format's seed length field is not the size of what follows.
        m_out.push_back(11);
        Put32(uint32_t(p.seeds.size() / 2) * m_f.seedLength);
        for (float v : p.seeds)
            PutF(v);
        at = Begin(1);
        for (float v : p.vertices)
            PutF(v);
        End(at, key + 1);
        at = Begin(2);
        for (const Trap& t : p.traps) {
            Put32(t.ul);
            Put32(t.ur);
            Put32(t.ll);
            Put32(t.lr);
            Put16(t.portalLeft);
            Put16(t.portalRight);
            for (float v :
                 {t.topY, t.bottomY, t.topLeftX, t.topRightX, t.bottomLeftX, t.bottomRightX})
                PutF(v);
        }
        End(at, key + 2);
        at = Begin(3);
        m_out.push_back(p.rootType);
        End(at, key + 3);
        at = Begin(4);
        for (const XNode& n : p.xNodes)
            for (uint32_t v : {n.first, n.second, n.right, n.left})
                Put32(v);
        End(at, key + 4);
        at = Begin(5);
        for (const YNode& n : p.yNodes)
            for (uint32_t v : {n.vertex, n.above, n.below})
                Put32(v);
        End(at, key + 5);
        at = Begin(6);
        for (uint32_t s : p.sinks)
            Put32(s);
        End(at, key + 6);
        at = Begin(10);
        for (uint32_t s : p.list)
            Put32(s);
        End(at, key + 10);
        at = Begin(9);
        for (const Portal& q : p.portals) {
            Put16(q.count);
            Put16(q.first);
            Put16(q.other);
            Put16(q.id);
            m_out.push_back(q.flags);
        }
        End(at, key + 9);
    }

    const File& m_f;
    std::vector<uint8_t> m_out;
};

inline std::vector<uint8_t> Write(const File& f) {
    return Writer(f).Write();
}

// Plane 0: the square [0, 300]² with the hole [100, 200]²: T0 below the hole, T1 left
// of it, T2 right of it, T3 above it. T2's right side is portal 0 (id 5) to plane 1.
inline Plane SquareWithHole() {
    Plane p;
    p.seeds = {150, 50};
    // Hole corners 0-3, square corners 4-7.
    p.vertices = {100, 100, 100, 200, 200, 100, 200, 200, 0, 0, 0, 300, 300, 0, 300, 300};
    p.traps = {
        {kNone, kNone, kNone, kNone, 0xFFFF, 0xFFFF, 100, 0, 0, 300, 0, 300},
        {kNone, kNone, 0, kNone, 0xFFFF, 0xFFFF, 200, 100, 0, 100, 0, 100},
        {kNone, kNone, 0, kNone, 0xFFFF, 0, 200, 100, 200, 300, 200, 300},
        {kNone, kNone, 1, 2, 0xFFFF, 0xFFFF, 300, 200, 0, 300, 0, 300},
    };
    p.traps[0].ul = 1;
    p.traps[0].ur = 2;
    p.traps[1].ul = 3;
    p.traps[2].ul = 3;
    p.rootType = 1;
    // Y0 (0, 0): above Y1, below nothing. Y1 (0, 300): above nothing, below X0.
    // X0 (x = 0, upward): left nothing, right X1. X1 (x = 300): right nothing, left Y2.
    // Y2 (100, 100): above Y3, below T0. Y3 (100, 200): above T3, below X2.
    // X2 (x = 100): left T1, right X3. X3 (x = 200): left the hole, right T2.
    p.yNodes = {{4, kY + 1, kNone}, {5, kNone, 0}, {0, kY + 3, kSink + 0}, {1, kSink + 3, 2}};
    p.xNodes = {
        {4, 5, 1, kNone}, {6, 7, kNone, kY + 2}, {0, 1, 3, kSink + 1}, {2, 3, kSink + 2, kNone}};
    p.sinks = {0, 1, 2, 3};
    p.list = {2};
    p.portals = {{1, 0, 1, 5, 0}};
    return p;
}

// Plane 1: [400, 600] x [0, 100] cut by the segment (450, 0)-(550, 100): A left of it,
// B right. A's left side is portal 0 (id 5) back to plane 0.
inline Plane SlantedPair() {
    Plane p;
    p.vertices = {450, 0, 550, 100};
    p.traps = {
        {kNone, kNone, kNone, kNone, 0, 0xFFFF, 100, 0, 400, 550, 400, 450},
        {kNone, kNone, kNone, kNone, 0xFFFF, 0xFFFF, 100, 0, 550, 600, 450, 600},
    };
    p.rootType = 0;
    p.xNodes = {{0, 1, kSink + 1, kSink + 0}};
    p.sinks = {0, 1};
    p.list = {0};
    p.portals = {{1, 0, 0, 5, 4}};
    return p;
}

// A plane without nodes.
inline Plane Empty() {
    Plane p;
    p.rootType = 2;
    return p;
}

inline File TwoPlanes() {
    File f;
    f.planes = {SquareWithHole(), SlantedPair()};
    f.props = {0, 9};
    return f;
}

} // namespace pathtest
