// The composite calls of the agent views' character views: the views sit below this
// library, so start-up hands them its functions (library tests build their composites
// without views building theirs).
#include "Base/Rtl/Handle.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvCharAppearance.h"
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

} // namespace

void CompositeInstallAgentViewCalls(bool install) {
    AvCharSetCompositeCalls(install ? &s_calls : nullptr);
    AvCharSetGeometryProc(install ? CompositeSetAgentGeometry : nullptr);
}
