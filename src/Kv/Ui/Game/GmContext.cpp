#include "Kv/Ui/Game/GmContext.h"

void GmContextCreate() {}

void GmContextReset() {}

void GmContextDestroy() {}
