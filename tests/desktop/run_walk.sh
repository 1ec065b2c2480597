#!/usr/bin/env bash
# Runs walk.py on a fresh installation folder under a virtual X server and a
# session bus of its own.  Exit 77 (skipped) when the tools are missing.
# usage: run_walk.sh PROGRAM FOLDER
set -u
for tool in xvfb-run dbus-run-session xdotool /usr/bin/python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is missing (scripts/setup.sh installs it)"
    exit 77
  fi
done
if ! /usr/bin/python3 -c "import pyatspi" 2>/dev/null; then
  echo "SKIPPED: python3-pyatspi is missing (scripts/setup.sh installs it)"
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
# A walk that fails is walked once more on a new folder: the desktop session
# (X server, accessibility bus) can fail to start on a loaded machine, which
# says nothing of the program.  A fault of the program fails both walks.
status=0
for attempt in 1 2; do
  rm -rf "$2" "$2.log"
  mkdir -p "$2"
  xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- /usr/bin/python3 "$here/walk.py" "$1" "$2"
  status=$?
  [ "$status" -eq 0 ] && exit 0
  echo "walk $attempt ended with $status"
done
exit "$status"
