#!/usr/bin/env bash
# Builds the Debian package: a release build with Debian's hardening flags
# (dpkg-buildflags, hardening=+all), without tests or benchmarks, in build-pkg/; the
# programs are stripped by CPack. Prints the package's path.
# Usage: scripts/package.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build-pkg"

export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF \
  -DQOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target qoregais qoregais-db velmok >/dev/null
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/qoregais_*.deb
