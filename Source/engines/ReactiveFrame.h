#pragma once

#include <cstdint>

namespace fennick
{
/** One tuning parameter of an input-reactive engine, as paramName and paramRange report it. */
struct ParameterSpec
{
    const char* name;
    float minimum;
    float maximum;
    float step;
    float defaultValue;
};

/** The parameter slot an index addresses: an index that names no parameter
    addresses the last one. */
inline int parameterSlot (int index, int count) noexcept
{
    return index >= 0 && index < count ? index : count - 1;
}

/** paramRange from a table of specs. */
inline void parameterRange (const ParameterSpec* specs, int count, int index,
                            float& minimum, float& maximum, float& step) noexcept
{
    const auto& spec = specs[parameterSlot (index, count)];
    minimum = spec.minimum;
    maximum = spec.maximum;
    step = spec.step;
}
} // namespace fennick
