/*
 * The three context calls have empty bodies and keep no state.
 */
#include "Kv/Ui/Game/Observe/ObContext.h"

void ObContextCreate() {}

void ObContextReset() {}

void ObContextDestroy() {}
