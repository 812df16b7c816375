#!/bin/bash
# The Wine environment that the Windows-side tests share: one Xvfb display, a
# private Wine prefix and a persistent wineserver, all kept in one state
# folder inside the build tree so that nothing depends on ~/.wine or on a
# display of the machine.
#
#   wine-env.sh start STATE   start the display (or reuse a live one), create
#                             the prefix if missing, keep the wineserver up
#   wine-env.sh stop STATE    end the wineserver and the display
#   wine-env.sh env STATE     print the variables as shell assignments
#
# Every process started here is detached, with its output in a log file, so
# that CTest, which waits for the pipes of a test to close, is not held up.
set -euo pipefail

action=${1:?usage: wine-env.sh start|stop|env STATE}
state=${2:?usage: wine-env.sh start|stop|env STATE}
mkdir -p "$state"
state=$(cd "$state" && pwd)

export WINEPREFIX="$state/prefix"
export WINEARCH=win64
# The x86_64 programs run under the 64-bit loader, named in full: once 32-bit
# Wine is installed too, the plain `wine` command is the 32-bit loader, which
# may run under qemu and be many times slower. The 64-bit loader hands a PE32
# on to the 32-bit one; with 32-bit Wine installed the prefix gets its 32-bit
# side when it is made.
export WINELOADER=/usr/lib/wine/wine64
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs when the prefix is created.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine links the prefix's shell folders to $HOME; keep that inside the state too.
export HOME="$state/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$HOME"

display_file="$state/display"
pid_file="$state/xvfb.pid"

display_alive() {
  [[ -f $pid_file && -f $display_file ]] || return 1
  kill -0 "$(cat "$pid_file")" 2>/dev/null || return 1
  xdpyinfo -display "$(cat "$display_file")" >/dev/null 2>&1
}

# Tries display numbers until an Xvfb of ours holds one; another process may
# take a number between the check and the start, so a failed start moves on.
start_display() {
  local n pid tries
  for n in $(seq 90 250); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    setsid Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset \
      >"$state/xvfb.log" 2>&1 </dev/null &
    pid=$!
    for tries in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      if xdpyinfo -display ":$n" >/dev/null 2>&1; then
        echo "$pid" >"$pid_file"
        echo ":$n" >"$display_file"
        echo "wine-env: Xvfb :$n started (pid $pid)"
        return 0
      fi
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "wine-env: no free X display could be started; last log:" >&2
  cat "$state/xvfb.log" >&2 || true
  return 1
}

# The first wineboot takes a while (tens of seconds); a lock keeps parallel
# callers from creating the prefix twice.
create_prefix() {
  exec 9>"$state/prefix.lock"
  flock 9
  if [[ ! -f $WINEPREFIX/sfx-prefix-ready ]]; then
    echo "wine-env: creating the Wine prefix in $WINEPREFIX"
    local started=$SECONDS
    "$WINELOADER" wineboot --init >"$state/wineboot.log" 2>&1 </dev/null
    # Without a window manager, a managed window that is hidden makes Wine
    # wait two seconds for the manager's answer: every closed message box
    # would cost that. Unmanaged windows look the same on a bare display.
    "$WINELOADER" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
      >>"$state/wineboot.log" 2>&1 </dev/null
    wineserver -w
    touch "$WINEPREFIX/sfx-prefix-ready"
    echo "wine-env: prefix ready after $((SECONDS - started)) s"
  fi
  flock -u 9
}

case $action in
  start)
    display_alive || start_display
    export DISPLAY
    DISPLAY=$(cat "$display_file")
    create_prefix
    # -p keeps the server alive between test programs; it detaches by itself.
    wineserver -p >"$state/wineserver.log" 2>&1 </dev/null || true
    # Start Wine's services and desktop now, with their output in a log, so
    # that they do not hold on to the output of the first test.
    "$WINELOADER" rundll32.exe user32.dll,GetDesktopWindow >>"$state/wineserver.log" 2>&1 </dev/null || true
    echo "wine-env: DISPLAY=$DISPLAY WINEPREFIX=$WINEPREFIX"
    ;;
  stop)
    wineserver -k >/dev/null 2>&1 || true
    if [[ -f $pid_file ]]; then
      pid=$(cat "$pid_file")
      if kill "$pid" 2>/dev/null; then
        for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        echo "wine-env: Xvfb $(cat "$display_file" 2>/dev/null) stopped"
      fi
      rm -f "$pid_file" "$display_file"
    fi
    ;;
  env)
    display_alive || { echo "wine-env: no display running for $state" >&2; exit 1; }
    printf 'export WINEPREFIX=%q WINEARCH=win64 WINELOADER=%q WINEDEBUG=-all WINEDLLOVERRIDES=%q HOME=%q DISPLAY=%q\n' \
      "$WINEPREFIX" "$WINELOADER" "$WINEDLLOVERRIDES" "$HOME" "$(cat "$display_file")"
    ;;
  *)
    echo "usage: wine-env.sh start|stop|env STATE" >&2
    exit 2
    ;;
esac
