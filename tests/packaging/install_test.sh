#!/usr/bin/env bash
# Installs the build under a fresh prefix and checks what an operator gets: the
# programs (the service, its database command and its companion velmok, side by side),
# a unit file that systemd accepts and that is hardened, the sample .ini and the
# database scripts. Exit code 77 (a skip) when systemd-analyze is not installed.
# Usage: install_test.sh BUILD_DIR VERSION
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
unit="$prefix/lib/systemd/system/qoregais.service"
for f in "$prefix/bin/qoregais" "$prefix/bin/qoregais-db" "$prefix/bin/velmok" "$unit" \
         "$prefix/share/qoregais/QorEgais.ini.sample" "$prefix/share/qoregais/db/010_settings.sql" \
         "$prefix/share/qoregais/qoregais-alerts.yml" \
         "$prefix/share/doc/qoregais/copyright" "$prefix/share/doc/qoregais/changelog.Debian.gz"; do
  [ -e "$f" ] || { echo "missing: $f"; exit 1; }
done
if find "$prefix" -name 'utm-emulator*' | grep -q .; then
  echo "the UTM emulator is installed"; exit 1
fi
grep -qx "ExecStart=$prefix/bin/qoregais" "$unit" || { echo "ExecStart does not name the installed program"; exit 1; }
version="$("$prefix/bin/qoregais" --version)"
[ "$version" = "QorEgais $2" ] || { echo "version line: $version"; exit 1; }

if ! command -v systemd-analyze >/dev/null; then
  # Exit code 77 is the test's skip: the files were checked, the unit was not.
  echo "skipped: systemd-analyze is not installed (package systemd): the unit's verification and security score are not checked"
  exit 77
fi
out="$(systemd-analyze verify "$unit" 2>&1)" || { echo "$out"; exit 1; }
[ -z "$out" ] || { echo "systemd-analyze: $out"; exit 1; }
# Exposure at most 2.0 (the threshold counts tenths).
if ! out="$(systemd-analyze security --offline=true --threshold=20 "$unit" 2>&1)"; then
  echo "$out" | grep -E 'Overall exposure|✗' || echo "$out"
  exit 1
fi
echo "$out" | grep 'Overall exposure'
