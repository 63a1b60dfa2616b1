#include "Kv/Mission/Cli/MsCliMan.h"

void MissionCliManifestReset() {}

void MissionCliManOnConnect() {}
