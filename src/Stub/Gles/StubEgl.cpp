// Stand-in of the EGL library for the loader tests: a library to fetch, check and
// load; nothing draws through it.
extern "C" __declspec(dllexport) int KvStubGlesKind() {
    return 1;
}
