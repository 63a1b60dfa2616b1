/*
 * Starts the graphics registries in a fixed order, then sets two power-of-two sizes.
 */
#include "Engine/Gr/GrStartup.h"

#include "Base/Rtl/Math.h"
#include "Engine/Gr/Fnt/FntConvert.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrPerf.h"

uint32_t g_grDdiSmallPow2;
uint32_t g_grDdiLargePow2;

void GrStartup() {
    IGrPerfStartup();
    // Each registry builds its table before its objects register.
    IGrClothStartup();
    IGrFvfStartup();
    FntConvertStartup();
    // The highest bit of 48 is bit 5, which gives 64; that of 160 is bit 7, which gives 256.
    g_grDdiSmallPow2 = 1u << (MathHighBitPos(48) + 1);
    g_grDdiLargePow2 = 1u << (MathHighBitPos(160) + 1);
}
