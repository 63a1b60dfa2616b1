/*
 * Calls the image modules' self-checks and start-up functions one after another, passing nothing
 * between them and returning no result to the caller.
 */
#include "Engine/Gr/Img/ImgStartup.h"

#include "Engine/Gr/Img/ImgAdj.h"
#include "Engine/Gr/Img/ImgAlpha.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFlip.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgPrec.h"
#include "Engine/Gr/Img/ImgUnpack.h"

void ImgStartup() {
    ImgPrecSelfCheck();
    ImgMipStartup();
    ImgAdjStartup();
    ImgUnpackStartup();
    ImgAlphaSelfCheck();
    ImgBltStartup();
    ImgFlipStartup();
}
