/*
 * Gives a name's archive file id when that file is missing, otherwise 0, also for names without an
 * id.
 */
#include "Base/Rtl/File.h"
#include "Engine/Map/Props/PrInt.h"

uint32_t IPropsMissingArchiveFile(const char16_t* fileName) {
    uint8_t stream = 0;
    uint32_t fileId = ExtractArchiveFileId(fileName, &stream);
    return fileId && !FileExistsId(nullptr, fileId, stream) ? fileId : 0;
}
