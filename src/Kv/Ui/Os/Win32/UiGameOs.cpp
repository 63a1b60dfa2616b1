#include "Kv/Ui/UiGame.h"

#include "Base/Os/Win32/Install/InInstall.h"

void IUiGameSetInstallTerritory(int32_t territory) {
    // Programs that never set up the installation (tools, tests) keep none.
    if (InstallIsInitialized())
        InstallSetTerritory(territory);
}
