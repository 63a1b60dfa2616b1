// Shared by the props' source files.
#pragma once

#include "Engine/Map/Props/Props.h"

#include <cstring>

inline uint32_t PropsRead16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
inline uint32_t PropsRead32(const uint8_t* p) {
    return PropsRead16(p) | PropsRead16(p + 2) << 16;
}
inline float PropsReadF(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// Character offsets of the dependency names (zero-terminated texts ended by an empty one).
class MsPathPack {
public:
    void Pack(const char16_t* names);
    uint32_t Count() const { return m_charIndex.Count(); }
    const char16_t* Get(uint32_t index) const { return m_names + m_charIndex[index]; }

private:
    const char16_t* m_names = nullptr;
    TArray<uint32_t> m_charIndex;
};

// An empty record ready for its props.
Props* IPropsNew(const Rect2f& mapRect);
PropsModelData* IPropsGetModelData(Props* props, const char16_t* fileName);
// Index, position, vectors, scale, flags set by the caller; the radius gives the
// partition circle.
void IPropsPlace(Props* props, IProps::Prop* prop, float cullRadius);
// The archive file id a model name encodes when the default archive lacks it, else 0.
uint32_t IPropsMissingArchiveFile(const char16_t* fileName);

// Drawing: a prop's model is made the first time a pass lists it.
void IPropsCreateModel(Props* props, IProps::Prop* prop);
// The callback or the colour adjust onto the model's blit texture 2 (else 1): at creation
// the callback first, else the adjust; a re-apply uses its one record, and a callback
// re-applied without any only resets the blit texture.
enum IPropsTextureApply : uint32_t { PROPS_APPLY_CREATE, PROPS_APPLY_ADJUST, PROPS_APPLY_CALLBACK };
void IPropsApplyTexture(Props* props, IProps::Prop* prop, IPropsTextureApply what);
void IPropsApplyVisMode(IProps::Prop* prop, uint32_t mode, uint32_t oldMode);
// One frame of the fade; true when the opacity changed.
bool IPropsStepOpacity(IProps::Prop* prop, bool hiding, float elapsed);
