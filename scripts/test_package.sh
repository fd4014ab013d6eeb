#!/usr/bin/env bash
# Checks what an installation of a built tree holds and that the Debian
# package installs and removes cleanly:
#
#     bash scripts/test_package.sh [--no-deb] [build folder (default build)]
#
# 1. `cmake --install` into a temporary prefix: the programs, the desktop
#    entry (desktop-file-validate), the AppStream metadata (appstreamcli
#    validate), the icons, the manual page, the systemd user unit
#    (systemd-analyze verify) and the docs; the same version everywhere.
# 2. Unless --no-deb: `cpack -G DEB`, the package's control data and files.
# 3. As root or with passwordless sudo (otherwise skipped, and said so): the
#    package installed with dpkg, checked, purged, and nothing of it left.
#    Where a systemd user manager runs, the installed service is started,
#    killed (systemd starts it again) and stopped.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
deb=1
if [ "${1:-}" = --no-deb ]; then deb=0; shift; fi
build=$(cd "${1:-build}" && pwd)
started=$(date +%s)

tmp=$(mktemp -d)
cleanup() { rm -rf "$tmp"; }
trap cleanup EXIT
# The validators never see the real HOME.
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_CACHE_HOME=$tmp/home/.cache XDG_DATA_HOME=$tmp/home/.local/share
mkdir -p "$HOME"

fail() { echo "test_package: FAIL: $*" >&2; exit 1; }
say() { echo "test_package: $*"; }
need() { command -v "$1" >/dev/null || fail "$1 is missing (bash scripts/deps.sh installs it)"; }
need desktop-file-validate
need appstreamcli
need groff

id=com.zodezura.Ravovazid
version_text=$("$build/ravovazid" --version) || fail "ravovazid --version"
[[ $version_text =~ ^Ravovazid\ ([0-9]+\.[0-9]+\.[0-9]+)\ build\ ([0-9]+)$ ]] || fail "unexpected --version: $version_text"
version=${BASH_REMATCH[1]} build_number=${BASH_REMATCH[2]}

# A PNG's size from its header: "<width>x<height>".
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}'; }

# The unit file checked by systemd itself: the exit status alone misses
# settings it only warns about, so any output fails too. Returns 2 when
# systemd-analyze cannot run here.
# systemd also looks up the manual page the unit names, in <man folder>
# (not where man is missing or dpkg leaves manual pages out).
verify_unit() {  # <unit> <man folder>
  command -v systemd-analyze >/dev/null || return 2
  local run=$tmp/run out rc=0 man=--man=no
  mkdir -p "$run" && chmod 700 "$run"
  if command -v man >/dev/null && [ -f "$2/man1/ravovazid.1.gz" ]; then man=--man=yes; fi
  out=$(XDG_RUNTIME_DIR=$run MANPATH=$2 systemd-analyze --user verify $man "$1" 2>&1) || rc=$?
  if [ $rc -ne 0 ] && grep -q "Failed to initialize manager\|Failed to lookup RuntimeDirectory\|Failed to connect to bus" <<<"$out"; then
    echo "$out" >&2
    return 2
  fi
  [ $rc -eq 0 ] && [ -z "$out" ] || { echo "$out" >&2; return 1; }
}

# ---- 1. Install into a temporary prefix ----
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
check_tree() {  # <root of the installed /usr or prefix> <the prefix the files name>
  local p=$1 named=$2 f
  for f in bin/ravovazid bin/ravovazid-quotesim share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
           share/icons/hicolor/scalable/apps/$id.svg share/man/man1/ravovazid.1.gz \
           lib/systemd/user/ravovazid-headless.service share/doc/ravovazid/html/index.html \
           share/doc/ravovazid/spreadsheets.md share/doc/ravovazid/examples/Ravovazid_RTD.ods; do
    [ -f "$p/$f" ] || fail "not installed: $f"
  done
  [ -x "$p/bin/ravovazid" ] || fail "bin/ravovazid is not executable"
  [ "$("$p/bin/ravovazid" --version)" = "$version_text" ] || fail "the installed program's --version differs"

  desktop-file-validate "$p/share/applications/$id.desktop" || fail "desktop-file-validate"
  grep -qx "Exec=ravovazid" "$p/share/applications/$id.desktop" || fail "the desktop entry does not start ravovazid"
  grep -qx "Icon=$id" "$p/share/applications/$id.desktop" || fail "the desktop entry names another icon"

  appstreamcli validate --no-net "$p/share/metainfo/$id.metainfo.xml" >/dev/null || {
    appstreamcli validate --no-net "$p/share/metainfo/$id.metainfo.xml"; fail "appstreamcli validate"; }
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$p/share/metainfo/$id.metainfo.xml" || fail "metainfo launchable"
  grep -q "<release version=\"$version\"" "$p/share/metainfo/$id.metainfo.xml" || fail "metainfo release is not $version"

  local sizes=0 png want
  for png in "$p"/share/icons/hicolor/*/apps/$id.png; do
    want=$(basename "$(dirname "$(dirname "$png")")")
    [ "$(png_size "$png")" = "$want" ] || fail "icon $png is $(png_size "$png"), not $want"
    sizes=$((sizes + 1))
  done
  [ $sizes -ge 6 ] || fail "only $sizes icon sizes"

  local man warnings
  man=$(zcat "$p/share/man/man1/ravovazid.1.gz")
  warnings=$(groff -man -ww -z <<<"$man" 2>&1)
  [ -z "$warnings" ] || fail "manual page: $warnings"
  grep -q "^\.TH RAVOVAZID 1 .*Ravovazid $version" <<<"$man" || fail "manual page version"
  grep -q "$named/share/doc/ravovazid/html/index.html" <<<"$man" || fail "manual page names another docs folder"

  local unit=$p/lib/systemd/user/ravovazid-headless.service
  grep -qx "ExecStart=$named/bin/ravovazid --headless" "$unit" || fail "unit: $(grep ExecStart "$unit")"
  grep -qx "Restart=on-failure" "$unit" || fail "unit restarts otherwise"
  if [ "$p" = "$named" ]; then
    local rc=0
    verify_unit "$unit" "$p/share/man" || rc=$?
    case $rc in
      0) say "systemd-analyze verify: $(basename "$unit") passed" ;;
      2) say "SKIPPED: systemd-analyze verify cannot run in this environment" ;;
      *) fail "systemd-analyze verify $unit" ;;
    esac
  fi
}
check_tree "$prefix" "$prefix"
# A staged install (as the package is made) names the final prefix.
DESTDIR=$tmp/stage cmake --install "$build" --prefix /usr >/dev/null || fail "staged cmake --install"
grep -qx "ExecStart=/usr/bin/ravovazid --headless" "$tmp/stage/usr/lib/systemd/user/ravovazid-headless.service" ||
  fail "the staged unit names another program"
say "install into a temporary prefix: validators passed ($version_text)"
if [ $deb = 0 ]; then
  say "done in $(( $(date +%s) - started )) s"
  exit 0
fi

# ---- 2. The Debian package ----
need cpack
need dpkg-deb
(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/cpack" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; fail "cpack -G DEB"; }
package=$(ls "$tmp"/cpack/ravovazid_*.deb)
[ "$(dpkg-deb -f "$package" Package)" = ravovazid ] || fail "package name"
[ "$(dpkg-deb -f "$package" Version)" = "$version-$build_number" ] || fail "package version $(dpkg-deb -f "$package" Version), program $version_text"
depends=$(dpkg-deb -f "$package" Depends)
for lib in libqt6core6 libqt6widgets6 libqt6network6 libarchive13 libc6; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
files=$(dpkg-deb -c "$package")
awk '{print $2}' <<<"$files" | grep -vqx "root/root" && fail "files not owned by root"
grep -q " ./usr/bin/ravovazid$" <<<"$files" || fail "package lacks /usr/bin/ravovazid"
grep -q " ./usr/lib/systemd/user/ravovazid-headless.service$" <<<"$files" || fail "package lacks the user unit"
say "package $(basename "$package"): $(($(stat -c %s "$package") / 1024)) KiB, Depends: $depends"

# ---- 3. dpkg install and purge ----
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then SUDO="sudo -n"; else
    say "SKIPPED: dpkg install and removal need root or passwordless sudo"
    say "done in $(( $(date +%s) - started )) s"
    exit 0
  fi
fi
if dpkg-query -W -f='${Status}' ravovazid 2>/dev/null | grep -q "installed"; then
  say "SKIPPED: dpkg install and removal: a ravovazid package is already installed on this machine"
  exit 0
fi
installed_paths=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $6}')
purged=0
purge() { [ $purged = 1 ] || $SUDO dpkg -P ravovazid >/dev/null 2>&1 || true; purged=1; }
trap 'purge; cleanup' EXIT
$SUDO dpkg -i "$package" >/dev/null || fail "dpkg -i"
dpkg-query -W -f='${Status}' ravovazid | grep -q "install ok installed" || fail "dpkg does not list the package as installed"
[ "$(/usr/bin/ravovazid --version)" = "$version_text" ] || fail "/usr/bin/ravovazid --version"
desktop-file-validate /usr/share/applications/$id.desktop || fail "desktop-file-validate of the installed entry"
rc=0
verify_unit /usr/lib/systemd/user/ravovazid-headless.service /usr/share/man || rc=$?
[ $rc = 1 ] && fail "systemd-analyze verify of the installed unit"

# The service under a running user manager: started, restarted after a kill,
# stopped cleanly. The working directory is a temporary one, given through a
# drop-in in the runtime folder that goes with the test.
if [ -z "$SUDO" ] && systemctl --user show-environment >/dev/null 2>&1; then
  runtime=${XDG_RUNTIME_DIR:-/run/user/$(id -u)}
  dropin=$runtime/systemd/user/ravovazid-headless.service.d
  svc=ravovazid-headless.service
  mkdir -p "$dropin" "$tmp/svcwork"
  printf '[Service]\nEnvironment=RAVOVAZID_WORKDIR=%s\n' "$tmp/svcwork" >"$dropin/test.conf"
  svc_cleanup() { systemctl --user stop $svc 2>/dev/null || true; rm -rf "$dropin"; systemctl --user daemon-reload || true; systemctl --user reset-failed $svc 2>/dev/null || true; }
  trap 'svc_cleanup; purge; cleanup' EXIT
  systemctl --user daemon-reload
  wait_for() {  # <what> <command...>: up to 30 s
    local what=$1 i; shift
    for i in $(seq 300); do "$@" && return 0; sleep 0.1; done
    fail "service: $what"
  }
  log=$tmp/svcwork/Log/Ravovazid.log
  systemctl --user start $svc
  wait_for "started" grep -q "Загрузка сервисов завершена" "$log"
  pid=$(systemctl --user show -p MainPID --value $svc)
  kill -9 "$pid"
  wait_for "restarted after a kill" bash -c "[ \"\$(systemctl --user show -p NRestarts --value $svc)\" -ge 1 ] && [ \"\$(systemctl --user show -p MainPID --value $svc)\" != 0 ] && [ \"\$(systemctl --user show -p MainPID --value $svc)\" != $pid ]"
  wait_for "loaded again" bash -c "[ \$(grep -c 'Загрузка сервисов завершена' '$log') -ge 2 ]"
  systemctl --user stop $svc
  [ "$(systemctl --user show -p Result --value $svc)" = success ] || fail "service did not stop cleanly"
  grep -q "Работа завершена" "$log" || fail "service stopped without its last log line"
  journalctl --user -u $svc --no-pager 2>/dev/null | grep -q "Загрузка сервисов завершена" && say "the service's log reached the journal"
  svc_cleanup
  trap 'purge; cleanup' EXIT
  say "user service: started, restarted after a kill, stopped"
else
  say "SKIPPED: no systemd user manager here (systemctl --user); the service was not started"
fi

$SUDO dpkg -P ravovazid >/dev/null || fail "dpkg -P"
purged=1
dpkg-query -W -f='${Status}' ravovazid 2>/dev/null | grep -q "installed" && fail "dpkg still lists the package"
left=""
while read -r f; do
  [ -z "$f" ] || [ ! -e "$f" ] || left+=" $f"
done <<<"$installed_paths"
[ -z "$left" ] || fail "left behind:$left"
for d in /usr/share/doc/ravovazid /usr/share/icons/hicolor/scalable/apps/$id.svg; do
  [ ! -e "$d" ] || fail "left behind: $d"
done
ls /var/lib/dpkg/info/ravovazid.* >/dev/null 2>&1 && fail "dpkg's records of the package are left"
say "dpkg -i and dpkg -P: $(wc -l <<<"$installed_paths") files installed and all removed"
say "done in $(( $(date +%s) - started )) s"
