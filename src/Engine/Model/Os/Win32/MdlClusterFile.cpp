/*
 * Opens cluster files for reading through ModelFileOpen, with its archive lookup and bloat
 * fallback.
 */
#include "Engine/Model/MdlCluster.h"
#include "Engine/Model/MdlFile.h"

HFile IMdlClusterOpen(const char16_t* fileName) {
    return ModelFileOpen(fileName, FILE_OPEN_READ);
}
