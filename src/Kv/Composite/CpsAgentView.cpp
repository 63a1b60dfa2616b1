// The composite calls of the agent views' character views: the views sit below this
// library, so it hands them its functions while it runs.
#include "Base/Rtl/Handle.h"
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
};

} // namespace

void CompositeInstallAgentViewCalls(bool install) {
    AvCharSetCompositeCalls(install ? &s_calls : nullptr);
}
