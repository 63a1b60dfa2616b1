#include "Kv/Ui/Game/Person/PersonContext.h"

void PersonContextCreate() {}

void PersonContextReset() {}

void PersonContextDestroy() {}
