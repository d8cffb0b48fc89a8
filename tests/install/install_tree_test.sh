#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR under /usr and checks the tree:
# every file in its place, the library's soname, link and exports, no build
# RPATH in any installed file, the udev rule, a valid desktop entry, and a
# small C program built with pkg-config against the installed library.
#
#   install_tree_test.sh BUILD_DIR C_COMPILER EXPORTS_CHECK
set -euo pipefail
build=$1
cc=$2
exports_check=$3

work=$(mktemp -d /tmp/tallyinstall.XXXXXX)
trap 'rm -rf "$work"' EXIT
dest=$work/dest
fail() { echo "FAIL: $*"; exit 1; }

DESTDIR=$dest cmake --install "$build" --prefix /usr >"$work/install.log" ||
  { cat "$work/install.log"; fail "cmake --install"; }

multiarch=$("$cc" -print-multiarch)
lib=usr/lib/$multiarch
for f in usr/bin/tallydesk usr/bin/tallysim usr/bin/tallyprobe \
         "$lib/libtallylink.so.1" "$lib/libtallylink.so" "$lib/pkgconfig/tallylink.pc" \
         usr/include/tallylink.h \
         usr/share/applications/tallydesk.desktop \
         usr/share/icons/hicolor/scalable/apps/tallydesk.svg \
         usr/share/tallydesk/NRV_LOGO.bmp \
         usr/lib/udev/rules.d/70-tallydesk.rules \
         usr/share/doc/tallydesk/copyright usr/share/doc/tallydesk/changelog.gz \
         usr/share/doc/tallydesk/guide.md usr/share/doc/tallydesk/guide/capture.png \
         usr/share/doc/tallydesk/guide.html \
         usr/share/man/man1/tallydesk.1.gz usr/share/man/man1/tallyprobe.1.gz \
         usr/share/man/man1/tallysim.1.gz; do
  [ -e "$dest/$f" ] || fail "not installed: $f"
done
for f in usr/bin/tallydesk usr/bin/tallysim usr/bin/tallyprobe; do
  [ -x "$dest/$f" ] || fail "not executable: $f"
done

# The library: its soname, the development link to it, the seven exports.
readelf -d "$dest/$lib/libtallylink.so.1" | grep -q 'SONAME.*\[libtallylink\.so\.1\]' ||
  fail "libtallylink.so.1 lacks its soname"
[ "$(readlink "$dest/$lib/libtallylink.so")" = libtallylink.so.1 ] ||
  fail "libtallylink.so does not point at libtallylink.so.1"
cmake -DNM=nm -DLIBRARY="$dest/$lib/libtallylink.so.1" -P "$exports_check" >/dev/null ||
  fail "the installed library exports more or less than the seven"
readelf -d "$dest/usr/bin/tallydesk" | grep -q 'NEEDED.*\[libtallylink\.so\.1\]' ||
  fail "tallydesk does not load libtallylink.so.1 by its soname"

# No installed file may look for libraries in the build tree or beside itself.
while IFS= read -r -d '' f; do
  if [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] &&
     readelf -d "$f" | grep -qE '\((RPATH|RUNPATH)\)'; then
    fail "$f carries a search path: $(readelf -d "$f" | grep -E 'RPATH|RUNPATH')"
  fi
done < <(find "$dest" -type f -print0)

rules=$dest/usr/lib/udev/rules.d/70-tallydesk.rules
for piece in 'SUBSYSTEM=="tty"' 'ATTRS{idVendor}=="0483"' 'ATTRS{idProduct}=="5740"' \
             'TAG+="uaccess"' 'ENV{ID_MM_DEVICE_IGNORE}="1"' 'SYMLINK+="nrv7350k"'; do
  grep -v '^#' "$rules" | grep -qF "$piece" || fail "the udev rule lacks $piece"
done

desktop-file-validate "$dest/usr/share/applications/tallydesk.desktop" ||
  fail "desktop entry not valid"
/usr/bin/python3 - "$dest/usr/share/icons/hicolor/scalable/apps/tallydesk.svg" <<'PY' ||
import sys, xml.etree.ElementTree as tree
root = tree.parse(sys.argv[1]).getroot()
sys.exit(0 if root.tag == "{http://www.w3.org/2000/svg}svg" else 1)
PY
  fail "the icon is not an SVG picture"

# Another program calls the library through pkg-config alone.
cat >"$work/caller.c" <<'C'
#include <stdio.h>
#include <tallylink.h>

int main(void) {
    int code = -1;
    if (!GetLastErrorCode(&code)) return 1;
    printf("connected %d, error code %d\n", GetDov_Oz_Er_Ver(0), code);
    return DisConnectDov_Oz_Er() == 1 ? 0 : 1;
}
C
export PKG_CONFIG_SYSROOT_DIR=$dest PKG_CONFIG_LIBDIR=$dest/$lib/pkgconfig
[ "$(pkg-config --modversion tallylink)" = 1.0 ] || fail "pkg-config does not know tallylink"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror "$work/caller.c" $(pkg-config --cflags --libs tallylink) \
  -o "$work/caller" || fail "the C caller does not build"
out=$(LD_LIBRARY_PATH=$dest/$lib "$work/caller") || fail "the C caller failed: $out"
[ "$out" = "connected 0, error code 0" ] || fail "the C caller printed: $out"
echo "installed tree complete"
