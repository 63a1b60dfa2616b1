/*
 * Owns a set of occluders and finds those whose centre lies within OCCLUDERS_REACH of a position.
 * Adding one only appends it to the list and marks the set dirty; the next query then rebuilds the
 * whole tree from that list. Tree nodes and query results merely point at occluders, which live
 * until OccludersDestroy.
 */
#include "Engine/Map/Occluders/Occluders.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"

#include <new>

namespace {

float IOccludersDistSq(const Coord3f& a, const Coord3f& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Trees of coincident centres are chains as long as half the occluders: no recursion.
void IOccludersFreeNodes(OccluderNode* root) {
    TArray<OccluderNode*> stack(64);
    for (OccluderNode* child : root->child)
        if (child)
            stack.Add(child);
    while (stack.Count()) {
        OccluderNode* node = *stack.Top();
        stack.Shrink(stack.Count() - 1);
        // The children are stacked before the node is freed, since its pointers cannot be read
        // afterwards.
        for (OccluderNode* child : node->child)
            if (child)
                stack.Add(child);
        MemFree(node);
    }
}

OccluderNode* IOccludersChild(OccluderNode* node, uint32_t side) {
    // The empty braces zero the new node; IOccludersInsert relies on null occluders and zero
    // radii.
    if (!node->child[side])
        node->child[side] = new (MemAlloc(sizeof(OccluderNode))) OccluderNode{};
    return node->child[side];
}

// A node keeps the first two occluders that reach it. Later ones descend on the side of the nearer
// of the two, whose radius first grows to take them in, so radius[side] bounds the distance from
// that occluder to each centre below it.
void IOccludersInsert(OccluderNode* node, Occluder* o) {
    for (;;) {
        if (!node->occluder[0]) {
            node->occluder[0] = o;
            return;
        }
        if (!node->occluder[1]) {
            node->occluder[1] = o;
            return;
        }
        const float dA = IOccludersDistSq(o->centre, node->occluder[0]->centre);
        const float dB = IOccludersDistSq(o->centre, node->occluder[1]->centre);
        // Ties go to side 1, which is why coincident centres form a chain.
        const uint32_t side = dB > dA ? 0 : 1;
        const float d = side ? dB : dA;
        // Compared as squares, so a root is taken only when the radius has to grow.
        if (node->radius[side] * node->radius[side] < d) {
            float r = d;
            MathFastSqrt(r);
            node->radius[side] = r;
        }
        node = IOccludersChild(node, side);
    }
}

void IOccludersBuild(OccludersData* set) {
    set->dirty = 0;
    IOccludersFreeNodes(&set->root);
    // The root is embedded in the set and not freed with its descendants, so its stale child
    // pointers must be cleared here.
    set->root = {};
    for (Occluder* o : set->occluders)
        IOccludersInsert(&set->root, o);
}

// Depth first: side A, everything below child A, side B, everything below child B.
void IOccludersQuery(const OccluderNode* root, const Coord3f& p, TArray<OccluderWalkStep>* walk,
                     TArray<Occluder*>* found) {
    walk->Shrink(0);
    walk->Add({root, 0});
    while (walk->Count()) {
        const OccluderWalkStep step = *walk->Top();
        walk->Shrink(walk->Count() - 1);
        // Side 1 goes on the stack before side 0's child, so that child's whole subtree is popped
        // first.
        if (step.side == 0)
            walk->Add({step.node, 1});
        const Occluder* o = step.node->occluder[step.side];
        // An empty slot has nothing below it: children are made only once both slots are taken.
        if (!o)
            continue;
        float d = IOccludersDistSq(o->centre, p);
        if (d <= OCCLUDERS_REACH * OCCLUDERS_REACH)
            found->Add(const_cast<Occluder*>(o));
        const OccluderNode* child = step.node->child[step.side];
        if (child) {
            MathFastSqrt(d);
            // By the triangle inequality, nothing below can be in reach once d exceeds the reach
            // plus the radius. With a radius of 3000, the subtree is skipped beyond 23000.
            if (d <= OCCLUDERS_REACH + step.node->radius[step.side])
                walk->Add({child, 0});
        }
    }
}

} // namespace

OccludersData* OccludersCreate() {
    return new (MemAlloc(sizeof(OccludersData))) OccludersData;
}

void OccludersDestroy(OccludersData* set) {
    if (!set)
        return;
    for (Occluder* o : set->occluders) {
        HandleCloseIfValid(o->debugModel);
        o->~Occluder();
        MemFree(o);
    }
    IOccludersFreeNodes(&set->root);
    set->~OccludersData();
    MemFree(set);
}

uint32_t OccludersAdd(OccludersData* set, const Coord3f* vertices, uint32_t count, uint32_t id) {
    Occluder* o = new (MemAlloc(sizeof(Occluder))) Occluder;
    o->id = id;
    o->debugModel = nullptr;
    o->vertices.Add(vertices, count);
    Coord3f sum = {0, 0, 0};
    for (const Coord3f& v : o->vertices) {
        sum.x += v.x;
        sum.y += v.y;
        sum.z += v.z;
    }
    // No vertices: the centre stays at the origin rather than 0/0.
    const float n = count ? float(count) : 1.0f;
    o->centre = {sum.x / n, sum.y / n, sum.z / n};
    set->dirty = 1;
    return set->occluders.Add(o);
}

// Appends to found without emptying it, so a caller that wants only this query's results must
// clear the array first, as OccludersGetTriangles does.
void OccludersQuery(OccludersData* set, const Coord3f& position, TArray<Occluder*>* found) {
    if (set->dirty)
        IOccludersBuild(set);
    IOccludersQuery(&set->root, position, &set->walk, found);
}

void OccludersGetTriangles(OccludersData* set, const Coord3f& position,
                           TArray<Coord3f>* triangles) {
    TArray<Occluder*>& found = set->found;
    found.Shrink(0);
    OccludersQuery(set, position, &found);
    for (const Occluder* o : found)
        if (o->vertices.Count() == 3)
            triangles->Add(o->vertices.Ptr(), 3);
}

void OccludersAddDebugModels(OccludersData* set, TArray<HGrModel>* models) {
    if (!set->debug)
        return;
    for (const Occluder* o : set->occluders)
        if (o->debugModel)
            models->Add(o->debugModel);
}
