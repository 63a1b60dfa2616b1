// The segments of one path plane under construction, kept in a binary space partition so
// that a new segment finds where it meets the earlier ones without testing every pair.
// Double precision, exact comparisons: the 0.01 tolerances belong to the plane builder.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BlockPool.h"

#include <cstdint>

namespace IPath {

struct BuildVec {
    double x, y;
};

// The upper point is the end with the greater y, at equal y the greater x.
struct BuildSegment {
    BuildVec upper;
    BuildVec lower;
    BuildVec vector; // lower - upper
    uint16_t plane;
    int16_t portal; // index among the plane's portal records, -1 for none
};

struct BspNode {
    BuildVec upper, lower, vector;
    uint32_t portal; // 1 when the segment is a portal
    BspNode* back;
    BspNode* front;
};

// A stretch [start, end] of the inserted segment that lies on earlier segments.
struct RangeEntry {
    double start, end;
};

// t along the inserted segment (0 its upper point, 1 its lower point); newVertex is 0
// where the point is already an end of an earlier segment.
struct SplitParam {
    double t;
    uint32_t newVertex;
};

// The point of a split parameter: upper + t * vector, as the servers compute it (a
// crossing may lie a rounding error off the segment it crosses; the plane builder's
// 0.01 tolerances absorb that).
BuildVec SplitPoint(const BuildSegment& segment, double t);

} // namespace IPath

class PathBsp {
public:
    explicit PathBsp(uint32_t plane) : m_plane(plane) {}
    ~PathBsp() = default;
    PathBsp(const PathBsp&) = delete;
    PathBsp& operator=(const PathBsp&) = delete;

    // Appends the segment's sorted split parameters to params, sets trimmed to the part
    // between the first and the last of them and stores that part. False (nothing
    // appended or stored) when the segment lies wholly on earlier ones.
    bool Insert(const IPath::BuildSegment& segment, IPath::BuildSegment* trimmed,
                TArray<IPath::SplitParam>* params);

    // Empties the partition for another plane, keeping its storage.
    void Reset(uint32_t plane);

    // The stretches of the last inserted segment that lie on earlier segments, sorted,
    // disjoint.
    const TArray<IPath::RangeEntry>& GetRanges() const { return m_ranges; }
    uint32_t GetPlane() const { return m_plane; }

private:
    IPath::BspNode* INewNode(const IPath::BuildSegment& segment);
    void IAddRange(double start, double end);

    uint32_t m_plane;
    IPath::BspNode* m_root = nullptr;
    TArray<IPath::BspNode*> m_stack{64};
    TArray<IPath::BspNode**> m_slots{64};
    TArray<IPath::RangeEntry> m_ranges{16};
    TArray<IPath::SplitParam> m_params{16};
    CBlockPool m_nodePool;
};
