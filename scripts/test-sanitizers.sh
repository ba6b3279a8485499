#!/bin/sh
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer into
# ./build-asan (or $BUILD_DIR) and runs the whole suite there. Any report
# ends the test program that made it, so a finding fails its test.
#   scripts/test-sanitizers.sh [build|test]   (default: both, in turn)
# Built with clang (clang-14 and its sanitizer runtimes, libclang-rt-14-dev):
# it compiles this tree in about half the time GCC takes, and a second
# compiler's warnings see what the first one's miss.
set -eu
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-asan}
phase=${1:-all}
cxx=${CXX_SANITIZE:-clang++-14}
if ! command -v "$cxx" >/dev/null; then
    echo "test-sanitizers: $cxx not found (apt-get install clang-14 libclang-rt-14-dev)" >&2
    exit 2
fi
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
if [ "$phase" != test ]; then
    # -O1 keeps the instrumented programs quick enough for the timing tests;
    # line tables (-g1) are all a report's stack trace needs. The benchmarks
    # and the demo run no test, so this tree leaves them out.
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
        -DCMAKE_CXX_FLAGS="$sanitize" \
        -DCMAKE_EXE_LINKER_FLAGS="$sanitize" \
        -DQUORVAMEL_BENCH=OFF -DQUORVAMEL_DEMO=OFF \
        -DCMAKE_COMPILE_WARNING_AS_ERROR="${QUORVAMEL_WERROR:-0}" >/dev/null
    cmake --build "$build"
fi
if [ "$phase" != build ]; then
    # Memory errors and undefined behaviour end the program; leak checking
    # is not part of this pass.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    ctest --test-dir "$build" --output-on-failure -j2
fi
