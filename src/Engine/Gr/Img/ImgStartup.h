// The image library's start-up work, run by the program's start-up in this order.
// Kept as an explicit list: a static initialiser in a static library is dropped by
// the linker when nothing else references its object file.
#pragma once

void ImgStartup();
