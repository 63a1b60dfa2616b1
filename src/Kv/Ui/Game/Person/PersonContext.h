// The friend and guild-member notices' context; empty until those notices exist.
#pragma once

void PersonContextCreate();
void PersonContextReset();
void PersonContextDestroy();
