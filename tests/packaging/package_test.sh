#!/usr/bin/env bash
# Checks the Debian package as Debian would, on the package an operator installs: the one
# scripts/package.sh builds (a release build with Debian's hardening flags in build-pkg/,
# which a second run only brings up to date). Its file list, its maintainer scripts,
# stripped programs built hardened (position-independent, full RELRO with BIND_NOW, stack
# protector, fortified glibc calls), lintian without errors, and an unpacking by dpkg into
# a folder of its own (dpkg --root), which runs no maintainer script.
# Exit code 77 (a skip) when a tool it needs is not installed, saying which.
# Usage: package_test.sh SOURCE_DIR
set -euo pipefail
src="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
skip() { echo "skipped: $*"; exit 77; }

for tool in cmake cpack dpkg-buildflags dpkg-deb dpkg-shlibdeps readelf; do
  command -v "$tool" >/dev/null || skip "$tool is not installed: the package is not checked"
done
deb="$("$src/scripts/package.sh" 2>"$work/package.err")" || { tail -n 30 "$work/package.err"; fail "scripts/package.sh failed"; }
[ -f "$deb" ] || fail "scripts/package.sh named no single package: $deb"
echo "checking $deb"

files="$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#')"
for f in /usr/bin/qoregais /usr/bin/qoregais-db /usr/bin/velmok /lib/systemd/system/qoregais.service \
         /usr/share/qoregais/QorEgais.ini.sample /usr/share/qoregais/db/010_settings.sql \
         /usr/share/qoregais/qoregais-alerts.yml \
         /usr/share/doc/qoregais/copyright /usr/share/doc/qoregais/changelog.Debian.gz \
         /usr/share/doc/qoregais/README.md /usr/share/man/man8/qoregais.8.gz \
         /usr/share/man/man8/qoregais-db.8.gz /usr/share/man/man8/velmok.8.gz; do
  echo "$files" | grep -qx "$f" || fail "not in the package: $f"
done
if echo "$files" | grep -q 'emulator'; then fail "the package holds an emulator"; fi

# What a program lacks of Debian's hardening, as readelf shows it on the stripped file
# (the dynamic symbols stay): nothing when it is hardened.
glibc_fortifiable='memcpy|mempcpy|memmove|memset|strcpy|stpcpy|strncpy|stpncpy|strcat|strncat|sprintf|snprintf|vsprintf|vsnprintf|printf|fprintf|vfprintf|vprintf|dprintf|read|pread|pread64|recv|recvfrom|fgets|fread|getcwd|readlink|realpath|gethostname|ttyname_r|wcscpy|wcsncpy|wmemcpy|wmemmove|wmemset|mbstowcs|wcstombs|poll|ppoll|syslog|longjmp'
lacks_hardening() {
  local p="$1" dyn syms
  readelf -hW "$p" | grep -Eq 'Type:[[:space:]]+DYN' || echo "position independence (ELF type is not DYN)"
  dyn="$(readelf -dW "$p")"
  echo "$dyn" | grep -E '\(FLAGS\)' | grep -qw BIND_NOW || echo "BIND_NOW in FLAGS"
  echo "$dyn" | grep -E '\(FLAGS_1\)' | grep -qw NOW || echo "NOW in FLAGS_1"
  readelf -lW "$p" | grep -qw GNU_RELRO || echo "a GNU_RELRO segment"
  syms="$(readelf --dyn-syms -W "$p" | awk '$7 == "UND" {sub(/@.*/, "", $8); print $8}' | sort -u)"
  echo "$syms" | grep -qx '__stack_chk_fail' || echo "the stack protector (__stack_chk_fail)"
  # Fortification shows as glibc's checked variants; a program calling none of the
  # functions that have one would have nothing to fortify.
  if echo "$syms" | grep -Eqx "$glibc_fortifiable" && ! echo "$syms" | grep -Eq '^__[a-z0-9_]+_chk$'; then
    echo "fortified glibc calls (no __*_chk symbol)"
  fi
}

dpkg-deb -x "$deb" "$work/data"
for p in qoregais qoregais-db velmok; do
  prog="$work/data/usr/bin/$p"
  if readelf -S "$prog" | grep -q '\.symtab'; then fail "$p is not stripped"; fi
  missing="$(lacks_hardening "$prog")"
  [ -z "$missing" ] || fail "$p is built without Debian's hardening: it lacks $(echo "$missing" | paste -sd ';' | sed 's/;/; /g')"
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

command -v lintian >/dev/null || skip "lintian is not installed: all else passed, the package is not linted"
lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" > "$work/lintian.out" 2>&1 || {
  cat "$work/lintian.out"; fail "lintian reports errors"
}
grep '^E:' "$work/lintian.out" && fail "lintian reports errors"
exit 0
