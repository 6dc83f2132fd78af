# xvfb_lib.sh: a private Xvfb for the benchmark scripts. Source it from bash
# and call xvfb_private [WIDTHxHEIGHTxDEPTH] (1280x1024x24 unless given): it
# makes $work, a directory of the script's own, starts an Xvfb there (Xvfb
# picks a free display itself; DISPLAY is exported) and removes both at exit,
# after the script's own cleanup_more when it defines one.

xvfb_server=""
work=""

xvfb_cleanup() {
  if declare -F cleanup_more >/dev/null; then cleanup_more; fi
  if [[ -n $xvfb_server ]]; then kill "$xvfb_server" 2>/dev/null || true; fi
  xvfb_server=""
  if [[ -n $work ]]; then rm -rf "$work"; fi
}

xvfb_private() {
  local tries screen=${1:-1280x1024x24}
  command -v Xvfb >/dev/null || { echo "$(basename "$0"): Xvfb not found (Debian package xvfb)" >&2; exit 2; }
  work=$(mktemp -d)
  trap xvfb_cleanup EXIT
  trap 'exit 130' INT TERM
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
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
