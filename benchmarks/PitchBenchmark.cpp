// Speed of the pitch shifter's own transforms beside FFTW, and of the shifter
// itself as a multiple of real time.

#include "pitch/HalfBinRealFft.h"
#include "pitch/PitchShifter.h"

#include <benchmark/benchmark.h>

#if ONDREL_HAVE_FFTW
 #include <fftw3.h>
#endif

#include <cmath>
#include <random>
#include <vector>

namespace
{
// Frame sizes at 44.1/48 kHz and at 88.2/96 kHz.
constexpr int sizeAt48k = 640;
// Twice sizeAt48k, so a frame lasts as long at either rate: 640 / 48000 and 1280 / 96000 are both
// about 13.3 ms.
constexpr int sizeAt96k = 1280;

// The generator starts from the same seed on every call, so a given count yields the same values
// in each run and the transforms compared here work on equal data.
std::vector<float> noise (std::size_t count)
{
    std::mt19937 generator (1);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    std::vector<float> values (count);
    for (auto& value : values)
        value = distribution (generator);
    return values;
}

void halfBinForward (benchmark::State& state)
{
    const auto size = (std::size_t) state.range (0);
    HalfBinRealFft fft;
    fft.setSize (size);
    const auto frame = noise (size);
    // Holds size / 2 complex values, 320 for a frame of 640, one fewer than the size / 2 + 1 that
    // FFTW's real transforms use below.
    std::vector<ComplexFloat> spectrum (size / 2);

    for (auto _ : state)
    {
        fft.forward (frame.data(), spectrum.data());
        // Nothing reads the spectrum afterwards. These two calls make the compiler treat the
        // writes as used, so it cannot drop the transform or move it out of the loop.
        benchmark::DoNotOptimize (spectrum.data());
        benchmark::ClobberMemory();
    }
}

void halfBinInverse (benchmark::State& state)
{
    const auto size = (std::size_t) state.range (0);
    HalfBinRealFft fft;
    fft.setSize (size);
    std::vector<ComplexFloat> spectrum (size / 2);
    const auto values = noise (size);
    // Neighbouring noise values become the real and imaginary part of one bin. The last bin, k =
    // size / 2 - 1, reads values[size - 1], so the size values are used up exactly.
    for (std::size_t k = 0; k < size / 2; ++k)
        spectrum[k] = { values[2 * k], values[2 * k + 1] };
    std::vector<float> frame (size);

    for (auto _ : state)
    {
        fft.inverse (spectrum.data(), frame.data());
        benchmark::DoNotOptimize (frame.data());
        benchmark::ClobberMemory();
    }
}

#if ONDREL_HAVE_FFTW
// FFTW's real transforms of the same size, single precision, planned with
// FFTW_MEASURE outside the timed loop.
void fftwForward (benchmark::State& state)
{
    const auto size = (int) state.range (0);
    auto* frame = fftwf_alloc_real ((std::size_t) size);
    auto* spectrum = fftwf_alloc_complex ((std::size_t) size / 2 + 1);
    // Planning with FFTW_MEASURE runs trial transforms that overwrite both arrays, so the noise is
    // copied in only after the plan exists. Filled earlier, the frame would be lost.
    auto plan = fftwf_plan_dft_r2c_1d (size, frame, spectrum, FFTW_MEASURE);
    const auto values = noise ((std::size_t) size);
    std::copy (values.begin(), values.end(), frame);

    for (auto _ : state)
    {
        fftwf_execute (plan);
        benchmark::DoNotOptimize (spectrum);
        benchmark::ClobberMemory();
    }

    // The plan refers to both arrays, so it goes first. Memory from the fftwf_alloc functions has
    // to be returned with fftwf_free, not with delete or free.
    fftwf_destroy_plan (plan);
    fftwf_free (spectrum);
    fftwf_free (frame);
}

void fftwInverse (benchmark::State& state)
{
    const auto size = (int) state.range (0);
    auto* frame = fftwf_alloc_real ((std::size_t) size);
    auto* spectrum = fftwf_alloc_complex ((std::size_t) size / 2 + 1);
    // A complex-to-real plan may destroy its input by default. FFTW_PRESERVE_INPUT keeps the
    // spectrum intact, so each iteration transforms the same values and not what the one before
    // left behind.
    auto plan = fftwf_plan_dft_c2r_1d (size, spectrum, frame, FFTW_MEASURE | FFTW_PRESERVE_INPUT);
    // Two more values than the frame has samples: a size of 640 gives 321 bins, and with two parts
    // each they take 642 values.
    const auto values = noise ((std::size_t) size + 2);
    for (int k = 0; k <= size / 2; ++k)
    {
        spectrum[k][0] = values[(std::size_t) (2 * k)];
        spectrum[k][1] = values[(std::size_t) (2 * k + 1)];
    }

    for (auto _ : state)
    {
        fftwf_execute (plan);
        benchmark::DoNotOptimize (frame);
        benchmark::ClobberMemory();
    }

    fftwf_destroy_plan (plan);
    fftwf_free (spectrum);
    fftwf_free (frame);
}
#endif

// One second of stereo audio at 48 kHz in host blocks of 512, shifted by the given semitones.
void shiftBlockRealTime (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int seconds = 1;
    constexpr int length = (int) rate * seconds;
    constexpr double twoPi = 6.283185307179586476925286766559;

    PitchShifter shifter;
    shifter.prepare (rate, block);
    shifter.setSemitones ((float) state.range (0));

    std::vector<float> left (length), right (length), outLeft (block), outRight (block);
    const auto texture = noise (length);
    for (int i = 0; i < length; ++i)
    {
        // A tone over a little noise, so the peak finder has real work to do.
        const auto tone = (float) std::sin (twoPi * 220.0 * i / rate);
        // Both channels carry the same tone at different levels, and the noise enters with
        // opposite signs, so left and right are never just scaled copies of each other.
        left[(std::size_t) i] = 0.4f * tone + 0.05f * texture[(std::size_t) i];
        right[(std::size_t) i] = 0.3f * tone - 0.05f * texture[(std::size_t) i];
    }

    for (auto _ : state)
    {
        for (int start = 0; start < length; start += block)
        {
            const float* inputs[] = { left.data() + start, right.data() + start };
            float* outputs[] = { outLeft.data(), outRight.data() };
            shifter.shiftBlock (inputs, block, outputs, block);
        }
        benchmark::DoNotOptimize (outLeft.data());
        benchmark::ClobberMemory();
    }

    // Seconds of audio per second of processing: the real-time factor.
    state.counters["xRealTime"] = benchmark::Counter ((double) seconds, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

BENCHMARK (halfBinForward)->Arg (sizeAt48k)->Arg (sizeAt96k);
BENCHMARK (halfBinInverse)->Arg (sizeAt48k)->Arg (sizeAt96k);
#if ONDREL_HAVE_FFTW
BENCHMARK (fftwForward)->Arg (sizeAt48k)->Arg (sizeAt96k);
BENCHMARK (fftwInverse)->Arg (sizeAt48k)->Arg (sizeAt96k);
#endif
// The arguments are semitones: no shift, a fifth up (a ratio of about 1.498) and an octave down
// (0.5). Arguments are integers, so fractions of a semitone cannot be passed this way.
BENCHMARK (shiftBlockRealTime)->Arg (0)->Arg (7)->Arg (-12)->Unit (benchmark::kMillisecond);
