// The observe windows' context; empty until those windows exist.
#pragma once

void ObContextCreate();
void ObContextReset();
void ObContextDestroy();
