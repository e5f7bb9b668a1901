#!/usr/bin/env bash
# Installs what is missing, builds into build/, and starts the program.
#   bash scripts/run.sh            the program on this display
#   bash scripts/run.sh --demo     (root) with simulated devices beside it, in
#                                  network namespaces of their own, and a home
#                                  folder of its own (your settings stay as they are)
# Without a display ($DISPLAY empty) the program runs on a virtual display; once
# its first window has settled a screenshot is saved, its path printed, and the
# program ended through its own shut-down (SIGTERM).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
demo=0
devices=3
for arg in "$@"; do
  case "$arg" in
    --demo) demo=1 ;;
    --devices=*) devices=${arg#--devices=} ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done
if [ "$demo" = 1 ] && [ "$(id -u)" -ne 0 ]; then
  echo "run.sh: --demo builds network namespaces and needs root (sudo bash scripts/run.sh --demo)" >&2
  exit 1
fi

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build"
program=$root/build/NAS_Bramble_Utility.app/Contents/MacOS/NAS_Bramble_Utility
lan_tool=$root/tests/net/lan/lan.py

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
  # The demo's devices are remembered in a home folder of its own, removed at
  # the end: the user's own settings and secret store are not touched.
  demo_home=$(mktemp -d /tmp/bramble-demo-home.XXXXXX)
  cleanup_cmds+=("rm -rf '$demo_home'")
  if [ -z "${XAUTHORITY:-}" ] && [ -f "${HOME:-}/.Xauthority" ]; then
    export XAUTHORITY="$HOME/.Xauthority"
  fi
  unset DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR
  up=$(python3 "$lan_tool" up --owner $$)
  lan=$(sed -n 's/^name=//p' <<<"$up")
  ns=$(sed -n 's/^program_ns=//p' <<<"$up")
  cleanup_cmds+=("python3 '$lan_tool' down --lan '$lan'")
  python3 "$lan_tool" sim --lan "$lan" -- --devices "$devices" >/dev/null
  echo "Demo: $devices simulated device(s) on 192.0.2.0/24 beside the program (LAN $lan)."
  launch=(ip netns exec "$ns" env HOME="$demo_home" "$program")
  echo "Demo: settings in $demo_home (removed at the end); the devices' login is admin / admin."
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
mkdir -p "$root/build/screenshots"
shot=$root/build/screenshots/run-$(date +%Y%m%d-%H%M%S).png
import -display "$DISPLAY" -window root "$shot"
echo "Screenshot: $shot"
end_program "$program_pid"
