/*
 * Does nothing: the three calls may run repeatedly and in any order.
 */
#include "Kv/Ui/Game/AutoTourn/AtnContext.h"

void AtnContextCreate() {}

void AtnContextReset() {}

void AtnContextDestroy() {}
