// One real Direct3D 9 device per suite for the shader tests, made through the core as
// the game does, with a callback table whose materials the cases script.
#pragma once

#include "Dx9TestDevice.h"
#include "Engine/Gr/Dx9/Win32/Dx9Api.h"
#include "Engine/Gr/Dx9/Win32/Dx9Bind.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9Enum.h"
#include "Engine/Gr/Dx9/Win32/Dx9Shader.h"
#include "Engine/Gr/Dx9/Win32/Dx9ShaderCache.h"
#include "Engine/Gr/Dx9/Win32/Dx9ShaderStage.h"
#include "Engine/Gr/Dx9/Win32/Dx9State.h"
#include "Engine/Gr/Dx9/Win32/Dx9Tex.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrStartup.h"
#include "Engine/Gr/GrTestFixture.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <vector>

// A material as the scripted table describes it: per pass its stage definitions with
// the final one last.
struct ShaderTestMaterial {
    // GetPass reports this same value for every pass of the material.
    uint32_t flags = 0x4;
    std::vector<std::vector<DdiStageDef>> passes;
    bool honourBudget = true; // else the first answer ignores the budget
    bool binary = false;
};

inline DdiStageDef ShaderTestStage(uint32_t colorOp = 13, uint32_t alphaOp = 13,
                                   uint32_t flags = 0x3, uint32_t texFlags = 0,
                                   int32_t textureId = 1, int32_t texArray = 0,
                                   int32_t transform = -1) {
    return DdiStageDef{flags, colorOp, alphaOp, texFlags, textureId, texArray, transform, {0, 0}};
}
// GetPass treats the last definition of a pass as the final one and keeps it when it trims to the
// budget, so a scripted pass has to end with one of these.
inline DdiStageDef ShaderTestFinal(uint32_t bufferOp = 0, uint32_t texFlags = 0) {
    return DdiStageDef{0, bufferOp, 24, texFlags, -1, -1, -1, {-1, -1}};
}

struct ShaderTestScript {
    std::map<uint32_t, ShaderTestMaterial> materials;
    // Holds only the calls that found a pass; a refused call leaves no entry.
    std::vector<uint32_t> budgets;                // every budget asked
    std::vector<std::array<uint32_t, 3>> setBits; // DdiIdSetBit calls
    uint32_t highFilter = 0;                      // metric 12
    std::vector<float> deviceConsts;              // four floats an id
    // Set for an id by its first successful GetPass answer, whether or not the material honours
    // the budget; later answers are trimmed.
    std::map<uint32_t, bool> ignoredOnce;
};
// The callbacks are plain functions with no fixture pointer to work from, so the script they
// answer from must be reachable without one.
inline ShaderTestScript& ShaderTestGetScript() {
    static ShaderTestScript script;
    return script;
}

class Dx9ShaderTestBase : public GrTest {
protected:
    // The pure device is refused because Render, StageState and Sampler read states back from the
    // device, which a pure one does not support.
    static void SetUpTestSuite() { s_device = Dx9TestCreateSuiteDevice(64, 32, true); }
    static void TearDownTestSuite() {
        Dx9ShaderTestSetCallbacks(nullptr);
        Dx9TestCloseSuiteDevice(s_device);
    }
    void SetUp() override {
        GrTest::SetUp();
        if (!s_device)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        m_index = IGrDeviceResolve(s_device)->m_id;
        m_context = Dx9DdiTestGetContext(m_index);
        ASSERT_NE(m_context, nullptr);
        ASSERT_NE(m_context->device, nullptr);
        // The device outlives the case, so TearDown puts this copy back after a case has changed
        // the adapter.
        m_adapter = m_context->adapter;
        ShaderTestGetScript() = ShaderTestScript();
        // Starting from the core's own table leaves every callback not replaced below working as
        // usual. The copy is static because the back end is handed its address.
        s_table = Dx9DdiGetCallbacks();
        s_table.DdiMaterialGetPass = GetPass;
        s_table.DdiMaterialIsBinary = IsBinary;
        s_table.DdiIdSetBit = SetBit;
        s_table.DdiDeviceGetMetric = GetMetric;
        s_table.DdiDeviceGetConstants = GetConstants;
        s_table.DdiMaterialGetShaderData = NoShaderData;
        Dx9ShaderTestSetCallbacks(&s_table);
        Dx9ApiTestClear();
        // Cases reuse the same ids, so shaders made from an earlier script must go before this one
        // is asked.
        IDxShaderDestroyAll(m_context);
        IDxShaderResetStates(m_context);
    }
    void TearDown() override {
        // TearDown runs even when SetUp left early, and then either pointer may still be null.
        if (s_device && m_context) {
            IDxShaderDestroyAll(m_context);
            m_context->adapter = m_adapter;
            m_context->hazeOn = 0;
            m_context->hazeHeightOn = 0;
            m_context->textureFilter = 0;
            // Comes after the context fields are restored, so the reset runs with the values the
            // next case starts from.
            IDxShaderResetStates(m_context);
        }
        Dx9ShaderTestSetCallbacks(nullptr);
        Dx9ApiTestClear();
        GrTest::TearDown();
    }

    // The first use of an id creates a default material. It has no passes, so GetPass refuses it
    // until a case adds some.
    static ShaderTestMaterial& Material(uint32_t id) { return ShaderTestGetScript().materials[id]; }
    // A one-pass material of the stages and the final definition.
    static void OnePass(uint32_t id, std::vector<DdiStageDef> defs, uint32_t flags = 0x4) {
        ShaderTestMaterial& material = Material(id);
        material.flags = flags;
        material.passes = {std::move(defs)};
    }
    CDxShaderStage* Stage(uint32_t id) {
        // Null both when there is no shader for the id and when the shader is of another class.
        return dynamic_cast<CDxShaderStage*>(IDxShaderGet(m_context, id));
    }
    // Applies a pass of the shader; false when it has none.
    bool Apply(uint32_t id, uint32_t pass = 0, uint32_t* passFlags = nullptr) {
        const DxShaderConstList* constants;
        uint32_t texCount, texGenCount, flags;
        const uint32_t *texIds, *texGen, *texTransform;
        bool last;
        uint32_t ok = IDxShaderApplyPass(m_context, id, pass, &constants, &texCount, &texIds,
                                         &texGenCount, &texGen, &texTransform, &flags, &last);
        if (passFlags)
            *passFlags = flags;
        return ok != 0;
    }
    uint32_t Calls() { return Dx9StateTestGetCalls() + Dx9ShaderTestGetCalls(); }
    DWORD Render(D3DRENDERSTATETYPE state) {
        // A failed query leaves this marker in place, so it does not pass for a state of zero.
        DWORD value = 0xDEAD;
        m_context->device->GetRenderState(state, &value);
        return value;
    }
    DWORD StageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state) {
        DWORD value = 0xDEAD;
        m_context->device->GetTextureStageState(stage, state, &value);
        return value;
    }
    DWORD Sampler(DWORD sampler, D3DSAMPLERSTATETYPE state) {
        DWORD value = 0xDEAD;
        m_context->device->GetSamplerState(sampler, state, &value);
        return value;
    }

    static bool GetPass(uint32_t shaderId, uint32_t pass, uint32_t stageCount[],
                        DdiStageDef* stages, uint32_t* materialFlags, bool* last) {
        // The entry stageCount[pass] works both ways: it brings the budget in and takes the number
        // of definitions written out.
        ShaderTestScript& script = ShaderTestGetScript();
        auto found = script.materials.find(shaderId);
        if (found == script.materials.end() || pass >= found->second.passes.size())
            return false;
        const ShaderTestMaterial& material = found->second;
        std::vector<DdiStageDef> defs = material.passes[pass];
        uint32_t budget = stageCount[pass];
        script.budgets.push_back(budget);
        // Only the first answer for an id can overrun its budget, so a caller that asks again gets
        // a trimmed list.
        bool ignore = !material.honourBudget && !script.ignoredOnce[shaderId];
        script.ignoredOnce[shaderId] = true;
        if (!ignore && defs.size() > budget) {
            // One place of the budget is kept for the final definition, so the budget must be at
            // least 1. Five definitions under a budget of 3 become the first two and the final
            // one.
            DdiStageDef final = defs.back();
            defs.resize(budget - 1);
            defs.push_back(final);
        }
        // Bounds the copy below even when the budget was ignored. This cut takes from the end, so
        // a longer list loses its final definition.
        if (defs.size() > SHADER_MAX_STAGES)
            defs.resize(SHADER_MAX_STAGES);
        std::memcpy(stages, defs.data(), defs.size() * sizeof(DdiStageDef));
        stageCount[pass] = uint32_t(defs.size());
        *materialFlags = material.flags;
        *last = pass + 1 == material.passes.size();
        return true;
    }
    static bool IsBinary(uint32_t shaderId) {
        // Asking about an unknown id adds an empty material, for which GetPass still answers
        // false.
        return ShaderTestGetScript().materials[shaderId].binary;
    }
    static void SetBit(uint32_t deviceId, uint32_t kind, uint32_t id) {
        ShaderTestGetScript().setBits.push_back({deviceId, kind, id});
    }
    static bool GetMetric(uint32_t, uint32_t metric, uint32_t* value) {
        if (metric != GR_METRIC_HIGH_QUALITY_FILTER)
            return false;
        *value = ShaderTestGetScript().highFilter;
        return true;
    }
    // Scripted materials carry no shader chunk unless a case gives one.
    static const void* NoShaderData(uint32_t, uint32_t, uint32_t*, uint32_t*, const uint32_t**,
                                    uint32_t*) {
        return nullptr;
    }
    static void GetConstants(uint32_t, uint32_t* count, const float** values) {
        // The caller gets a pointer into this vector, good only until a case changes the constants
        // or the script is reset. Eight floats are reported as two ids.
        const std::vector<float>& consts = ShaderTestGetScript().deviceConsts;
        *count = uint32_t(consts.size() / 4);
        *values = consts.data();
    }

    // Static because SetUpTestSuite runs before any fixture object exists.
    static inline HGrDevice s_device = nullptr;
    static inline GrDdiCallbacks s_table = {};
    uint32_t m_index = 0;
    Dx9Context* m_context = nullptr;
    Dx9Adapter m_adapter = {};
};
