#!/bin/sh
# Sets up a fresh Debian 12 machine, builds Ondrel and then either starts the
# standalone program ("run") or runs the whole test suite ("test").
set -eu

mode=${1:-}
case "$mode" in
    run|test) ;;
    *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

cd "$(dirname "$0")"

if [ "$(id -u)" -eq 0 ]; then as_root=""; else as_root="sudo"; fi

packages="build-essential cmake ninja-build pkg-config juce-modules-source libjack-jackd2-dev
          libflac-dev libvorbis-dev libogg-dev fonts-manrope"
if [ "$mode" = test ]; then
    packages="$packages libgtest-dev libbenchmark-dev libfftw3-dev xvfb xauth jackd2 x11-apps imagemagick"
    # jackd2 asks about real-time limits while installing unless told beforehand.
    echo 'jackd2 jackd/tweak_rt_limits boolean false' | $as_root debconf-set-selections
fi

$as_root apt-get update
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $packages

jobs=$(nproc)
if [ "$mode" = run ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDREL_BUILD_TESTS=OFF -DONDREL_BUILD_BENCHMARKS=OFF
    cmake --build build --parallel "$jobs" --target Ondrel_VST3 Ondrel_Standalone
    exec ./build/Ondrel_artefacts/Release/Standalone/Ondrel
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDREL_BUILD_TESTS=ON -DONDREL_BUILD_BENCHMARKS=ON
cmake --build build --parallel "$jobs"
ctest --test-dir build --output-on-failure --parallel "$jobs"

# The whole unit suite once more on the x86-64 baseline alone: where the
# processor has AVX2 the loader always picks the AVX2 copies of the code that
# has both, so the copies a processor without AVX2 runs are tested only here.
cmake -S . -B build-baseline -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDREL_BASELINE_ONLY=ON \
      -DONDREL_BUILD_BENCHMARKS=OFF
cmake --build build-baseline --parallel "$jobs" --target OndrelTests
ONDREL_SOUND_FIXTURE_BITS=1 ./build-baseline/OndrelTests

# The whole unit suite once more built as a distribution might, for x86-64-v3
# (where the compiler could fuse multiplies into adds), where the processor runs
# it. There, as on the baseline, the sound fixture must keep its very bits.
if /lib64/ld-linux-x86-64.so.2 --help 2>/dev/null | grep -q 'x86-64-v3 (supported'; then
    cmake -S . -B build-v3 -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-march=x86-64-v3 \
          -DONDREL_BUILD_BENCHMARKS=OFF
    cmake --build build-v3 --parallel "$jobs" --target OndrelTests
    ONDREL_SOUND_FIXTURE_BITS=1 ./build-v3/OndrelTests
fi

# The unit tests of the threads that meet over the sample carriers (render
# worker, loop adoption, the processor) once more under ThreadSanitizer, in a
# build folder of their own. Heap counting is off there: TSan has its own allocator.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDREL_THREAD_SANITIZER=ON \
      -DONDREL_BUILD_BENCHMARKS=OFF
cmake --build build-tsan --parallel "$jobs" --target OndrelTests
TSAN_OPTIONS="halt_on_error=1 exitcode=66" \
    ./build-tsan/OndrelTests --gtest_filter='RenderWorker*:LoopAdoption*:LoopLock*:StaticMode*:SampleLoading*:Processor.*'
