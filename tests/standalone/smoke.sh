#!/bin/sh
# Starts the standalone program under a virtual X display with JACK's dummy
# backend as its audio device, feeds it a click track, records what it plays,
# takes a screenshot of its window, then asks it to quit (SIGINT) and expects
# a clean exit.
# Usage: smoke.sh <path to the Ondrel program> [<screenshot PNG to write>]
set -u

program=$1
screenshot=${2:-}
work=$(mktemp -d)
server="ondrel-smoke-$$"
xvfb_pid=""
jack_pid=""
app_pid=""
metro_pid=""

stop() {
    for pid in "$@"; do kill "$pid" 2>/dev/null; done
    sleep 0.5
    # JACK clients can hang once their server is gone; never wait on them.
    for pid in "$@"; do kill -9 "$pid" 2>/dev/null; done
}

cleanup() {
    stop $metro_pid $app_pid
    stop $jack_pid $xvfb_pid
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [ -f "$work/app.log" ] && sed 's/^/  app: /' "$work/app.log" >&2
    [ -f "$work/jack.log" ] && sed 's/^/  jackd: /' "$work/jack.log" >&2
    exit 1
}

for tool in Xvfb jackd jack_lsp jack_connect jack_metro jack_rec jack_wait od awk; do
    command -v "$tool" >/dev/null 2>&1 || fail "missing tool: $tool"
done
[ -x "$program" ] || fail "no program at $program"

# A private home keeps the user's settings out of it; the input is unmuted so
# the program hears the click track. The audio set-up names JACK: left to
# itself the program takes the first device type that has a device, which is
# ALSA wherever the machine has a sound card or an ALSA default device.
export HOME="$work/home"
mkdir -p "$HOME/.config"
cat > "$HOME/.config/Ondrel.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>
  </VALUE>
</PROPERTIES>
XML

export JACK_DEFAULT_SERVER="$server"
export JACK_NO_AUDIO_RESERVATION=1

Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
jackd --no-realtime -d dummy -r 48000 -p 512 >"$work/jack.log" 2>&1 &
jack_pid=$!

i=0
while [ ! -s "$work/display" ]; do
    i=$((i + 1)); [ $i -gt 100 ] && fail "Xvfb did not start"; sleep 0.1
done
export DISPLAY=":$(cat "$work/display")"
jack_wait -w -t 20 >/dev/null || fail "jackd did not start: $(cat "$work/jack.log")"

"$program" >"$work/app.log" 2>&1 &
app_pid=$!

# The program registers its ports one at a time: wait until all four exist.
i=0
until [ "$(jack_lsp 2>/dev/null | grep -c '^Ondrel:')" -ge 4 ]; do
    i=$((i + 1)); [ $i -gt 300 ] && fail "the program opened no JACK ports: $(jack_lsp 2>/dev/null)"
    kill -0 "$app_pid" 2>/dev/null || fail "the program exited early"
    sleep 0.1
done
in_ports=$(jack_lsp 2>/dev/null | grep '^Ondrel:' | grep -i 'in' )
out_port=$(jack_lsp 2>/dev/null | grep '^Ondrel:' | grep -i 'out' | head -n 1)
[ -n "$in_ports" ] && [ -n "$out_port" ] || fail "unexpected ports: $(jack_lsp)"

jack_metro -n metro -b 240 -f 440 -D 40 -A 0.5 >/dev/null 2>&1 &
metro_pid=$!
i=0
until jack_lsp 2>/dev/null | grep -q '^metro:'; do
    i=$((i + 1)); [ $i -gt 100 ] && fail "the click track did not start"; sleep 0.1
done
metro_port=$(jack_lsp 2>/dev/null | grep '^metro:' | head -n 1)
for port in $in_ports; do
    jack_connect "$metro_port" "$port" || fail "cannot connect $metro_port to $port"
done

jack_rec -f "$work/out.wav" -d 2 -b 16 "$out_port" >/dev/null 2>&1 || fail "recording failed"
kill -0 "$app_pid" 2>/dev/null || fail "the program died while playing"

if [ -n "$screenshot" ]; then
    # Debian's ImageMagick by its own path: another convert may come first on PATH.
    magick=/usr/bin/convert
    command -v xwd >/dev/null 2>&1 || fail "missing tool: xwd"
    [ -x "$magick" ] || fail "missing tool: $magick"
    # An empty virtual screen is one flat colour; the editor window is not. On
    # a busy machine the window may be mapped or painted a little later.
    i=0
    while :; do
        xwd -root -silent >"$work/screen.xwd" || fail "no screenshot"
        "$magick" "xwd:$work/screen.xwd" "png:$screenshot" || fail "cannot convert the screenshot"
        spread=$("$magick" "$screenshot" -format '%[fx:int(1000*standard_deviation)]' info:)
        [ "$spread" -gt 10 ] && break
        i=$((i + 1)); [ $i -gt 40 ] && fail "the screenshot shows no window"
        kill -0 "$app_pid" 2>/dev/null || fail "the program died before its window showed"
        sleep 0.25
    done
fi

# Largest 16-bit sample after the header: the program processed blocks and played sound.
peak=$(od -An -v -t d2 -j 512 "$work/out.wav" | awk '{ for (i = 1; i <= NF; ++i) { v = $i < 0 ? -$i : $i; if (v > m) m = v } } END { print m + 0 }')
[ "$peak" -gt 100 ] || fail "the program played silence (peak $peak)"

kill -INT "$app_pid"
i=0
while kill -0 "$app_pid" 2>/dev/null; do
    i=$((i + 1)); [ $i -gt 150 ] && fail "the program did not quit when asked"; sleep 0.1
done
wait "$app_pid"
status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the program exited with status $status"

echo "standalone ran on JACK, played audio (peak $peak of 32767) and quit cleanly"
[ -n "$screenshot" ] && echo "screenshot of its window: $screenshot"
exit 0
