// The tournament window's context; empty until that window exists.
#pragma once

void AtnContextCreate();
void AtnContextReset();
void AtnContextDestroy();
