// Exception helpers for the event loop's turn: stepping over stray breakpoints and
// re-arming the stack guard after a stack overflow.
#include "Base/Os/Win32/OsSys.h"

#include "Base/Rtl/Err.h"

namespace {

using SetThreadStackGuaranteeProc = BOOL(WINAPI*)(PULONG);

ULONG IGetStackGuarantee() {
    // Looked up by name: not every system has it.
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    auto proc = kernel32 ? reinterpret_cast<SetThreadStackGuaranteeProc>(reinterpret_cast<void*>(
                               GetProcAddress(kernel32, "SetThreadStackGuarantee")))
                         : nullptr;
    ULONG size = 0; // 0 asks without changing it
    if (!proc || !proc(&size))
        return 0;
    return size;
}

} // namespace

LONG OsBreakpointFilter(EXCEPTION_POINTERS* pointers) {
    if (!pointers || !pointers->ExceptionRecord || !pointers->ContextRecord ||
        pointers->ExceptionRecord->ExceptionCode != EXCEPTION_BREAKPOINT)
        return EXCEPTION_EXECUTE_HANDLER;
    CONTEXT* context = pointers->ContextRecord;
#ifdef _WIN64
    DWORD64* ip = &context->Rip;
#else
    DWORD* ip = &context->Eip;
#endif
    // A debug break routine is the breakpoint followed by a return (or padding): that
    // one was meant to stop the program. The read is guarded: the address may be
    // anything.
    unsigned char code[2];
    SIZE_T read = 0;
    if (ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(*ip), code,
                          sizeof(code), &read) &&
        read == sizeof(code) && code[0] == 0xCC && (code[1] == 0xC3 || code[1] == 0xCC))
        return EXCEPTION_EXECUTE_HANDLER;
    *ip += 1;
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Not inlined: the current stack position must be this function's own frame.
__attribute__((noinline)) bool OsRecoverStackOverflow(DWORD code) {
    if (code != static_cast<DWORD>(STATUS_STACK_OVERFLOW))
        return false;

    volatile char here = 0;
    MEMORY_BASIC_INFORMATION region;
    if (!VirtualQuery(const_cast<char*>(&here), &region, sizeof(region)))
        return false;
    uintptr_t base = reinterpret_cast<uintptr_t>(region.AllocationBase);
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    uintptr_t page = system.dwPageSize;

    // The guarantee in whole pages, one more for the guard itself, two at least.
    uintptr_t guarantee = IGetStackGuarantee();
    uintptr_t size = (guarantee + page - 1) & ~(page - 1);
    if (size)
        size += page;
    if (size < 2 * page)
        size = 2 * page;

    uintptr_t top = reinterpret_cast<uintptr_t>(&here) & ~(page - 1);
    // The new guard must leave at least one page above the stack's allocation base.
    if (top < base + page + size)
        return false;
    void* address = reinterpret_cast<void*>(top - size);
    DWORD oldProtect;
    return VirtualAlloc(address, size, MEM_COMMIT, PAGE_READWRITE) &&
           VirtualProtect(address, size, PAGE_READWRITE | PAGE_GUARD, &oldProtect);
}
