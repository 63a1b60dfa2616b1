/*
 * Provides the create, reset and destroy calls, all with empty bodies.
 */
#include "Kv/Ui/Game/Guild/GuildContext.h"

void GuildContextCreate() {}

void GuildContextReset() {}

void GuildContextDestroy() {}
