// Text-services interfaces that the toolchain's msctf.h lacks: the candidate-list and
// reading-information UI elements and the candidate list's behaviour.
#pragma once

#include <windows.h>

#include <msctf.h>
#include <textstor.h>

#ifndef TF_TMAE_UIELEMENTENABLEDONLY
// Gives C++ callers the binary shape of the framework's UI elements, so a COM pointer obtained for
// one of the GUIDs can be called directly. The candidate list's behaviour extends the candidate
// list element, while the reading element is a separate interface on the same base. The virtual
// methods are called by slot, so their order and signatures are a fixed contract: moving or
// inserting one would make calls land in another method.
#define TF_TMAE_UIELEMENTENABLEDONLY 0x00000004
#endif

// A bit of the mask that GetUpdatedFlags returns, so test it with a bitwise and.
constexpr DWORD CTF_CLUIE_STRING = 0x8; // the element's strings changed

// {EA1EA138-19DF-11D7-A6D2-00065B84435C}
constexpr GUID CTF_IID_CANDIDATE_LIST_ELEMENT = {
    0xea1ea138, 0x19df, 0x11d7, {0xa6, 0xd2, 0x00, 0x06, 0x5b, 0x84, 0x43, 0x5c}};
// {85FAD185-58CE-497A-9460-355366B64B9A}
constexpr GUID CTF_IID_CANDIDATE_LIST_BEHAVIOR = {
    0x85fad185, 0x58ce, 0x497a, {0x94, 0x60, 0x35, 0x53, 0x66, 0xb6, 0x4b, 0x9a}};
// {EA1EA139-19DF-11D7-A6D2-00065B84435C}
constexpr GUID CTF_IID_READING_ELEMENT = {
    0xea1ea139, 0x19df, 0x11d7, {0xa6, 0xd2, 0x00, 0x06, 0x5b, 0x84, 0x43, 0x5c}};

// Its own slots begin after those inherited from ITfUIElement.
struct ICtfCandidateListElement : public ITfUIElement {
    virtual HRESULT STDMETHODCALLTYPE GetUpdatedFlags(DWORD* flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDocumentMgr(ITfDocumentMgr** manager) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCount(UINT* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSelection(UINT* index) = 0;
    // The caller owns the returned BSTR and releases it with SysFreeString.
    virtual HRESULT STDMETHODCALLTYPE GetString(UINT index, BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPageIndex(UINT* starts, UINT size, UINT* pageCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPageIndex(UINT* starts, UINT pageCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPage(UINT* page) = 0;
};

// Derives from the list element because its three slots follow all of that interface's slots in
// the same table.
struct ICtfCandidateListBehavior : public ICtfCandidateListElement {
    virtual HRESULT STDMETHODCALLTYPE SetSelection(UINT index) = 0;
    virtual HRESULT STDMETHODCALLTYPE Finalize() = 0;
    virtual HRESULT STDMETHODCALLTYPE Abort() = 0;
};

// GetUpdatedFlags and GetString recur here at different slots than in the candidate list, so the
// two pointer types cannot be interchanged.
struct ICtfReadingElement : public ITfUIElement {
    virtual HRESULT STDMETHODCALLTYPE GetUpdatedFlags(DWORD* flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetContext(ITfContext** context) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetString(BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaxReadingStringLength(UINT* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetErrorIndex(UINT* index) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsVerticalOrderPreferred(BOOL* vertical) = 0;
};
