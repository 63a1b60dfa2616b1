// A call under an exception filter, the frame-based handler that mingw's compiler
// cannot express: an exception that reaches the call's frame is shown to the filter,
// which resumes it, passes it on, or has the stack unwound back to the call.
#include "Base/Os/Win32/OsSys.h"

namespace {

struct COsGuard {
    OsGuardFilter filter;
    void* filterParam;
    DWORD code;
};

} // namespace

#if defined(_WIN64)

extern "C" uint32_t IOsGuardCall(void (*proc)(void*), void* param, COsGuard* guard);
extern "C" char IOsGuardLanding[];
extern "C" EXCEPTION_DISPOSITION IOsGuardHandler(EXCEPTION_RECORD* record, void* frame,
                                                 CONTEXT* context, DISPATCHER_CONTEXT* dispatch);

// rcx = procedure, rdx = parameter, r8 = guard. The guard pointer sits at 48 bytes
// above the frame (the stack pointer after the prologue), where the handler finds
// it; the unwind lands at IOsGuardLanding with rax = 1.
__asm__(".text\n"
        ".globl IOsGuardCall\n"
        ".def IOsGuardCall; .scl 2; .type 32; .endef\n"
        ".seh_proc IOsGuardCall\n"
        "IOsGuardCall:\n"
        "    subq $56, %rsp\n"
        "    .seh_stackalloc 56\n"
        "    .seh_endprologue\n"
        "    .seh_handler IOsGuardHandler, @except\n"
        "    movq %r8, 48(%rsp)\n"
        "    movq %rcx, %rax\n"
        "    movq %rdx, %rcx\n"
        "    callq *%rax\n"
        "    nop\n"
        "    xorl %eax, %eax\n"
        ".globl IOsGuardLanding\n"
        "IOsGuardLanding:\n"
        "    addq $56, %rsp\n"
        "    retq\n"
        ".seh_endproc\n");

extern "C" EXCEPTION_DISPOSITION IOsGuardHandler(EXCEPTION_RECORD* record, void* frame,
                                                 CONTEXT* context, DISPATCHER_CONTEXT* dispatch) {
    if (record->ExceptionFlags & EXCEPTION_UNWIND)
        return ExceptionContinueSearch;
    COsGuard* guard = *reinterpret_cast<COsGuard**>(static_cast<char*>(frame) + 48);
    EXCEPTION_POINTERS pointers = {record, context};
    LONG verdict = guard->filter(&pointers, guard->filterParam);
    if (verdict == EXCEPTION_CONTINUE_EXECUTION)
        return ExceptionContinueExecution;
    if (verdict == EXCEPTION_CONTINUE_SEARCH)
        return ExceptionContinueSearch;
    guard->code = record->ExceptionCode;
    RtlUnwindEx(frame, IOsGuardLanding, record, reinterpret_cast<void*>(1), dispatch->ContextRecord,
                dispatch->HistoryTable);
    return ExceptionContinueSearch; // not reached
}

bool OsCallGuarded(void (*proc)(void*), void* param, OsGuardFilter filter, void* filterParam,
                   DWORD* code) {
    COsGuard guard = {filter, filterParam, 0};
    bool completed = !IOsGuardCall(proc, param, &guard);
    if (code)
        *code = guard.code;
    return completed;
}

#else

namespace {

// A frame-based registration on the stack (the system links them through fs:[0]),
// with the state to resume at after the unwind.
struct COsGuardRegistration {
    COsGuardRegistration* next;
    void* handler;
    COsGuard* guard;
    void* resume[5]; // __builtin_setjmp buffer
};

COsGuardRegistration* IOsGuardHead() {
    COsGuardRegistration* head;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void IOsGuardSetHead(COsGuardRegistration* head) {
    __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

extern "C" EXCEPTION_DISPOSITION __cdecl IOsGuardHandler32(EXCEPTION_RECORD* record, void* frame,
                                                           CONTEXT* context, void*) {
    if (record->ExceptionFlags & EXCEPTION_UNWIND)
        return ExceptionContinueSearch;
    auto* registration = static_cast<COsGuardRegistration*>(frame);
    COsGuard* guard = registration->guard;
    EXCEPTION_POINTERS pointers = {record, context};
    LONG verdict = guard->filter(&pointers, guard->filterParam);
    if (verdict == EXCEPTION_CONTINUE_EXECUTION)
        return ExceptionContinueExecution;
    if (verdict == EXCEPTION_CONTINUE_SEARCH)
        return ExceptionContinueSearch;
    guard->code = record->ExceptionCode;
    // Inner frames get their unwind call; then this registration is the head.
    RtlUnwind(registration, nullptr, record, nullptr);
    IOsGuardSetHead(registration->next);
    __builtin_longjmp(registration->resume, 1);
}

__attribute__((noinline)) bool IOsGuardCall32(void (*proc)(void*), void* param, COsGuard* guard) {
    volatile COsGuardRegistration registration;
    registration.guard = guard;
    registration.handler = reinterpret_cast<void*>(&IOsGuardHandler32);
    if (__builtin_setjmp(const_cast<void**>(registration.resume)))
        return false;
    registration.next = IOsGuardHead();
    IOsGuardSetHead(const_cast<COsGuardRegistration*>(&registration));
    proc(param);
    IOsGuardSetHead(registration.next);
    return true;
}

} // namespace

bool OsCallGuarded(void (*proc)(void*), void* param, OsGuardFilter filter, void* filterParam,
                   DWORD* code) {
    COsGuard guard = {filter, filterParam, 0};
    bool completed = IOsGuardCall32(proc, param, &guard);
    if (code)
        *code = guard.code;
    return completed;
}

#endif
