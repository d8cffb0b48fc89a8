#!/usr/bin/env bash
# Builds the Debian package from the existing build folder and checks it:
# its control data and files, lintian, and the unpacked program started as
# an unprivileged user from a read-only tree, which must keep its settings
# and day log in that user's XDG folders.
#
#   deb_test.sh BUILD_DIR LINTIAN_KEPT
set -uo pipefail
build=$1
kept=$2

work=$(mktemp -d /tmp/tallydeb.XXXXXX)
chmod 755 "$work"
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB"; }
debs=("$work"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
deb=${debs[0]}

# ---- control data ----
info=$(dpkg-deb -I "$deb")
control=$(dpkg-deb -f "$deb")
echo "$control" | grep -q '^Package: tallydesk$' || fail "package name: $control"
depends=$(dpkg-deb -f "$deb" Depends)
# Derived from the libraries the programs load, with versions.
for need in 'libc6 (>=' 'libqt6widgets6 (>=' 'libqt6printsupport6 (>=' 'libxlsxwriter' 'libpq5'; do
  [[ $depends == *"$need"* ]] || fail "Depends lacks $need: $depends"
done
[[ $depends == *tallylink* ]] && fail "Depends names the package's own library: $depends"
for member in postinst postrm shlibs triggers md5sums; do
  echo "$info" | grep -qE "^ +[0-9]+ bytes, +[0-9]+ lines +\*? *$member" ||
    fail "control member $member missing: $info"
done

# The maintainer scripts tell udev about the rule only where udev runs
# (/run/udev exists), and a failing udevadm does not fail the installation.
# They run in a mount namespace of their own with a fresh /run and a
# udevadm that only notes its arguments; that needs root.
mkdir -p "$work/ctrl" "$work/fakebin"
dpkg-deb -e "$deb" "$work/ctrl"
cat >"$work/fakebin/udevadm" <<'FAKE'
#!/bin/sh
echo "$*" >>"$UDEVADM_LOG"
exit "${UDEVADM_STATUS:-0}"
FAKE
chmod 755 "$work/fakebin/udevadm"
# maintainer_script SCRIPT ARGUMENT UDEV_RUNNING UDEVADM_STATUS: the calls made
maintainer_script() {
  : >"$work/udevadm.log"
  UDEVADM_LOG=$work/udevadm.log UDEVADM_STATUS=$4 PATH="$work/fakebin:$PATH" \
    unshare -m sh -c 'mount -t tmpfs none /run && { [ "$3" = no ] || mkdir /run/udev; } &&
                      sh -e "$1" "$2"' sh "$work/ctrl/$1" "$2" "$3" ||
    fail "$1 $2 failed (udev running: $3, udevadm status $4)"
  tr '\n' ';' <"$work/udevadm.log"
}
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
  reload='control --reload-rules;trigger --subsystem-match=tty --action=change;'
  [ "$(maintainer_script postinst configure yes 0)" = "$reload" ] ||
    fail "postinst configure does not reload the rules"
  [ "$(maintainer_script postinst configure yes 1)" = "$reload" ] ||
    fail "postinst configure with a failing udevadm"
  [ -z "$(maintainer_script postinst configure no 0)" ] || fail "postinst called udevadm without udev"
  [ "$(maintainer_script postrm remove yes 0)" = "$reload" ] ||
    fail "postrm remove does not reload the rules"
  [ -z "$(maintainer_script postrm purge yes 0)" ] || fail "postrm purge called udevadm again"
else
  echo "note: maintainer scripts not run (they need root for a mount namespace)"
fi

# ---- files: where they belong, owned by root ----
listing=$(dpkg-deb -c "$deb")
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
for f in ./usr/bin/tallydesk ./usr/bin/tallysim ./usr/bin/tallyprobe \
         "./usr/lib/$multiarch/libtallylink.so.1" "./usr/lib/$multiarch/libtallylink.so" \
         ./usr/include/tallylink.h "./usr/lib/$multiarch/pkgconfig/tallylink.pc" \
         ./usr/share/applications/tallydesk.desktop \
         ./usr/share/icons/hicolor/scalable/apps/tallydesk.svg \
         ./usr/share/tallydesk/NRV_LOGO.bmp ./usr/lib/udev/rules.d/70-tallydesk.rules \
         ./usr/share/doc/tallydesk/copyright ./usr/share/doc/tallydesk/changelog.gz \
         ./usr/share/doc/tallydesk/guide.md ./usr/share/doc/tallydesk/guide/capture.png \
         ./usr/share/doc/tallydesk/guide.html \
         ./usr/share/man/man1/tallydesk.1.gz ./usr/share/man/man1/tallyprobe.1.gz \
         ./usr/share/man/man1/tallysim.1.gz; do
  echo "$listing" | grep -qE " $(printf '%s' "$f" | sed 's/[.]/\\./g')( ->|$)" ||
    fail "not in the package: $f"
done
echo "$listing" | awk '{print $2}' | grep -qv '^root/root$' && fail "files not owned by root"

# ---- lintian: no errors, and no warning beyond those kept on purpose ----
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
cat "$work/lintian.log"
grep -q '^E: ' "$work/lintian.log" && fail "lintian reports errors"
while read -r tag; do
  grep -qxF "$tag" <(grep -v '^#' "$kept" | awk 'NF {print $1}') ||
    fail "lintian warning not on the kept list ($kept): $tag"
done < <(grep '^W: ' "$work/lintian.log" | awk '{print $3}' | sort -u)

# ---- the unpacked program, as an unprivileged user, from a read-only tree ----
root=$work/root
dpkg-deb -x "$deb" "$root"
chmod -R a-w,a+rX "$root"
tree_before=$(find "$root" -printf '%p %s %T@\n' | sort)
home=$work/home
mkdir -p "$home"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown 65534:65534 "$home"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
mkdir -p "$work/ports"
[ "$(id -u)" -eq 0 ] && chown 65534:65534 "$work/ports"
run_env=(env -i PATH=/usr/bin:/bin HOME="$home" LC_ALL=C.UTF-8
         XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
         LD_LIBRARY_PATH="$root/usr/lib/$multiarch"
         TALLYLINK_PORT_DIR="$work/ports" TALLYLINK_SYSFS_ROOT="$work/no-sysfs")
log_file=$home/data/tallydesk/Record/$(date +%Y-%m-%d).log
settings=$home/config/tallydesk/tallydesk.ini

"${as_user[@]}" "${run_env[@]}" QT_QPA_PLATFORM=offscreen "$root/usr/bin/tallydesk" \
  >"$work/offscreen.log" 2>&1 &
app=$!
for _ in $(seq 200); do
  [ -s "$log_file" ] && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
sleep 0.5
kill -0 "$app" 2>/dev/null || { cat "$work/offscreen.log"; fail "the installed program ended"; }
[ -s "$log_file" ] || { ls -laR "$home"; fail "no day log at $log_file"; }
kill "$app"; wait "$app" 2>/dev/null; app=
[ "$(find "$root" -printf '%p %s %T@\n' | sort)" = "$tree_before" ] ||
  fail "the program changed its tree"
if [ "$(id -u)" -eq 0 ]; then
  [ "$(stat -c %u "$log_file")" = 65534 ] || fail "the day log does not belong to the user"
fi
echo "the installed program came up and keeps its day log in $log_file"

# The settings are written when the window closes: close it from its system
# menu (Alt+Space, Close) on a virtual X screen, as the operator would; Esc
# does not end it.
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing (scripts/bootstrap)"; exit 77; }
done
cat >"$work/close.sh" <<'INNER'
#!/usr/bin/env bash
program=$1
"$program" >"$2" 2>&1 &
app=$!
xdotool search --sync --onlyvisible --classname tallydesk windowfocus --sync >/dev/null 2>&1
sleep 0.5
xdotool key Escape
sleep 0.3
kill -0 "$app" 2>/dev/null || { echo "Esc ended the program"; exit 1; }
xdotool key alt+space
sleep 0.5
xdotool key c
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill "$app" 2>/dev/null && { echo "still running after Close"; exit 1; }
wait "$app"
INNER
chmod 755 "$work/close.sh"
timeout 60 "${as_user[@]}" "${run_env[@]}" xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp" \
  "$work/close.sh" "$root/usr/bin/tallydesk" "$home/x11.log" >"$work/xvfb.log" 2>&1 ||
  { cat "$work/xvfb.log" "$home/x11.log" 2>/dev/null; fail "closing the program on Xvfb"; }
[ -f "$settings" ] || { ls -laR "$home"; fail "no settings at $settings"; }
head -1 "$settings" | grep -q '^\[Card Counter\]' || fail "settings file: $(cat "$settings")"
echo "the settings went to $settings"
