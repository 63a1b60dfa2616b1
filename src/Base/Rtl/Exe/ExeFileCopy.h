// Which streams an archive copy takes: the pure part of ExeArchiveCopyFiles.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/ExeArchive.h"

#include <cstdint>

// Copy flags of a source list record.
constexpr uint8_t ARCHIVE_COPY_FLAG_COPY = 1;   // copy this stream
constexpr uint8_t ARCHIVE_COPY_FLAG_COMMIT = 2; // then switch the file's ids over to it

// Sets the copy flags of the source records against the destination's list: a
// stream the destination has under the same lowest id is not copied; each group of
// records with one highest id is committed from the record read last, unless the
// destination's file holds ids above the source's. Both lists are sorted by (lowest
// id, stream) on the way, and the source list ends sorted by source offset. Returns
// the bytes to copy.
uint64_t ExeArchiveCopySelect(TArray<ArchiveListRecord>* srcFiles,
                              TArray<ArchiveListRecord>* dstFiles);
