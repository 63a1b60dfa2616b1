#include "Kv/Ui/Game/Observe/ObContext.h"

void ObContextCreate() {}
