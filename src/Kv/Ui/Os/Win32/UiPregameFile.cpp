/*
 * Tells whether the file with the given id exists.
 */
#include "Kv/Ui/UiPregame.h"

#include "Base/Rtl/File.h"

bool IUiPregameFilePresent(uint32_t fileId) {
    return FileExistsId(nullptr, fileId, 0);
}
