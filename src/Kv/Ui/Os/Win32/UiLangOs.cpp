#include "Base/Os/Win32/Install/InInstall.h"

int IUiLanguageGetInstallTerritory() {
    return InstallGetTerritory();
}
