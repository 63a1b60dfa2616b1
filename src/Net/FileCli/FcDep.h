// Dependency lists of the archive's files: for every base id, the file id of its
// current version and the bases it needs. They come from the dependency-list file
// (base id FCDEP_BASE_ID), whose file id the file servers announce. The request
// layer turns a caller's bases into the full, ordered set of files to fetch.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t FCDEP_BASE_ID = 4097;

// Load and read results. 1..5 are format errors of the file; 6..8 are lists that
// cannot be expanded safely.
enum : uint32_t {
    FCDEP_OK = 0,
    FCDEP_ERROR_SHORT = 1,        // under 4 bytes, or a record cut short before its pair
    FCDEP_ERROR_FORMAT = 2,       // the format word is not 0
    FCDEP_ERROR_FILE_ID = 3,      // a record's file id is 0
    FCDEP_ERROR_BASE_ID = 4,      // a record's base id is 0
    FCDEP_ERROR_UNTERMINATED = 5, // a dependency list runs to the end without its 0
    FCDEP_ERROR_DUPLICATE = 6,    // a base id given a second record
    FCDEP_ERROR_MISSING = 7,      // a dependency on a base without a record
    FCDEP_ERROR_CYCLE = 8,        // a base that needs itself through others
};

struct FcDepEntry {
    uint32_t fileId;
    uint32_t baseId;
};
static_assert(sizeof(FcDepEntry) == 8);

// Kept by the caller between expansions (its pools and tables are reused).
struct FcDepSort;

// Adds the records of one dependency-list file. Records read before a format or
// duplicate error stay loaded; a missing dependency or a cycle is found once the
// whole file is in. Any nonzero result means the file is corrupt.
uint32_t FcDepLoad(uint32_t bytes, const void* data);
// Replaces the entries, {any file id, base id} in the caller's order, with every base
// they need, each once and after every base it depends on, with the file ids of the
// lists. Bases without a record are dropped. With noDependencies only the given
// bases are listed. FCDEP_ERROR_MISSING or FCDEP_ERROR_CYCLE (logged) leave the
// entries empty. *state is created on first use.
uint32_t FcDepExpand(TArray<FcDepEntry>* entries, FcDepSort** state, bool noDependencies);
// Null is allowed.
void FcDepFreeSort(FcDepSort* state);
// Appends {file id, base id} of every record in load order.
void FcDepGetAll(TArray<FcDepEntry>* out);
// Reads the file's pairs without loading it: the pairs before the first format error,
// and that error (1..5), or 0.
uint32_t FcDepReadPairs(uint32_t bytes, const void* data, TArray<FcDepEntry>* out);
// Forgets every record.
void FcDepEmpty();
