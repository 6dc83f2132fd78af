# xvfb_lib.sh: a private Xvfb for the benchmark scripts. Source it from bash,
# call xvfb_start WORK
# (Xvfb picks a free display itself and logs into WORK; DISPLAY is exported),
# and call xvfb_stop from the script's exit trap.

xvfb_server=""

xvfb_start() {
  local work=$1 tries
  command -v Xvfb >/dev/null || { echo "$(basename "$0"): Xvfb not found (Debian package xvfb)" >&2; exit 2; }
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_server=$!
  for ((tries = 0; ; tries++)); do
    [[ -s $work/display ]] && break
    if ((tries > 200)) || ! kill -0 "$xvfb_server" 2>/dev/null; then
      echo "$(basename "$0"): Xvfb did not start:" >&2
      cat "$work/xvfb.log" >&2
      exit 1
    fi
    sleep 0.05
  done
  DISPLAY=":$(head -n 1 "$work/display")"
  export DISPLAY
  # No theme from the environment: the plain window is the default one.
  unset TAMSEL_THEME TAMSEL_RENDER_MODE TAMSEL_ROUNDED TAMSEL_NO_CACHE
}

xvfb_stop() {
  if [[ -n $xvfb_server ]]; then kill "$xvfb_server" 2>/dev/null || true; fi
  xvfb_server=""
}
