#!/usr/bin/env bash
# Builds the Debian package: a release build with Debian's hardening flags
# (dpkg-buildflags, hardening=+all: stack protector, _FORTIFY_SOURCE, full RELRO with
# BIND_NOW; Debian's compiler makes position-independent executables by default), without
# tests or benchmarks, in build-pkg/; the programs are stripped by CPack. The flags are
# given to CMake on every run, so a build-pkg/ configured before is built with them too and
# a second run only rebuilds what changed. Prints the package's path.
# Usage: scripts/package.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build-pkg"

# dpkg-buildflags maps the current folder out of the debugging paths: the same folder on
# every run keeps the flags, and so the build, unchanged.
cd "$root"
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF \
  -DQOR_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" >/dev/null
cmake --build "$dir" -j"$(nproc)" --target qoregais qoregais-db velmok >/dev/null
rm -f "$dir"/qoregais_*.deb  # only this version's package is left to name
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/qoregais_*.deb
