// The image library's start-up work, run by the program's start-up in this order:
// the precision-table check, then the registries of mip filters, colour adjusters
// and alpha unpackers. Kept as an explicit list: a static initialiser in a static
// library is dropped by the linker when nothing else references its object file.
// Calling it again does nothing more.
#pragma once

void ImgStartup();
