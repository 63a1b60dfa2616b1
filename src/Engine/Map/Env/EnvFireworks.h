// The fireworks show: rockets, bursts and sky flashes as camera-facing quads in one
// model of four submodels, and the flash light of the burst currently lit.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

struct EnvFireworks;

EnvFireworks* FireworksCreate(const char16_t* texture1, const char16_t* texture2, const char16_t* texture3,
                              const char16_t* texture4, const char16_t* soundName, uint32_t style);
void FireworksUpdate(EnvFireworks* show, float dt, const Coord3f& cameraDir);
void FireworksRender(EnvFireworks* show, TArray<HGrModel>* models);
void FireworksDestroy(EnvFireworks* show);

// The alpha factor at life fraction f.
float FireworksAlpha(float f, float fadeIn, float hold);
uint32_t FireworksShellCount();
uint32_t FireworksParticleCount(const EnvFireworks* show, uint32_t kind);
HHandle FireworksGetDynaset(const EnvFireworks* show, uint32_t kind);
HHandle FireworksGetMaterial(const EnvFireworks* show, uint32_t kind);
HHandle FireworksGetLight(const EnvFireworks* show);
