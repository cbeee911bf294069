#!/usr/bin/env bash
# Makes the Debian package from the build and checks it as Debian would: its file list,
# its maintainer scripts, stripped programs, lintian without errors, and an unpacking
# by dpkg into a folder of its own (dpkg --root), which runs no maintainer script.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: the package is not checked"; exit 0; }
done
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null) ||
  fail "cpack failed"
deb="$(ls "$work"/out/qoregais_*.deb)"

files="$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#')"
for f in /usr/bin/qoregais /usr/bin/qoregais-db /usr/bin/velmok /lib/systemd/system/qoregais.service \
         /usr/share/qoregais/QorEgais.ini.sample /usr/share/qoregais/db/010_settings.sql \
         /usr/share/doc/qoregais/copyright /usr/share/doc/qoregais/changelog.Debian.gz \
         /usr/share/doc/qoregais/README.md /usr/share/man/man8/qoregais.8.gz \
         /usr/share/man/man8/qoregais-db.8.gz /usr/share/man/man8/velmok.8.gz; do
  echo "$files" | grep -qx "$f" || fail "not in the package: $f"
done
if echo "$files" | grep -q 'emulator'; then fail "the package holds an emulator"; fi

dpkg-deb -x "$deb" "$work/data"
for p in qoregais qoregais-db velmok; do
  if readelf -S "$work/data/usr/bin/$p" | grep -q '\.symtab'; then fail "$p is not stripped"; fi
done

dpkg-deb -e "$deb" "$work/control"
for s in postinst prerm postrm; do
  [ -x "$work/control/$s" ] || fail "no executable $s"
  sh -n "$work/control/$s" || fail "$s: syntax"
done
grep -q 'deb-systemd-helper enable' "$work/control/postinst" || fail "postinst does not enable the unit"
grep -q 'deb-systemd-invoke try-restart' "$work/control/postinst" || fail "postinst does not restart on upgrade"
grep -q 'deb-systemd-invoke stop' "$work/control/prerm" || fail "prerm does not stop the service"
grep -q 'purge' "$work/control/postrm" || fail "postrm does not handle purge"
if grep -q '/usr/share/doc' "$work/control/postinst"; then
  fail "postinst relies on /usr/share/doc, which may be excluded"
fi
grep -q '^Depends:.*adduser' "$work/control/control" || fail "no dependency on adduser"

root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: > "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-not-root --force-depends \
  --log=/dev/null --unpack "$deb" >/dev/null 2>"$work/dpkg.err" || { cat "$work/dpkg.err"; fail "dpkg --unpack failed"; }
for f in usr/bin/qoregais usr/share/qoregais/QorEgais.ini.sample var/lib/dpkg/info/qoregais.postinst; do
  [ -e "$root/$f" ] || fail "not unpacked: $f"
done

if ! command -v lintian >/dev/null; then
  echo "lintian is not installed: the package is not linted"
  exit 0
fi
lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" > "$work/lintian.out" 2>&1 || {
  cat "$work/lintian.out"; fail "lintian reports errors"
}
grep '^E:' "$work/lintian.out" && fail "lintian reports errors"
exit 0
