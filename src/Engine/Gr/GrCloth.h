// Cloth: the registry of vertex copiers that write cloth vertices.
#pragma once

#include "Base/Rtl/Hash.h"

#include <cstdint>

class CGrVertexCopierKey {
public:
    CGrVertexCopierKey(uint32_t texCoordCount, uint32_t flip)
        : m_texCoordCount(texCoordCount), m_flip(flip ? 1 : 0) {}
    // Count 2 without flip meets count 1 with flip (and 4 meets 2 with flip): the
    // lookup compares both fields.
    uint32_t GetHash() const { return m_texCoordCount << m_flip; }
    bool operator==(const CGrVertexCopierKey& other) const {
        return m_texCoordCount == other.m_texCoordCount && m_flip == other.m_flip;
    }

    uint32_t m_texCoordCount; // 1 to 4
    uint32_t m_flip;          // 1: normals negated
};

// One copier, registered at start-up and alive for the whole run; its vertices are
// position, normal and the texture-coordinate pairs (24 + 8 per set bytes).
class CGrVertexCopier : public CGrVertexCopierKey {
public:
    CGrVertexCopier(uint32_t texCoordCount, uint32_t flip, uint32_t row);
    CGrVertexCopier(const CGrVertexCopier&) = delete;
    CGrVertexCopier& operator=(const CGrVertexCopier&) = delete;

    uint32_t VertexSize() const { return 24 + 8 * m_texCoordCount; }

    uint32_t m_row; // its place in the registration list, from 1
    THashLink<CGrVertexCopier> m_link;
};

const CGrVertexCopier* IGrClothFindCopier(uint32_t texCoordCount, uint32_t flip);
uint32_t IGrClothGetCopierCount();
// Registers the eight copiers once; part of GrStartup.
void IGrClothStartup();
