// Chunk 3001: the compressed skeleton expanded into the runtime chunk 4001, with the
// skeletons of the animation files named by chunk 3005 combined into its sequences,
// and its sound events bound to the final sequences.
#include "Engine/Model/MdlBloatInt.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Model/MdlExpand.h"
#include "Engine/Model/MdlFile.h"

#include <algorithm>

namespace {

// Turns a compressed skeleton chunk into its runtime form in three passes. IMdlBloatSkeleton first
// reads the input sections in their stored order into MdlBskelParts, filling the header counts as
// it goes. MdlBskelCombine then loads the listed animation files and merges their sequences and
// events into the same parts. MdlBskelBindSounds runs next, because it turns sequence ids into
// indices of the final sequence array. Last, header and parts are written in the order that
// IMdlBloatWalkSkeleton reads back, so the section order and record sizes of writer and walker
// must change together.
constexpr uint32_t MDL_BSKEL_HEADER = 44;
// A sound event with this sequence id belongs to no sequence and is kept even though the id is not
// found.
constexpr uint32_t MDL_BSKEL_NO_SEQUENCE = 0xD3BDF2C9;
// Sort key of those unbound events. It lies above 65534, the highest index a merged sequence can
// have, so they come after the bound ones.
constexpr uint32_t MDL_BSKEL_NO_SEQUENCE_KEY = 0x10000;
constexpr uint32_t MDL_BSKEL_MAX_SEQUENCES = 65535;
constexpr uint32_t MDL_BSKEL_MAX_PATH = 260;

// The 21-byte intermediate sound event.
#pragma pack(push, 1)
struct MdlBskelSound {
    int32_t time;
    uint32_t seqId;
    // Counts from the first sequence with the same id: variant 2 is the third one in a row.
    uint16_t variant;
    uint8_t pathIndex;
    float volume;
    int16_t x, y, z;
};
#pragma pack(pop)
// Raw input bytes are cast straight to this struct, so its layout must stay free of padding.
static_assert(sizeof(MdlBskelSound) == 21);

// The runtime sections of one skeleton, built apart so they are written in order.
struct MdlBskelParts {
    // The four keyed arrays follow the header counts A, B, C, D as indices 0 to 3. In the input,
    // index 0 comes last, after the spawn events.
    TArray<uint8_t> cylinders, attach, nodeEntries, nodeTracks, eventTimes, eventCodes, sequences,
        deformers, soundBindings, texEntries, texTracks, colorAnims, keyed[4], spawns, visTracks;
    // Held unbound until the sequences are final; only then are they written as runtime sound
    // events.
    TArray<MdlBskelSound> sounds;
};

// Copies a run of bytes unchanged from the input to a section. The size arrives as 64 bits so that
// a count times a record size cannot wrap, and it is held against the chunk limit before it is
// narrowed for Add.
bool MdlBskelTake(CMdlBloatIn* in, TArray<uint8_t>* out, uint64_t bytes) {
    const uint8_t* at = in->Take(bytes);
    if (!at || bytes > MDL_BLOAT_CHUNK_LIMIT)
        return false;
    out->Add(at, uint32_t(bytes));
    return true;
}

// {u32 n} then n records of a fixed header and a measured body.
template <class Rule>
bool MdlBskelRecords(CMdlBloatIn* in, TArray<uint8_t>* out, uint32_t limit, uint32_t* count,
                     uint32_t headerBytes, Rule rule) {
    // The count goes back to the caller for the header and is not part of the copied bytes. The
    // limit is the largest value the header field can hold.
    if (!in->U32(count) || *count > limit)
        return false;
    // The records are only measured in the loop; once the whole run has proved complete it is
    // copied in one piece, so a failure adds nothing to the section.
    const uint8_t* start = in->Pos();
    for (uint32_t i = 0; i < *count; ++i) {
        const uint8_t* header = in->Take(headerBytes);
        if (!header || !in->Take(rule(header)))
            return false;
    }
    out->Add(start, uint32_t(in->Pos() - start));
    return true;
}

// Keyed records {u32 key, u32 n} and n x valueBytes.
bool MdlBskelKeyed(CMdlBloatIn* in, TArray<uint8_t>* out, uint32_t limit, uint32_t* count,
                   uint32_t valueBytes) {
    if (!in->U32(count) || *count > limit)
        return false;
    const uint8_t* start = in->Pos();
    for (uint32_t i = 0; i < *count; ++i) {
        const uint8_t* header = in->Take(8);
        // With 8-byte values and n = 3, a record takes 8 + 24 = 32 bytes.
        if (!header || !in->Take(uint64_t(valueBytes) * MdlBloatGet<uint32_t>(header + 4)))
            return false;
    }
    out->Add(start, uint32_t(in->Pos() - start));
    return true;
}

// n delta-of-delta key times, then n values of valueBytes copied.
bool MdlBskelKeys(CMdlBloatIn* in, TArray<uint8_t>* out, uint32_t n, uint32_t valueBytes) {
    uint32_t at = out->Count();
    // Room for the times is made first, and the pointer is fetched after it because growing may
    // move the storage.
    out->SetCount(at + 4 * n, at + 4 * n);
    uint8_t* times = out->Ptr() + at;
    const uint8_t* cursor = in->Pos();
    if (!ExpandUnsignedDeltaDeltaVLEToDword(&times, &cursor, in->End(), n))
        return false;
    // The expander works on its own cursor, so the reader has to be moved past the consumed bytes
    // before the values are taken.
    in->SetPos(cursor);
    return MdlBskelTake(in, out, uint64_t(valueBytes) * n);
}

// Splits the nodes in two: the 16-byte entries go to one array, the key counts with their expanded
// tracks to another, since the runtime chunk stores all entries ahead of all tracks.
bool MdlBskelNodes(CMdlBloatIn* in, MdlBskelParts* p, MdlFileSkelHeader* h) {
    uint32_t count = 0, stack = 0;
    if (!in->U32(&count) || !in->U32(&stack))
        return false;
    for (uint32_t n = 0; n < count; ++n) {
        const uint8_t* record = in->Take(22);
        if (!record)
            return false;
        p->nodeEntries.Add(record, 16);
        // Three key counts follow the entry. The first and third tracks use 12-byte values, the
        // middle one holds rotations. The counts are copied ahead of the tracks because the walker
        // needs them to measure the node.
        uint16_t keys[3];
        std::memcpy(keys, record + 16, 6);
        p->nodeTracks.Add(record + 16, 6);
        if (!MdlBskelKeys(in, &p->nodeTracks, keys[0], 12))
            return false;
        uint32_t at = p->nodeTracks.Count();
        // A rotation key expands to 20 bytes, so 3 keys add 60. The array is grown before its
        // pointer is taken.
        p->nodeTracks.SetCount(at + 20 * uint32_t(keys[1]), at + 20 * uint32_t(keys[1]));
        uint8_t* rotations = p->nodeTracks.Ptr() + at;
        const uint8_t* cursor = in->Pos();
        if (!MdlExpandRotationKeys(&rotations, &cursor, in->End(), keys[1]))
            return false;
        in->SetPos(cursor);
        if (!MdlBskelKeys(in, &p->nodeTracks, keys[2], 12))
            return false;
        // Tested after each node, so the total cannot run far past the limit: with 16-bit counts
        // one node adds at most 52 x 65535 + 6 bytes.
        if (p->nodeTracks.Count() > MDL_BLOAT_CHUNK_LIMIT)
            return false;
    }
    h->nodeCount = count;
    h->nodeStack = int32_t(stack);
    return true;
}

// Same split as for the nodes: 20 bytes of entry, then two 16-bit key counts that lead the two
// expanded tracks. A track with 2 keys becomes 8 bytes of times and 24 bytes of values.
bool MdlBskelTexTracks(CMdlBloatIn* in, MdlBskelParts* p, MdlFileSkelHeader* h) {
    uint32_t count = 0, value = 0;
    if (!in->U32(&count) || !in->U32(&value))
        return false;
    for (uint32_t n = 0; n < count; ++n) {
        const uint8_t* record = in->Take(24);
        if (!record)
            return false;
        p->texEntries.Add(record, 20);
        p->texTracks.Add(record + 20, 4);
        if (!MdlBskelKeys(in, &p->texTracks, MdlBloatGet<uint16_t>(record + 20), 12) ||
            !MdlBskelKeys(in, &p->texTracks, MdlBloatGet<uint16_t>(record + 22), 12) ||
            p->texTracks.Count() > MDL_BLOAT_CHUNK_LIMIT)
            return false;
    }
    h->texTrackCount = count;
    h->texTrackValue = value;
    return true;
}

// Brings both input layouts to the one 21-byte form and copies the bindings. Only the binding
// count is set here; the event count is known after MdlBskelBindSounds has dropped events without
// a sequence.
bool MdlBskelSounds(CMdlBloatIn* in, MdlBskelParts* p, MdlFileSkelHeader* h) {
    uint32_t a = 0, b = 0;
    if (!in->U32(&a) || !in->U32(&b))
        return false;
    uint32_t n = a & 0xFFFF;
    // Bit 16 of the count word selects the layout and the low 16 bits are the count. 0x10003 means
    // three 21-byte records, 63 bytes; 3 means three 20-byte records, 60 bytes.
    if (a & 0x10000) {
        const uint8_t* at = in->Take(21 * uint64_t(n));
        if (!at)
            return false;
        p->sounds.Add(reinterpret_cast<const MdlBskelSound*>(at), n);
    } else {
        const uint8_t* at = in->Take(20 * uint64_t(n));
        if (!at)
            return false;
        for (uint32_t i = 0; i < n; ++i, at += 20) {
            MdlBskelSound s;
            s.time = MdlBloatGet<int32_t>(at);
            s.seqId = MdlBloatGet<uint32_t>(at + 4);
            // The shorter layout holds the variant in one byte, which is widened here; the fields
            // after it therefore sit one byte earlier than in the struct.
            s.variant = at[8];
            s.pathIndex = at[9];
            s.volume = MdlBloatGet<float>(at + 10);
            s.x = MdlBloatGet<int16_t>(at + 14);
            s.y = MdlBloatGet<int16_t>(at + 16);
            s.z = MdlBloatGet<int16_t>(at + 18);
            p->sounds.Add(s);
        }
    }
    if (!MdlBskelTake(in, &p->soundBindings, 12 * uint64_t(b)))
        return false;
    h->soundBindingCount = b;
    return true;
}

// Reads the optional sections in the order they lie in the input, which is neither the order of
// the flag bits nor that of the runtime chunk. Nothing in the input marks where a section starts,
// so a block moved here would make the later ones read wrong bytes. A count whose flag is clear is
// left as the caller set it.
bool MdlBskelSections(CMdlBloatIn* in, MdlBskelParts* p, MdlFileSkelHeader* h) {
    uint32_t flags = h->skeletonFlags;
    uint32_t count = 0;
    if (flags & 0x8) {
        if (!in->U32(&count) || !MdlBskelTake(in, &p->attach, 24 * uint64_t(count)))
            return false;
        h->attachCount = count;
    }
    if ((flags & 0x10) && !MdlBskelNodes(in, p, h))
        return false;
    if (flags & 0x100) {
        // The count is stored in 16 bits, so a larger one is refused instead of being cut. Times
        // and codes are two separate arrays of the same length.
        if (!in->U32(&count) || count > 0xFFFF ||
            !MdlBskelTake(in, &p->eventTimes, 4 * uint64_t(count)) ||
            !MdlBskelTake(in, &p->eventCodes, count))
            return false;
        h->seqEventCount = uint16_t(count);
    }
    // Not tied to a flag: the sequence count comes from the header, and zero sequences take zero
    // bytes.
    const uint8_t* seqs = in->Take(22 * uint64_t(h->seqCount));
    if (!seqs)
        return false;
    for (uint32_t s = 0; s < h->seqCount; ++s) {
        // Runtime records are one byte longer. The added first byte is the index of the skeleton a
        // sequence comes from, 0 being the model's own, and it moves the sequence id from offset 0
        // to offset 1.
        p->sequences.Add(uint8_t(0));
        p->sequences.Add(seqs + 22 * uint64_t(s), 22);
    }
    if (flags & 0x4000) {
        // The number of 4-byte values is at offset 12 of the 16-byte header: 3 values make a
        // record of 28 bytes.
        auto rule = [](const uint8_t* at) { return 4 * uint64_t(MdlBloatGet<uint32_t>(at + 12)); };
        if (!MdlBskelRecords(in, &p->deformers, 0xFFFF, &count, 16, rule))
            return false;
        h->deformerCount = uint16_t(count);
    }
    if ((flags & 0x200) && !MdlBskelSounds(in, p, h))
        return false;
    if (flags & 0x40) {
        if (!MdlBskelKeyed(in, &p->colorAnims, 0xFFFF, &count, 8))
            return false;
        h->colorAnimCount = uint16_t(count);
    }
    if ((flags & 0x20) && !MdlBskelTexTracks(in, p, h))
        return false;
    // These three arrays give the input order B, C, D with the flag, value size and header count
    // of each. The counts are bytes, hence the limit of 255.
    const uint32_t keyedFlags[3] = {0x800, 0x2000, 0x1000};
    const uint32_t keyedBytes[3] = {8, 5, 20};
    uint8_t* keyedCounts[3] = {&h->keyedBCount, &h->keyedCCount, &h->keyedDCount};
    for (uint32_t k = 0; k < 3; ++k) {
        if (!(flags & keyedFlags[k]))
            continue;
        // The index is shifted by one because slot 0 is kept for A, read at the end of this
        // method.
        if (!MdlBskelKeyed(in, &p->keyed[k + 1], 255, &count, keyedBytes[k]))
            return false;
        *keyedCounts[k] = uint8_t(count);
    }
    if (flags & 0x8000) {
        if (!in->U32(&count) || count > 0xFFFF)
            return false;
        const uint8_t* times = in->Take(4 * uint64_t(count));
        const uint8_t* skips = in->Take(count);
        const uint8_t* files = in->Take(count);
        if (!times || !skips || !files)
            return false;
        p->spawns.Add(times, 4 * count);
        // The two byte arrays are widened to 32 bits and interleaved as pairs. With its 4-byte
        // time an event takes 12 bytes in the runtime chunk: all times first, then all pairs.
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t entry[2] = {skips[i], files[i]};
            p->spawns.Add(reinterpret_cast<const uint8_t*>(entry), 8);
        }
        h->spawnEventCount = uint16_t(count);
    }
    if (flags & 0x80) {
        auto rule = [](const uint8_t* at) { return 4 * uint64_t(MdlBloatGet<uint32_t>(at + 4)); };
        // No limit on the count is needed for the header, whose field takes the full 32 bits; the
        // input length still bounds it.
        if (!MdlBskelRecords(in, &p->visTracks, UINT32_MAX, &count, 12, rule))
            return false;
        h->visTrackCount = count;
    }
    if (flags & 0x400) {
        if (!MdlBskelKeyed(in, &p->keyed[0], 255, &count, 8))
            return false;
        h->keyedACount = uint8_t(count);
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Combining.

struct MdlBskelSkeleton {
    TArray<uint8_t> sequences; // 23-byte records
    TArray<uint8_t> eventTimes;
    TArray<uint8_t> eventCodes;
};

struct MdlBskelGathered {
    // The skeleton is its place in the combined list and the record its place within that
    // skeleton. Data stays where it is while these small entries are sorted.
    uint32_t id, skeleton, record;
};

void MdlBskelLogShown(const char16_t* format, const char16_t* path) {
    // The display name is allocated for the caller, who has to free it.
    char16_t* shown = FileMakeDisplayName(path);
    LogMsg(LOG_ERROR, format, shown);
    MemFree(shown);
}

// The path of an animation name: an archive id as it is, else beside the model file.
bool MdlBskelAnimPath(const char16_t* model, const char16_t* name, char16_t* joined) {
    // An archive id does not depend on a folder, so it is copied unchanged if it fits with its
    // terminator.
    if (ExtractArchiveFileId(name, nullptr))
        return StrLen(name) < MDL_BSKEL_MAX_PATH &&
               (StrCopy(joined, name, MDL_BSKEL_MAX_PATH), true);
    // Only a relative name can be placed beside the model, and only if the model has a full path
    // itself. A model known by an archive id has no folder to start from.
    if (!*name || !PathIsRelative(name) || ExtractArchiveFileId(model, nullptr) ||
        PathIsRelative(model))
        return false;
    char16_t folder[MDL_BSKEL_MAX_PATH];
    PathRemoveFileName(folder, model, MDL_BSKEL_MAX_PATH);
    // The 2 stands for a separator and the terminator: a folder of 250 characters takes a name of
    // 8, while 9 is refused.
    if (uint64_t(StrLen(folder)) + StrLen(name) + 2 > MDL_BSKEL_MAX_PATH)
        return false;
    PathCombine(joined, folder, name, MDL_BSKEL_MAX_PATH);
    return true;
}

// Reads one animation file's skeleton and checks it against the model's. The file's
// own animation names are appended to the queue.
bool MdlBskelLoadAnim(const MdlBloatStore* store, const char16_t* path,
                      const MdlFileSkelHeader& model, MdlBskelSkeleton* out,
                      TArray<char16_t>* nested) {
    // Zero for an ordinary path; used to choose the wording of the log message.
    uint32_t fileId = ExtractArchiveFileId(path, nullptr);
    void* file = store ? store->openRead(path, MDL_STREAM_RUNTIME) : nullptr;
    if (!file) {
        if (fileId)
            LogMsg(LOG_ERROR, "MdlBloat: unable to find anim file 0x%x", fileId);
        else
            LogMsg(LOG_ERROR, u"MdlBloat: unable to find anim file %s", path);
        return false;
    }
    // Set only when all checks pass. The branches below log and fall through, so that the unlock
    // and close at the end run on each path once the file is open.
    bool ok = false;
    uint32_t bytes = 0;
    const void* data = store->lock(file, &bytes);
    if (!bytes) {
        LogMsg(LOG_ERROR, "MdlBloat: unable to lock file %x", fileId);
    } else if (uint32_t type = RiffGetType(bytes, data);
               type != MDL_RIFF_TYPE && type != MDL_RIFF_TYPE_UI) {
        LogMsg(LOG_ERROR, "failed to create riff");
    } else {
        HRiff riff = RiffOpen(RIFF_OPEN_IN_PLACE, bytes, data);
        uint32_t chunkBytes = 0;
        const void* chunk = RiffChunkRead(riff, MDL_CHUNK_SKELETON, &chunkBytes);
        MdlBloatSkelView view{};
        // The walk must succeed before the view is used: it proves that the arrays lie inside the
        // chunk and that the chunk has no bytes left over.
        if (!chunk ||
            !IMdlBloatWalkSkeleton(static_cast<const uint8_t*>(chunk), chunkBytes, &view)) {
            LogMsg(LOG_ERROR, "MdlBloat: Parse error");
        } else {
            MdlFileSkelHeader anim;
            std::memcpy(&anim, view.header, sizeof(anim));
            // Sequences can be shared only between skeletons built alike, so the model signature,
            // the node count and the vis signature must all match.
            if (anim.modelSig != model.modelSig) {
                LogMsg(LOG_ERROR, "MdlBloat: Model signatures differ");
            } else if (anim.nodeCount != model.nodeCount) {
                LogMsg(LOG_ERROR, "MdlBloat: Animation counts differ");
            } else if (anim.visSig != model.visSig) {
                LogMsg(LOG_ERROR, "MdlBloat: Vis signatures differ");
            } else {
                // The view points into the locked file, so the arrays are copied before the chunk
                // is ended and the file unlocked.
                out->sequences.Add(view.sequences, 23 * view.seqCount);
                out->eventTimes.Add(view.eventTimes, 4 * view.eventCount);
                out->eventCodes.Add(view.eventCodes, view.eventCount);
                ok = true;
            }
        }
        if (chunk)
            RiffChunkReadEnd(riff, MDL_CHUNK_SKELETON);
        // The file's own animation files, relative to it.
        uint32_t listBytes = 0;
        // The list is read only from an accepted file; a rejected one adds no names.
        const void* list = ok ? RiffChunkRead(riff, MDL_CHUNK_ANIM_FILES, &listBytes) : nullptr;
        if (list) {
            CMdlBloatIn in(list, listBytes);
            uint32_t names = 0;
            const auto* cursor = reinterpret_cast<const char16_t*>(in.Pos() + 4);
            const auto* end = cursor + (listBytes >= 4 ? (listBytes - 4) / 2 : 0);
            if (in.U32(&names))
                for (uint32_t i = 0; i < names; ++i) {
                    char16_t name[MDL_BSKEL_MAX_PATH * 2];
                    const char16_t* text = StrListNext(&cursor, end);
                    if (!text)
                        break;
                    StrCopy(name, text, MDL_BSKEL_MAX_PATH * 2);
                    char16_t joined[MDL_BSKEL_MAX_PATH];
                    if (MdlBskelAnimPath(path, name, joined))
                        nested->Add(joined, StrLen(joined) + 1);
                }
            RiffChunkReadEnd(riff, MDL_CHUNK_ANIM_FILES);
        }
        HandleClose(riff);
    }
    store->unlock(file, data);
    store->close(file);
    return ok;
}

// The names of chunk 3005 (version 1) as one run of zero-terminated texts.
void MdlBskelAnimList(HRiff source, TArray<char16_t>* names) {
    uint32_t bytes = 0;
    const void* data = RiffChunkRead(source, 3005, &bytes);
    if (!data)
        return;
    CMdlBloatIn in(data, bytes);
    uint32_t version = 0, count = 0;
    // A chunk with another version yields no names, and the model then keeps its own sequences as
    // they are.
    if (in.U32(&version) && version == 1 && in.U32(&count)) {
        // Texts may lie at odd offsets: copied unit by unit.
        TArray<char16_t> units;
        // Rounded down, so a lone last byte is left out: 7 bytes give 3 units.
        uint32_t count16 = uint32_t(in.Left() / 2);
        units.SetCount(count16, count16);
        if (count16)
            std::memcpy(units.Ptr(), in.Pos(), 2 * size_t(count16));
        const char16_t* cursor = units.Ptr();
        const char16_t* end = cursor + units.Count();
        // The count is an upper bound; the loop ends early when the texts run out.
        for (uint32_t i = 0; i < count; ++i) {
            const char16_t* text = StrListNext(&cursor, end);
            if (!text)
                break;
            names->Add(text, StrLen(text) + 1);
        }
    }
    RiffChunkReadEnd(source, 3005);
}

// Merges the sequences of every skeleton: for each id the earliest skeleton that has it.
void MdlBskelMerge(const TArray<MdlBskelSkeleton*>& skeletons, MdlBskelParts* p,
                   MdlFileSkelHeader* h) {
    TArray<MdlBskelGathered> gathered;
    for (uint32_t k = 0; k < skeletons.Count(); ++k) {
        const MdlBskelSkeleton& s = *skeletons[k];
        for (uint32_t r = 0; r < s.sequences.Count() / 23; ++r) {
            const uint8_t* record = s.sequences.Ptr() + 23 * r;
            uint32_t id = MdlBloatGet<uint32_t>(record + 1);
            // A non-zero first byte marks a sequence that the file itself took from another
            // skeleton. It is left out here, as is id 0, so a skeleton contributes only what it
            // owns.
            if (record[0] == 0 && id)
                gathered.Add({id, k, r});
        }
    }
    // Stability matters: records were gathered skeleton by skeleton, so among equal ids the
    // earlier skeleton stays in front and the variants keep their order.
    std::stable_sort(
        gathered.Ptr(), gathered.Ptr() + gathered.Count(),
        [](const MdlBskelGathered& a, const MdlBskelGathered& b) { return a.id < b.id; });
    TArray<MdlBskelGathered> kept;
    // A repeated id is kept only while it comes from the same skeleton as the last one kept. If
    // the model has ids 4 and 7 and an animation file has 4, 4 and 9, the result is the model's 4
    // and 7 and the file's 9.
    for (uint32_t i = 0; i < gathered.Count(); ++i)
        if (!i || gathered[i].id != gathered[i - 1].id ||
            gathered[i].skeleton == kept.Top()->skeleton)
            kept.Add(gathered[i]);
    if (kept.Count() > MDL_BSKEL_MAX_SEQUENCES) {
        LogMsg(LOG_ERROR, "skeleton exceeds maximum sequences after combination");
        // Ids are ascending at this point, so the entries cut off are those with the highest ids.
        kept.Shrink(MDL_BSKEL_MAX_SEQUENCES);
    }
    // Clearing these is possible because the caller put a copy of the model's own arrays in the
    // first skeleton.
    p->sequences.Shrink(0);
    p->eventTimes.Shrink(0);
    p->eventCodes.Shrink(0);
    uint32_t position = 0;
    for (uint32_t i = 0; i < kept.Count(); ++i) {
        const MdlBskelSkeleton& s = *skeletons[kept[i].skeleton];
        uint8_t record[23];
        std::memcpy(record, s.sequences.Ptr() + 23 * kept[i].record, 23);
        // Bytes 13 and 14 are the start and end of the sequence's events, the end not included.
        // They index the arrays of the source skeleton and are rebased below.
        uint32_t first = record[13], end = record[14];
        uint32_t events = s.eventCodes.Count();
        // A reversed range or one past the source's events counts as empty.
        uint32_t own = first <= end && end <= events ? end - first : 0;
        // Event indices are bytes: a run that would pass them is left without events.
        if (position + own > 255)
            own = 0;
        // Names the source skeleton. An index k above 0 matches name k - 1 in the animation file
        // list, as both lists grow together in MdlBskelCombine.
        record[0] = uint8_t(kept[i].skeleton);
        record[13] = uint8_t(position);
        record[14] = uint8_t(position + own);
        p->sequences.Add(record, 23);
        p->eventTimes.Add(s.eventTimes.Ptr() + 4 * first, 4 * own);
        p->eventCodes.Add(s.eventCodes.Ptr() + first, own);
        // Advances only by events really copied. At position 250 a run of 4 fits and moves it to
        // 254; a run of 2 would reach 256 and is dropped, yet a later run of 1 still fits.
        position += own;
    }
    h->seqCount = kept.Count();
    h->seqEventCount = uint16_t(position);
}

struct MdlBskelKeptSound {
    uint32_t key;
    int32_t time;
    MdlFileSoundEvent event;
};

// The sound events bound to the final sequences; dropped when their sequence is missing.
void MdlBskelBindSounds(const char16_t* path, MdlBskelParts* p, TArray<uint8_t>* out,
                        MdlFileSkelHeader* h) {
    uint32_t seqCount = p->sequences.Count() / 23;
    // The ids are pulled out of the 23-byte records so that they can be searched as a plain array.
    TArray<uint32_t> ids;
    for (uint32_t s = 0; s < seqCount; ++s)
        ids.Add(MdlBloatGet<uint32_t>(p->sequences.Ptr() + 23 * s + 1));
    TArray<MdlBskelKeptSound> kept;
    for (uint32_t e = 0; e < p->sounds.Count(); ++e) {
        const MdlBskelSound s = p->sounds[e];
        const uint32_t seqId = s.seqId;
        // The binary search needs ascending ids. A merge provides them; without one, the order of
        // the input chunk counts.
        uint32_t first =
            uint32_t(std::lower_bound(ids.Ptr(), ids.Ptr() + ids.Count(), seqId) - ids.Ptr());
        // With ids 5, 5, 9, a sound for id 5 and variant 1 gets key 1 and is kept. Variant 2 gives
        // key 2, where the id is 9, so it counts as missing.
        uint32_t key = first + s.variant;
        MdlFileSoundEvent event{s.time, s.pathIndex, s.volume, s.x, s.y, s.z};
        if (key < seqCount && ids[key] == s.seqId) {
            kept.Add({key, s.time, event});
        } else if (s.seqId == MDL_BSKEL_NO_SEQUENCE) {
            // Without a sequence there is nothing to time the event against, so its time is
            // cleared.
            event.time = 0;
            kept.Add({MDL_BSKEL_NO_SEQUENCE_KEY, 0, event});
        } else {
            char16_t* shown = FileMakeDisplayName(path);
            LogMsg(LOG_ERROR, u"Model (%s): Sound effect missing sequence %u:%u", shown, s.seqId,
                   uint32_t(s.variant));
            MemFree(shown);
        }
    }
    std::stable_sort(kept.Ptr(), kept.Ptr() + kept.Count(),
                     [](const MdlBskelKeptSound& a, const MdlBskelKeptSound& b) {
                         // Ordered by sequence, then by time within it; equal times keep their
                         // input order.
                         return a.key != b.key ? a.key < b.key : a.time < b.time;
                     });
    ASSERT_MSG(kept.Count() <= p->sounds.Count(), "dstCount <= seqKeyCount");
    // All keys are written first and the events after them as a second array, together 22 bytes
    // for each sound as the walker expects.
    for (uint32_t e = 0; e < kept.Count(); ++e)
        out->Add(reinterpret_cast<const uint8_t*>(&kept[e].key), 4);
    for (uint32_t e = 0; e < kept.Count(); ++e)
        out->Add(reinterpret_cast<const uint8_t*>(&kept[e].event), sizeof(MdlFileSoundEvent));
    out->Add(p->soundBindings.Ptr(), p->soundBindings.Count());
    h->soundEventCount = kept.Count();
}

void MdlBskelCombine(MdlBloatJob* job, MdlBskelParts* p, MdlFileSkelHeader* h,
                     TArray<uint8_t>* animFiles) {
    TArray<char16_t> queue;
    MdlBskelAnimList(job->source, &queue);
    // With no names the parts stay exactly as read.
    if (!queue.Count())
        return;
    // Lives on the stack as skeleton 0, which gives the model's own sequences priority in the
    // merge and is why the deletion at the end starts at 1.
    MdlBskelSkeleton own;
    own.sequences.Add(p->sequences.Ptr(), p->sequences.Count());
    own.eventTimes.Add(p->eventTimes.Ptr(), p->eventTimes.Count());
    own.eventCodes.Add(p->eventCodes.Ptr(), p->eventCodes.Count());
    TArray<MdlBskelSkeleton*> skeletons;
    skeletons.Add(&own);
    // Failed files are recorded too, so a bad one is loaded and reported once. It also ends the
    // loop when archive files name each other.
    TArray<char16_t> visited; // resolved paths already tried, each terminated
    uint32_t added = 0;
    TArray<uint8_t> names;
    // The limit applies to added skeletons; the extra 1 is for the model's own.
    for (uint32_t at = 0; at < queue.Count() && skeletons.Count() < MDL_BLOAT_MAX_SKELETONS + 1;) {
        char16_t name[MDL_BSKEL_MAX_PATH * 2];
        // Copied out because loading a file may append to the queue and move its storage.
        StrCopy(name, queue.Ptr() + at, MDL_BSKEL_MAX_PATH * 2);
        at += StrLen(queue.Ptr() + at) + 1;
        char16_t joined[MDL_BSKEL_MAX_PATH];
        if (!MdlBskelAnimPath(job->path, name, joined)) {
            MdlBskelLogShown(u"failed to combine skeleton %s", name);
            continue;
        }
        bool seen = false;
        for (uint32_t v = 0; v < visited.Count() && !seen; v += StrLen(visited.Ptr() + v) + 1)
            seen = !StrCmpI(visited.Ptr() + v, joined);
        if (seen)
            continue;
        visited.Add(joined, StrLen(joined) + 1);
        auto* anim = new MdlBskelSkeleton;
        if (!MdlBskelLoadAnim(job->store, joined, *h, anim, &queue)) {
            delete anim;
            MdlBskelLogShown(u"failed to combine skeleton %s", joined);
            continue;
        }
        // Skeleton and name are added only after a successful load and in the same pass. Their
        // matching order is what gives the index in the sequence records its meaning.
        skeletons.Add(anim);
        ++added;
        // Listed relative to the model file unless an archive id.
        char16_t relative[MDL_BSKEL_MAX_PATH];
        // The joined path is listed as it is when no relative one can be made.
        const char16_t* listed = joined;
        if (!ExtractArchiveFileId(joined, nullptr) &&
            PathRelativePathTo(relative, 0, job->path, 0, joined, MDL_BSKEL_MAX_PATH))
            listed = relative;
        names.Add(reinterpret_cast<const uint8_t*>(listed), 2 * (StrLen(listed) + 1));
    }
    // If no file could be loaded, the model's sequences are left unmerged and the list stays
    // empty.
    if (added) {
        MdlBskelMerge(skeletons, p, h);
        animFiles->Add(reinterpret_cast<const uint8_t*>(&added), 4);
        animFiles->Add(names.Ptr(), names.Count());
    }
    for (uint32_t k = 1; k < skeletons.Count(); ++k)
        delete skeletons[k];
}

void MdlBskelAppend(TArray<uint8_t>* out, const TArray<uint8_t>& part) {
    out->Add(part.Ptr(), part.Count());
}

// Measures a runtime section of count keyed records.
bool MdlBskelWalkKeyed(CMdlBloatIn* in, uint32_t count, uint32_t valueBytes) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* header = in->Take(8);
        if (!header || !in->Take(uint64_t(valueBytes) * MdlBloatGet<uint32_t>(header + 4)))
            return false;
    }
    return true;
}

} // namespace

// Steps through a runtime chunk section by section to prove it complete and to find its events and
// sequences. Variable-length sections must be walked record by record, as no offsets are stored.
// The view points into the given data and is fully set only when the walk gets to its end.
bool IMdlBloatWalkSkeleton(const uint8_t* data, uint32_t bytes, MdlBloatSkelView* view) {
    CMdlBloatIn in(data, bytes);
    const uint8_t* header = in.Take(sizeof(MdlFileSkelHeader));
    if (!header)
        return false;
    MdlFileSkelHeader h;
    std::memcpy(&h, header, sizeof(h));
    view->header = header;
    if (!in.Take(16 * uint64_t(h.cylinderCount)) || !in.Take(24 * uint64_t(h.attachCount)) ||
        !in.Take(16 * uint64_t(h.nodeCount)))
        return false;
    for (uint32_t n = 0; n < h.nodeCount; ++n) {
        const uint8_t* counts = in.Take(6);
        // Outer tracks take 16 bytes a key, rotations 20. Counts of 2, 1 and 3 give 16 x 5 + 20 =
        // 100 bytes after the 6 bytes of counts.
        if (!counts || !in.Take(16 * (uint64_t(MdlBloatGet<uint16_t>(counts)) +
                                      MdlBloatGet<uint16_t>(counts + 4)) +
                                20 * uint64_t(MdlBloatGet<uint16_t>(counts + 2))))
            return false;
    }
    for (uint32_t t = 0; t < h.visTrackCount; ++t) {
        const uint8_t* track = in.Take(12);
        if (!track)
            return false;
        uint32_t keys = MdlBloatGet<uint32_t>(track + 4);
        if (keys > 0xFFFF) {
            LogMsg(LOG_ERROR, "PartialSkeleton decomp error");
            return false;
        }
        if (!in.Take(4 * uint64_t(keys)))
            return false;
    }
    view->eventTimes = in.Take(4 * uint64_t(h.seqEventCount));
    view->eventCodes = in.Take(h.seqEventCount);
    view->sequences = in.Take(23 * uint64_t(h.seqCount));
    if (!view->eventTimes || !view->eventCodes || !view->sequences)
        return false;
    for (uint32_t d = 0; d < h.deformerCount; ++d) {
        const uint8_t* deformer = in.Take(16);
        if (!deformer || !in.Take(4 * uint64_t(MdlBloatGet<uint32_t>(deformer + 12))))
            return false;
    }
    if (!in.Take(22 * uint64_t(h.soundEventCount) + 12 * uint64_t(h.soundBindingCount)) ||
        !in.Take(20 * uint64_t(h.texTrackCount)))
        return false;
    for (uint32_t t = 0; t < h.texTrackCount; ++t) {
        const uint8_t* counts = in.Take(4);
        if (!counts || !in.Take(16 * (uint64_t(MdlBloatGet<uint16_t>(counts)) +
                                      MdlBloatGet<uint16_t>(counts + 2))))
            return false;
    }
    if (!MdlBskelWalkKeyed(&in, h.colorAnimCount, 8) || !MdlBskelWalkKeyed(&in, h.keyedACount, 8) ||
        !MdlBskelWalkKeyed(&in, h.keyedBCount, 8) || !MdlBskelWalkKeyed(&in, h.keyedCCount, 5) ||
        !MdlBskelWalkKeyed(&in, h.keyedDCount, 20) || !in.Take(12 * uint64_t(h.spawnEventCount)))
        return false;
    view->seqCount = h.seqCount;
    view->eventCount = h.seqEventCount;
    view->nodeCount = h.nodeCount;
    // Leftover bytes mean that the counts do not describe this chunk, so they fail the walk.
    return in.Left() == 0;
}

bool IMdlBloatSkeleton(MdlBloatJob* job, const uint8_t* data, uint32_t bytes, TArray<uint8_t>* out,
                       TArray<uint8_t>* animFiles, TArray<uint8_t>* cylinders) {
    out->Shrink(0);
    animFiles->Shrink(0);
    cylinders->Shrink(0);
    // A chunk of at most 4 bytes holds no skeleton; this is a success with all outputs empty.
    if (bytes <= 4)
        return true;
    CMdlBloatIn in(data, bytes);
    const uint8_t* header = in.Take(MDL_BSKEL_HEADER);
    if (!header)
        return false;
    // The compressed header supplies only the first 44 bytes. The rest starts at zero, so the
    // counts there stay zero for absent sections.
    MdlFileSkelHeader h{};
    std::memcpy(&h, header, MDL_BSKEL_HEADER);
    // Stored before the sections are read, so the job has it even if the expansion then fails.
    job->skelClassFlags = h.classFlags;
    auto* p = new MdlBskelParts;
    bool ok = MdlBskelTake(&in, &p->cylinders, 16 * uint64_t(h.cylinderCount)) &&
              MdlBskelSections(&in, p, &h);
    if (ok) {
        MdlBskelCombine(job, p, &h, animFiles);
        TArray<uint8_t> sounds;
        MdlBskelBindSounds(job->path, p, &sounds, &h);
        // The header goes out only now, as merging and binding still change the sequence, event
        // and sound counts.
        out->Add(reinterpret_cast<const uint8_t*>(&h), sizeof(h));
        for (const TArray<uint8_t>* part :
             {&p->cylinders, &p->attach, &p->nodeEntries, &p->nodeTracks, &p->visTracks,
              &p->eventTimes, &p->eventCodes, &p->sequences, &p->deformers, &sounds, &p->texEntries,
              &p->texTracks, &p->colorAnims, &p->keyed[0], &p->keyed[1], &p->keyed[2], &p->keyed[3],
              &p->spawns})
            MdlBskelAppend(out, *part);
        // Sections were limited singly where they were read, so their sum is tested here.
        ok = out->Count() <= MDL_BLOAT_CHUNK_LIMIT;
        if (h.cylinderCount) {
            // The cylinders also go out as a chunk of their own: the word 1, the count, then the
            // same 16-byte records.
            uint32_t words[2] = {1, h.cylinderCount};
            cylinders->Add(reinterpret_cast<const uint8_t*>(words), 8);
            MdlBskelAppend(cylinders, p->cylinders);
        }
    }
    delete p;
    // Some outputs may already be filled at this point; they are emptied so that a failure hands
    // back no partial chunk.
    if (!ok) {
        out->Shrink(0);
        animFiles->Shrink(0);
        cylinders->Shrink(0);
    }
    return ok;
}
