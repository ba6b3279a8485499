#!/bin/sh
# Configures and builds into ./build (or $BUILD_DIR).
set -eu
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
# QUORVAMEL_WERROR=1 (CI) turns every compiler warning into an error.
werror=OFF
[ "${QUORVAMEL_WERROR:-0}" = 1 ] && werror=ON
# Optimised as the package is, without debug information: it takes about
# two fifths of the compile time, and the sanitizer build (line tables) is
# where a crash in the tests is read. A debugging developer sets
# QUORVAMEL_BUILD_TYPE=RelWithDebInfo.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${QUORVAMEL_BUILD_TYPE:-Release}" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_COMPILE_WARNING_AS_ERROR="$werror" >/dev/null
cmake --build "$build"
