// Build constants of the downloader: the manifests (sorted lists of archive file ids)
// and the archive file id of this build's own program file.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_MANIFEST0_FILES = 4706;
constexpr uint32_t CONST_MANIFEST1_FILES = 3659;
constexpr uint32_t CONST_MANIFEST2_FILES = 109;

// Manifest 0: the files the game needs before it starts; 1 and 2: background sets.
// Any other manifest is fatal.
const uint32_t* ConstManifestGet(uint32_t manifest, uint32_t* count);
uint32_t ConstManifestGetProgramFileId();
// Tests: lists of their own for manifests 0..2 (sorted, kept by the caller); null
// ids restore the built-in list.
void ConstManifestSetForTest(uint32_t manifest, const uint32_t* ids, uint32_t count);
