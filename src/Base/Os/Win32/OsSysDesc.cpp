// The system description record on Windows, and DLL file versions.
#include "Base/Os/Win32/OsSys.h"

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"

#include <cpuid.h>
#include <x86intrin.h>

#include <atomic>
#include <cstring>

namespace {

// Filled once by the graphics back end and the sound start-up. Copied without a
// lock: a crash report must never wait, and the records are written only once.
OsGraphicsInfo s_graphics;
struct {
    char name[24];
    char detail[16];
    uint32_t word;
} s_sound;

// Clock in MHz once measured, -1 before.
std::atomic<int32_t> s_clockMhz{-1};
std::atomic<uint32_t> s_clockMeasurements{0};
// DirectX level once read, -1 before: three version resources cost milliseconds each.
std::atomic<int32_t> s_directXLevel{-1};
std::atomic<uint32_t> s_directXReads{0};

const uint32_t CLOCK_CALIBRATION_MS = 20;

struct ICpuInfo {
    uint16_t flags;
    uint16_t signature;
    char vendor[12];
};

void IReadCpu(ICpuInfo* cpu) {
    *cpu = {};
    // __get_cpuid_max answers 0 where CPUID is missing (the EFLAGS ID bit cannot
    // be toggled on the 32-bit build).
    unsigned maxLeaf = __get_cpuid_max(0, nullptr);
    if (!maxLeaf)
        return;
    unsigned a, b, c, d;
    __cpuid(0, a, b, c, d);
    std::memcpy(cpu->vendor, &b, 4);
    std::memcpy(cpu->vendor + 4, &d, 4);
    std::memcpy(cpu->vendor + 8, &c, 4);
    if (maxLeaf < 1)
        return;
    unsigned eax1, ebx1, ecx1, edx1;
    __cpuid(1, eax1, ebx1, ecx1, edx1);
    unsigned extendedEdx = 0;
    if (__get_cpuid_max(0x80000000, nullptr) >= 0x80000001) {
        __cpuid(0x80000001, a, b, c, d);
        extendedEdx = d;
    }
    cpu->signature = static_cast<uint16_t>(eax1 & 0xFFF);
    cpu->flags = OsCpuFlagsFromCpuid(cpu->vendor, edx1, ecx1, extendedEdx);
}

void IReadTscAndPerf(uint64_t* tsc, uint64_t* perf) {
    // The performance counter read on both sides of the time-stamp counter; of a few
    // tries the narrowest bracket wins, so a preemption between the reads (or a
    // virtual processor stalled by its host) does not skew the pair.
    uint64_t best = ~0ull;
    for (int i = 0; i < 8; ++i) {
        uint64_t before = OsTimeGetPerfCounter();
        uint64_t counter = __rdtsc();
        uint64_t after = OsTimeGetPerfCounter();
        if (after - before < best) {
            best = after - before;
            *tsc = counter;
            *perf = before + (after - before) / 2;
        }
    }
}

uint16_t IMeasureClockMhz() {
    s_clockMeasurements.fetch_add(1, std::memory_order_relaxed);
    // At normal priority: both counters run on while the thread is preempted, so a
    // short spin against the performance counter is as good as a long one at
    // realtime priority, without stalling the machine. Spinning (not sleeping)
    // keeps older counters that slow down in idle states at full speed.
    uint64_t tsc0 = 0, perf0 = 0, tsc1 = 0, perf1 = 0;
    uint64_t frequency = OsTimeGetPerfFrequency();
    IReadTscAndPerf(&tsc0, &perf0);
    uint64_t end = perf0 + OsTimePerfScale(CLOCK_CALIBRATION_MS, frequency, 1000);
    do
        IReadTscAndPerf(&tsc1, &perf1);
    while (perf1 < end);
    return OsClockMhzFromTicks(tsc1 - tsc0, OsTimePerfScale(perf1 - perf0, 1000000, frequency));
}

uint16_t IGetClockMhz() {
    int32_t mhz = s_clockMhz.load(std::memory_order_relaxed);
    if (mhz < 0) {
        // Two first callers may both measure; either result is kept.
        mhz = IMeasureClockMhz();
        s_clockMhz.store(mhz, std::memory_order_relaxed);
    }
    return static_cast<uint16_t>(mhz);
}

uint16_t IGetDirectXLevel() {
    int32_t level = s_directXLevel.load(std::memory_order_relaxed);
    if (level < 0) {
        // Two first callers may both read; the files do not change while we run.
        s_directXReads.fetch_add(1, std::memory_order_relaxed);
        level = OsDirectXLevel(OsGetFileVersion);
        s_directXLevel.store(level, std::memory_order_relaxed);
    }
    return static_cast<uint16_t>(level);
}

void IReadOsVersion(OsSystemDescription* desc) {
    // RtlGetVersion tells the truth where GetVersion is shimmed to the manifest.
    using RtlGetVersionProc = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll");
    auto proc = ntdll ? reinterpret_cast<RtlGetVersionProc>(
                            reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                      : nullptr;
    OSVERSIONINFOEXW info = {};
    static_assert(sizeof(info) == 284);
    info.dwOSVersionInfoSize = sizeof(info);
    if (proc && proc(&info) >= 0) {
        desc->osMajor = static_cast<uint8_t>(info.dwMajorVersion);
        desc->osMinor = static_cast<uint8_t>(info.dwMinorVersion);
        desc->osBuild = info.dwBuildNumber;
        return;
    }
    DWORD version = GetVersion();
    desc->osMajor = LOBYTE(LOWORD(version));
    desc->osMinor = HIBYTE(LOWORD(version));
}

// Copies up to `chars` characters and zero-fills the rest of the field.
void ICopyText(char* dest, uint32_t destChars, const char* source, uint32_t chars) {
    std::memset(dest, 0, destChars);
    for (uint32_t i = 0; i < chars && i < destChars && source[i]; ++i)
        dest[i] = source[i];
}

} // namespace

void OsGetSystemDescription(OsSystemDescription* desc) {
    ASSERT(desc);
    std::memset(desc, 0, sizeof(*desc));
    desc->version = OS_SYSTEM_DESCRIPTION_VERSION;
    desc->size = sizeof(*desc);

    SYSTEM_INFO system;
    GetSystemInfo(&system);
    desc->processors = static_cast<uint16_t>(system.dwNumberOfProcessors);

    ICpuInfo cpu;
    IReadCpu(&cpu);
    desc->cpuFlags = cpu.flags;
    desc->signature = cpu.signature;
    std::memcpy(desc->vendor, cpu.vendor, sizeof(desc->vendor));
    if (cpu.flags & OS_CPU_FLAG_TSC)
        desc->clockMhz = IGetClockMhz();

    IReadOsVersion(desc);

    MEMORYSTATUSEX memory = {};
    memory.dwLength = sizeof(memory);
    if (GlobalMemoryStatusEx(&memory))
        desc->memoryMb = static_cast<uint32_t>(memory.ullTotalPhys >> 20);

    desc->adapterDeviceId = s_graphics.deviceId;
    desc->adapterVendorId = s_graphics.vendorId;
    desc->videoMemoryMb = s_graphics.videoMemoryMb;
    ICopyText(desc->adapterDescription, sizeof(desc->adapterDescription), s_graphics.description,
              sizeof(s_graphics.description));
    ICopyText(desc->driverVersion, sizeof(desc->driverVersion), s_graphics.driverVersion,
              sizeof(s_graphics.driverVersion));

    desc->directXLevel = IGetDirectXLevel();

    ICopyText(desc->soundName, sizeof(desc->soundName), s_sound.name, sizeof(s_sound.name));
    ICopyText(desc->soundDetail, sizeof(desc->soundDetail), s_sound.detail, sizeof(s_sound.detail));
    desc->soundWord = s_sound.word;
}

uint32_t OsSysGetClockMeasurements() {
    return s_clockMeasurements.load(std::memory_order_relaxed);
}

uint32_t OsSysGetDirectXReads() {
    return s_directXReads.load(std::memory_order_relaxed);
}

void OsSetGraphicsInfo(const OsGraphicsInfo* info) {
    ASSERT(info);
    s_graphics = *info;
}

void OsSetSoundInfo(const char* name, const char* detail, uint32_t a, uint32_t b, uint32_t c) {
    ICopyText(s_sound.name, sizeof(s_sound.name), name ? name : "", sizeof(s_sound.name));
    ICopyText(s_sound.detail, sizeof(s_sound.detail), detail ? detail : "", sizeof(s_sound.detail));
    s_sound.word = OsSoundWord(a, b, c);
}

void OsGetFileVersion(const char* dllName, uint32_t version[2]) {
    ASSERT(dllName && version);
    version[0] = version[1] = 0;
    const DWORD maxBytes = 8192;
    DWORD unused = 0;
    DWORD bytes = GetFileVersionInfoSizeA(dllName, &unused);
    if (!bytes || bytes > maxBytes)
        return;
    // 8-byte aligned: the fixed block is read in place.
    alignas(8) char data[maxBytes];
    if (!GetFileVersionInfoA(dllName, 0, bytes, data))
        return;
    void* block = nullptr;
    UINT blockBytes = 0;
    if (!VerQueryValueA(data, "\\", &block, &blockBytes) || !block ||
        blockBytes < sizeof(VS_FIXEDFILEINFO))
        return;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block);
    version[0] = fixed->dwFileVersionMS;
    version[1] = fixed->dwFileVersionLS;
}
