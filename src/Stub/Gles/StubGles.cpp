// Stand-in of the OpenGL ES library for the loader tests.
extern "C" __declspec(dllexport) int KvStubGlesKind() {
    return 2;
}
