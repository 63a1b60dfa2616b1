#include "Engine/Gr/Dx9/Win32/Dx9Shader.h"

// Until the programmable kind lands every material is compiled as a stage shader.
CDxShader* IDxShaderBinaryCreate(Dx9Context*, uint32_t) {
    return nullptr;
}
