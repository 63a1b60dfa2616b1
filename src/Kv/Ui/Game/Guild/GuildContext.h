// The guild window's context; empty until that window exists.
#pragma once

void GuildContextCreate();
void GuildContextReset();
void GuildContextDestroy();
