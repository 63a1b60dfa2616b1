// The composite calls of the agent views' character views: the views sit below this
// library, so start-up hands them its functions (library tests build their composites
// without views building theirs).
#include "Base/Rtl/Handle.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvCharAppearance.h"
#include "Kv/AgentView/AvGadget.h"
#include "Kv/Composite/CpsApi.h"

namespace {

const AvCharCompositeCalls s_calls = {
    CompositeSetSlotItem,
    CompositeGetSlotItem,
    CompositeClearTabard,
    CompositeSetTabard,
    CompositeSetTeamColor,
    CompositeCreateMonsterFromAgent,
    CompositeCreatePlayer,
    CompositeSetItem,
    CompositeSetControlledPlayer,
    CompositeGetModel,
    [](HHandle composite) { HandleClose(composite); },
    CompositeGetSlotModel,
    CompositeGetItemClassFlags,
};

// A gadget's cape is painted at the detail of the composites around it.
const AvGadgetCalls s_gadgetCalls = {
    [](HGrTexture texture, const GuildCliTabard* tabard, uint32_t teamColorId) {
        CompositeBuildTabard(texture, AvCharCompositeDetail(false), tabard, teamColorId);
    },
    nullptr,
};

} // namespace

void CompositeInstallAgentViewCalls(bool install) {
    AvCharSetCompositeCalls(install ? &s_calls : nullptr);
    AvCharSetGeometryProc(install ? CompositeSetAgentGeometry : nullptr);
    AvGadgetSetCalls(install ? &s_gadgetCalls : nullptr);
}
