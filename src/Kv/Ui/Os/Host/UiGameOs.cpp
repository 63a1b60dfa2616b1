#include "Kv/Ui/UiGame.h"

// Host build: there is no installation to keep the territory.
void IUiGameSetInstallTerritory(int32_t) {}
