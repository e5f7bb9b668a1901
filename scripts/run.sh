#!/usr/bin/env bash
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  cat <<'TEXT'
Usage: bash scripts/run.sh [--demo] [--devices=N] [--no-build]

Installs what is missing (Debian packages), builds the program into build/
(only the program and what it needs, no tests) and starts it.

  --demo        (root: sudo bash scripts/run.sh --demo) the program beside
                simulated devices, on a small LAN of network namespaces of its
                own (192.0.2.0/24), with a home folder, a runtime folder and a
                D-Bus session of its own; your settings stay as they are and
                everything is removed when the program ends. The devices are
                set up, serve their shares over FTP (uploads) and, with Samba
                installed, over SMB (Shared Folder, Network Drive); their login
                is admin / admin.
  --devices=N   the demo's number of devices (1 to 200, default 3)
  --no-build    start the program already built, without installing or building
  -h, --help    this text

BRAMBLE_BUILD_DIR chooses another build folder than build/.
Without a display ($DISPLAY empty) the program runs on a virtual display with a
scratch home folder of its own (your home and settings stay as they are); once
its first window has settled a screenshot is saved, its path printed, the
program ended through its own shut-down (SIGTERM) and the scratch home removed.
TEXT
}

demo=0
devices=3
build=1
for arg in "$@"; do
  case "$arg" in
    --demo) demo=1 ;;
    --devices=*) devices=${arg#--devices=} ;;
    --no-build) build=0 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown option $arg (see --help)" >&2; exit 2 ;;
  esac
done
if ! [[ "$devices" =~ ^[0-9]+$ ]] || [ "$devices" -lt 1 ] || [ "$devices" -gt 200 ]; then
  echo "run.sh: --devices takes a number from 1 to 200" >&2
  exit 2
fi
if [ "$demo" = 1 ] && [ "$(id -u)" -ne 0 ]; then
  echo "run.sh: --demo builds network namespaces and needs root (sudo bash scripts/run.sh --demo)" >&2
  exit 1
fi

build_dir=${BRAMBLE_BUILD_DIR:-$root/build}
if [ "$build" = 1 ]; then
  bash "$root/scripts/install-deps.sh"
  bash "$root/scripts/build.sh" --program "$build_dir"
fi
program=$build_dir/NAS_Bramble_Utility.app/Contents/MacOS/NAS_Bramble_Utility
[ -x "$program" ] || { echo "run.sh: no program at $program" >&2; exit 1; }

# Ends the program as the desktop would (SIGTERM), so that its shut-down saves
# the settings and removes its single-instance lock; SIGKILL only if it hangs.
end_program() {
  local pid=$1 i
  kill -TERM "$pid" 2>/dev/null || return 0
  for i in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
    sleep 0.1
  done
  echo "run.sh: the program did not end within 20 s; killed" >&2
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup_cmds=()
cleanup() {
  local i
  for ((i=${#cleanup_cmds[@]}-1; i>=0; i--)); do eval "${cleanup_cmds[$i]}" >/dev/null 2>&1 || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

launch=("$program")
if [ "$demo" = 1 ]; then
  if [ -z "${XAUTHORITY:-}" ] && [ -f "${HOME:-}/.Xauthority" ]; then
    export XAUTHORITY="$HOME/.Xauthority"
  fi
  # Debian's python3, which has the devices' FTP server (python3-pyftpdlib).
  up=$(/usr/bin/python3 "$root/scripts/demo.py" up --devices "$devices" --owner $$)
  demo_value() { sed -n "s/^$1=//p" <<<"$up"; }
  cleanup_cmds+=("/usr/bin/python3 '$root/scripts/demo.py' down --dir '$(demo_value dir)'")
  # Only the network namespace is entered, not a mount namespace of its own:
  # the shares the program mounts are then seen by the rest of this computer.
  launch=(nsenter "--net=/run/netns/$(demo_value program_ns)" -- env HOME="$(demo_value home)"
          XDG_RUNTIME_DIR="$(demo_value runtime_dir)" DBUS_SESSION_BUS_ADDRESS="$(demo_value bus)"
          GIO_USE_VOLUME_MONITOR=unix "$program")
  echo "Demo: $devices simulated device(s) from 192.0.2.10 on, beside the program; their login is admin / admin."
  if [ "$(demo_value smb)" = 1 ]; then
    echo "Demo: the devices' shares (over FTP and SMB) are the folders $(demo_value ftp_root)/<address>/."
  else
    echo "Demo: the devices' shares (over FTP; install samba for SMB) are the folders $(demo_value ftp_root)/<address>/."
  fi
  if [ "$(demo_value keyring)" = 1 ]; then
    echo "Demo: remembered passwords go to the demo's own keyring, unlocked for the demo."
  else
    echo "Demo: no keyring (install gnome-keyring): remembered passwords are kept in the settings file."
  fi
  echo "Demo: settings in $(demo_value home); everything is removed at the end."
fi

if [ -n "${DISPLAY:-}" ]; then
  # In the background so that a signal to this script reaches the program
  # through its shut-down as well.
  "${launch[@]}" &
  program_pid=$!
  cleanup_cmds+=("end_program $program_pid")
  status=0
  wait "$program_pid" || status=$?
  exit "$status"
fi

# No display: a virtual one, a screenshot of the first window, then the end.
# Everything it runs (the program, the window manager, the desktop's caches)
# takes a scratch home folder of its own, removed at the end, so that your home
# stays as it was; the demo's program keeps the demo's home.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/bramble-run.XXXXXX")
cleanup_cmds+=("rm -rf '$scratch'")
export HOME=$scratch XDG_CONFIG_HOME=$scratch/.config XDG_CACHE_HOME=$scratch/.cache XDG_DATA_HOME=$scratch/.local/share \
  XDG_STATE_HOME=$scratch/.local/state
exec {fd}<> <(:)
xvfb_log=$(mktemp)
Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp >"$xvfb_log" 2>&1 &
xvfb_pid=$!
cleanup_cmds+=("kill $xvfb_pid; rm -f '$xvfb_log'")
read -r -t 30 number <&"$fd" || { echo "run.sh: Xvfb did not start" >&2; cat "$xvfb_log" >&2; exit 1; }
export DISPLAY=":$number"
openbox >/dev/null 2>&1 &
cleanup_cmds+=("kill $!")

"${launch[@]}" &
program_pid=$!
cleanup_cmds+=("end_program $program_pid")

# The first window: the main screen (a device was found or remembered), the device
# list (about 6 s after start-up) or a message.
window=""
for _ in $(seq 1 600); do
  window=$(xdotool search --onlyvisible --name '^(NAS Bramble Utility|DER Edider|Caution!)$' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  kill -0 "$program_pid" 2>/dev/null || { echo "run.sh: the program ended early" >&2; exit 1; }
  sleep 0.1
done
[ -n "$window" ] || { echo "run.sh: no window appeared" >&2; exit 1; }
# Let it settle: in the demo the devices' answers fill the list.
sleep 3
mkdir -p "$build_dir/screenshots"
shot=$build_dir/screenshots/run-$(date +%Y%m%d-%H%M%S).png
import -display "$DISPLAY" -window root "$shot"
echo "Screenshot: $shot"
end_program "$program_pid"
