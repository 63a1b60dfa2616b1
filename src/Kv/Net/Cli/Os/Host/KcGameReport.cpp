// Host build: no system description; the run id comes from the random pool.
#include "Base/Os/OsSys.h"
#include "Kv/Net/Cli/KcGameCmd.h"
#include "Net/GameLib/GmRandom.h"

#include <cstring>

void IKcGameMakeRunId(uint8_t id[16]) {
    GmRandomGetBytes(id, 16);
}

void IKcGameGetSystem(OsSystemDescription* desc) {
    std::memset(desc, 0, sizeof(*desc));
}
