#include "Base/Os/Win32/Install/InInstall.h"

int IUiLanguageGetInstallTerritory() {
    // Programs that never set up the installation (tools, tests) have no territory.
    return InstallIsInitialized() ? InstallGetTerritory() : -1;
}
