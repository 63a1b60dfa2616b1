/*
 * Holds the single profiling state; swapping the proc notifies neither proc.
 */
#include "Base/Rtl/ProfStage.h"

ProfStageState g_profStage = {nullptr, PROF_STAGE_OTHER};

void ProfStageSetProc(ProfStageProc proc) {
    g_profStage.proc = proc;
    g_profStage.current = PROF_STAGE_OTHER;
}
