#include "Base/Os/Win32/OsSys.h"
#include "Kv/Net/Cli/KcGameCmd.h"
#include "Net/GameLib/GmRandom.h"

#include <cstring>

void IKcGameMakeRunId(uint8_t id[16]) {
    Guid guid;
    // Without ole32 the id still has to tell runs apart.
    if (OsCreateGuid(&guid))
        std::memcpy(id, &guid, 16);
    else
        GmRandomGetBytes(id, 16);
}

void IKcGameGetSystem(OsSystemDescription* desc) {
    OsGetSystemDescription(desc);
}
