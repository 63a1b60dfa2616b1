#include "Engine/Gr/Img/ImgStartup.h"

#include "Engine/Gr/Img/ImgPrec.h"

void ImgStartup() {
    ImgPrecSelfCheck();
}
