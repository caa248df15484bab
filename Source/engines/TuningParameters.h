#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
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

/** The tuning parameters of one reactive engine, held in index order and
    starting at their defaults. A value is stored clamped to its parameter's
    range (a NaN stores the default), since the engines' feedback and resonance
    turn unstable outside it; the engine re-applies its amount after every set. */
template <std::size_t count>
struct TuningParameters
{
    static constexpr int size() noexcept { return (int) count; }

    static_assert (count > 0, "a reactive engine has at least one parameter");

    explicit TuningParameters (const std::array<ParameterSpec, count>& parameterSpecs) noexcept
        : specs (&parameterSpecs)
    {
        for (std::size_t i = 0; i < count; ++i)
            values[i] = parameterSpecs[i].defaultValue;
    }

    const char* name (int index) const noexcept { return (*specs)[(size_t) parameterSlot (index, size())].name; }
    float get (int index) const noexcept { return values[(size_t) parameterSlot (index, size())]; }
    void set (int index, float value) noexcept
    {
        const auto slot = (size_t) parameterSlot (index, size());
        const auto& spec = (*specs)[slot];
        values[slot] = value != value ? spec.defaultValue
                                      : std::min (spec.maximum, std::max (spec.minimum, value));
    }
    void range (int index, float& minimum, float& maximum, float& step) const noexcept
    {
        parameterRange (specs->data(), size(), index, minimum, maximum, step);
    }

    float operator[] (int index) const noexcept { return values[(size_t) index]; }

    const std::array<ParameterSpec, count>* specs;
    std::array<float, count> values {};
};
} // namespace fennick
