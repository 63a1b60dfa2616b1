// The plane builder: one walkable plane of a map as a trapezoidal map with its search
// DAG, made from the plane's segments (cut where they cross by PathBsp), kept only where
// the flood from the seed points reaches, with the portal sides gathered. Double
// precision with 0.01 tolerances where pieces end on earlier segments; the written
// form (floats, output numbering) is the writer's business.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BlockPool.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Path/PathBsp.h"

#include <cstdint>

namespace IPath {

constexpr double BUILD_TOLERANCE = 0.01;

// A vertex of the plane snapped to the 0.01 grid.
class CVertexKey {
public:
    CVertexKey() = default;
    CVertexKey(double x, double y) : x(x), y(y) {}
    uint32_t GetHash() const;
    bool operator==(const CVertexKey& other) const { return x == other.x && y == other.y; }
    double x = 0, y = 0;
};

struct CVertex : CVertexKey {
    THashLink<CVertex> link;
    uint32_t outputIndex;
    uint32_t hash;
};

// trunc(v / 0.01) * 0.01.
double BuildSnap(double v);

struct BuildSeed {
    double x, y;
    int16_t plane;
};

// A portal record of the plane as the input gives it.
struct BuildPortalInput {
    uint16_t plane;
    uint16_t otherPlane;
    uint16_t portalId;
    uint8_t sideFlags; // 1 and 2: which side may be crossed
};

namespace IBuild {

enum : uint8_t { X_NODE = 0, Y_NODE = 1, SINK_NODE = 2 };
enum : uint8_t {
    NODE_REACHED = 1,
    NODE_DEAD = 2,
    NODE_SEEN = 4,
    NODE_NUMBERED = 8,
    NODE_VISITED = 16,
};
enum : uint32_t { SIDE_LEFT = 0, SIDE_RIGHT = 1 };
constexpr uint8_t PORTAL_FLAG_NO_SEARCH = 4;

struct Trapezoid;

struct QueryNodeContainer {
    uint8_t type;
    uint8_t flags;
    uint32_t id;
    Trapezoid* trapezoid;       // sink
    BuildVec point;             // Y node
    BuildSegment segment;       // X node
    QueryNodeContainer* child[2]; // Y: above, below; X: cross <= 0, cross > 0
};

struct Trapezoid {
    uint32_t id;
    uint32_t outputIndex;
    Trapezoid* above[2]; // across the top edge, the left one first
    Trapezoid* below[2];
    uint16_t portalLeft, portalRight;
    const BuildSegment* left; // null: unbounded
    const BuildSegment* right;
    double topLeftX, topRightX;
    BuildVec top;
    double bottomLeftX, bottomRightX;
    BuildVec bottom;
    QueryNodeContainer* sink;
    Trapezoid* prev; // the builder's trapezoid list
    Trapezoid* next;
};

struct TrapezoidTag {
    Trapezoid* trapezoid;
    TrapezoidTag* next;
};

struct PortalSide {
    uint32_t count;
    TrapezoidTag* first;  // while gathering
    uint32_t firstIndex;  // into the portal trapezoid list, once gathered
};

struct Portal {
    uint16_t otherPlane;
    uint16_t portalId;
    uint8_t flags;
    uint8_t sideFlags;
    PortalSide trapezoidList[2]; // SIDE_LEFT, SIDE_RIGHT
};

} // namespace IBuild

// The extent of one side of a portal between planes, shared by every plane of a bloat
// so that the second plane of the portal sees the first one's.
struct PortalExtent {
    uint32_t key; // plane << 16 | portal id
    double topY, topX, bottomY, bottomX;
};

} // namespace IPath

class PathPortalExtents {
public:
    const IPath::PortalExtent* Find(uint32_t key) const;
    void Record(const IPath::PortalExtent& extent);

private:
    TArray<IPath::PortalExtent> m_entries;
};

struct PathBuildPoint {
    IPath::BuildVec p;
    double t;
};

class PathBuilder {
public:
    PathBuilder();
    ~PathBuilder();
    PathBuilder(const PathBuilder&) = delete;
    PathBuilder& operator=(const PathBuilder&) = delete;

    // The whole plane: segments, clean-up, flood, dead nodes, portals, bounds check.
    // False when the plane fails (the failure flag); the builder then holds what was
    // made up to that point.
    bool Build(uint32_t plane, uint32_t segmentCount, const IPath::BuildSegment* segments,
               uint32_t portalCount, const IPath::BuildPortalInput* portals, uint32_t seedCount,
               const IPath::BuildSeed* seeds, MsProgress* progress, PathPortalExtents* extents);

    // The steps of Build. Begin makes the single unbounded trapezoid; on a builder that
    // built before it first empties it, keeping its storage for the next plane.
    void Begin(uint32_t plane, uint32_t segmentCount);
    void InsertSegment(const IPath::BuildSegment& segment);
    // One degenerate-trapezoid pass; the number removed.
    uint32_t RemoveDegenerate();
    void Flood(uint32_t seedCount, const IPath::BuildSeed* seeds);
    void DeleteDead();
    void PortalPass(uint32_t portalCount, const IPath::BuildPortalInput* portals,
                    PathPortalExtents* extents);
    // Logs and fails on a remaining trapezoid with an infinite bound.
    void CheckBounds();

    IPath::IBuild::Trapezoid* Locate(double x, double y) const;

    bool Failed() const { return m_failed; }
    uint32_t GetPlane() const { return m_plane; }
    IPath::IBuild::QueryNodeContainer* GetRoot() const { return m_root; }
    IPath::IBuild::Trapezoid* GetFirstTrapezoid() const { return m_first; }
    uint32_t GetTrapezoidCount() const { return m_trapezoidCount; }
    // In registration order.
    const TArray<IPath::CVertex*>& GetVertices() const { return m_vertexList; }
    const IPath::CVertex* FindVertex(double x, double y) const;
    const TArray<IPath::IBuild::Portal>& GetPortals() const { return m_portals; }
    const TArray<IPath::IBuild::Trapezoid*>& GetPortalTrapezoids() const {
        return m_portalTrapezoids;
    }
    const TArray<IPath::BuildSeed>& GetSeeds() const { return m_seeds; }

private:
    using Trapezoid = IPath::IBuild::Trapezoid;
    using Node = IPath::IBuild::QueryNodeContainer;

    void IFail();
    void IReset();
    void IFreeNode(Node* n);
    Trapezoid* INewTrapezoid();
    void IFreeTrapezoid(Trapezoid* t);
    Node* INewNode(uint8_t type);
    Node* INewSink(Trapezoid* t);
    void IRegisterVertex(double x, double y);
    void ISetBounds(Trapezoid* t) const;
    Trapezoid* ISplitHorizontal(Trapezoid* t, const IPath::BuildVec& p, Trapezoid** lower);
    void IInsertPiece(IPath::BuildSegment* piece);
    bool IThread(IPath::BuildSegment* piece, Trapezoid* first);
    void ISplicePortal(Trapezoid* t, uint32_t side, const IPath::PortalExtent& extent);

    bool m_failed = false;
    uint32_t m_plane = 0;
    Node* m_root = nullptr;
    Trapezoid* m_first = nullptr;
    Trapezoid* m_last = nullptr;
    uint32_t m_trapezoidCount = 0;
    uint32_t m_nextTrapezoidId = 1;
    uint32_t m_nextNodeId = 1;
    TArray<IPath::BuildSeed> m_seeds{10};
    TArray<IPath::IBuild::Portal> m_portals{16};
    TArray<Trapezoid*> m_portalTrapezoids{64};
    IPath::BuildSegment* m_subsegments = nullptr;
    uint32_t m_subsegmentCount = 0;
    uint32_t m_subsegmentTerm = 0;
    uint32_t m_subsegmentCapacity = 0;
    uint32_t m_liveNodes = 0;
    THash<IPath::CVertex, IPath::CVertexKey> m_vertexHash;
    TArray<IPath::CVertex*> m_vertexList{256};
    PathBsp* m_bsp = nullptr;
    CBlockPool m_nodePool;
    CBlockPool m_trapezoidPool;
    CBlockPool m_tagPool;
    CBlockPool m_piecePool; // pieces beyond the reserved array
    CBlockPool m_vertexPool;
    TArray<Node*> m_nodeList{64};
    TArray<Node*> m_stack{64};
    TArray<Trapezoid*> m_deleteQueue{64};
    TArray<IPath::SplitParam> m_params{16};
    TArray<PathBuildPoint> m_points{16};
    TArray<Trapezoid*> m_crossed{64};
    TArray<Trapezoid*> m_climb{16};
    TArray<uint8_t> m_boundaryRight{64};
};
