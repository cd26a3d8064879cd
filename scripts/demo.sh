#!/usr/bin/env bash
# The main demonstration, on a fresh Debian machine after nothing but cloning: sets up, builds,
# generates a small game in three versions, publishes them as content roots the way a studio
# would, serves them with a local nginx (HTTPS + HTTP/2 with a throwaway CA, byte ranges),
# prepares a launcher folder that points at that service, and shows the service at work.
#   scripts/demo.sh           everything, in a scratch folder that is removed at the end
#   DEMO_KEEP=1 scripts/demo.sh   keeps the scratch folder (the server is stopped all the same)
#   DEMO_WINDOW=0 scripts/demo.sh leaves out the windowed launcher (its pictures: build/demo-window)
#   DEMO_WINE=0 scripts/demo.sh leaves out the Windows launcher under wine
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

step() { printf '\n== %s\n' "$*"; }

step "setup and build"
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target launcher launcher-publish
launcher_bin="$root/build/shell/launcher"
publish="$root/build/tools/publish/launcher-publish"

scratch=$(mktemp -d /tmp/varnholt-demo-XXXXXX)
served="$scratch/served"      # what the content server serves: several content roots
state="$scratch/server"       # the nginx instance's own files
# What the window part starts: the launcher, a session bus for its accessibility tree, an X server.
window_pid=""; bus_pid=""; display_file=""
cleanup() {
  if [ -n "$window_pid" ]; then kill "$window_pid" 2>/dev/null || true; wait "$window_pid" 2>/dev/null || true; fi
  if [ -n "$bus_pid" ]; then kill "$bus_pid" 2>/dev/null || true; fi
  if [ -n "$display_file" ]; then bash "$root/scripts/ui-display.sh" stop "$display_file" || true; fi
  bash "$root/scripts/content-server.sh" stop --state "$state" >/dev/null 2>&1 || true
  if [ -d "$scratch/wine" ]; then bash "$root/scripts/wine-session.sh" stop "$scratch/wine" >/dev/null || true; fi
  if [ "${DEMO_KEEP:-0}" = 1 ]; then echo "kept $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT

step "a made-up game in three versions (1_0_1, 1_0_2, 1_0_3) in $scratch/versions"
bash scripts/demo-game.sh "$scratch/versions"
du -sh "$scratch/versions"/*

step "publishing the game: 1_0_1, then 1_0_2 with patches from 1_0_1, then 1_0_3 with patches from 1_0_2"
"$publish" release --game "$scratch/versions/1_0_1" --version 1_0_1 --out "$served/game/1_0_1"
"$publish" release --game "$scratch/versions/1_0_2" --version 1_0_2 \
  --previous "$scratch/versions/1_0_1:1_0_1" --out "$served/game/1_0_2"
"$publish" release --game "$scratch/versions/1_0_3" --version 1_0_3 \
  --previous "$scratch/versions/1_0_2:1_0_2" --out "$served/game/1_0_3"

step "a launcher folder and its published package"
launcher_dir="$scratch/launcher"
mkdir -p "$launcher_dir/cef/locales" "$launcher_dir/save"
cp "$launcher_bin" "$launcher_dir/launcher"
head -c 300000 /dev/urandom > "$launcher_dir/resources.zip"
head -c 120000 /dev/urandom > "$launcher_dir/LomaN.ttf"
# The news page's browser, where the launcher looks for it (absent when Qt WebEngine is).
if [ -f "$root/build/shell/cef/browser_view.so" ]; then
  cp "$root/build/shell/cef/browser_view.so" "$launcher_dir/cef/"
fi
echo "en" > "$launcher_dir/cef/locales/en.pak"
(cd / && "$launcher_dir/launcher" make_version 1.0.0)
"$publish" launcher-release --dir "$launcher_dir" --version 1.0.0 --out "$served/launcher"
# The window's player gets the same launcher, untouched by the runs below.
cp -a "$launcher_dir" "$scratch/window-launcher"

step "starting the content server"
echo '{}' > "$scratch/gate.json"
endpoints=$(bash scripts/content-server.sh start --root "$served" --gate "$scratch/gate.json" \
  --state "$state")
eval "$endpoints"
echo "plain HTTP:      $HTTP_URL"
echo "HTTPS + HTTP/2:  $HTTPS_URL (CA: $CA_FILE)"

# Two gate answers: the first sends a new player to 1_0_1; the second announces 1_0_2 (with
# patches) and offers 1_0_3 for pre-download. The server reads the gate file on every request.
gate_for() {  # gate_for VERSION [PRE-DOWNLOAD VERSION]
  local args=(--dlc "${HTTPS_URL}game/$1/" --launcher-dlc "${HTTPS_URL}launcher/" --patch-option 2)
  [ $# -lt 2 ] || args+=(--predlc "${HTTPS_URL}game/$2/")
  "$publish" gate "${args[@]}" --out "$scratch/gate.json"
}

cat > "$launcher_dir/save/setting.json" <<EOF
{
	"GateURLs" : [ "$HTTPS_URL" ],
	"CaFile" : "$CA_FILE"
}
EOF
echo "launcher folder $launcher_dir, save/setting.json:"
cat "$launcher_dir/save/setting.json"

curl_tls() { curl -sS --fail --http2 --cacert "$CA_FILE" "$@"; }
# A file name as an address path: the characters of the demo game's names that an address
# cannot carry as they are, percent-encoded.
url_path() { sed -e 's/%/%25/g' -e 's/ /%20/g' -e 's/#/%23/g' -e 's/+/%2B/g' <<< "$1"; }
# The "md5" of one entry of a manifest on standard input (the publisher writes one member per line).
manifest_md5() {  # manifest_md5 NAME
  grep -A2 "\"$1\" :" | sed -n 's/.*"md5" : "\([0-9a-f]*\)".*/\1/p' | head -1
}

step "install: the gate sends the player to 1_0_1"
gate_for 1_0_1
echo "GET ${HTTPS_URL}get/urls?key=demo&udid=demo"
curl_tls "${HTTPS_URL}get/urls?key=demo&udid=demo"; echo
echo "\$ launcher headless --game-path $scratch/game --no-launcher-update"
"$launcher_dir/launcher" headless --game-path "$scratch/game" --no-launcher-update
check_game() {  # check_game VERSION [GAME FOLDER]: the installed game against the release, byte for byte
  # The version map is the published one (non-ASCII names appear in it as JSON escapes, so it
  # is compared whole), and every file of the release is installed with the same bytes.
  local game=${2:-$scratch/game}
  cmp -s <(curl_tls "${HTTPS_URL}game/$1/version_map.txt") "$game/version_map.txt" ||
    { echo "  version_map.txt: not the published one of $1"; exit 1; }
  (cd "$scratch/versions/$1" && find . -type f | sed 's#^\./##' | sort) | while read -r f; do
    cmp -s "$scratch/versions/$1/$f" "$game/$f" || { echo "  $f: MISMATCH after the run"; exit 1; }
  done
  echo "every file of $1 is installed, byte-identical to the release, under its published version map"
}
check_game 1_0_1

step "update: the gate announces 1_0_2, with patches from 1_0_1"
gate_for 1_0_2 1_0_3
curl_tls "${HTTPS_URL}get/urls"; echo
echo "GET game/1_0_2/patchs/1_0_1/patch_list.txt:"
curl_tls "${HTTPS_URL}game/1_0_2/patchs/1_0_1/patch_list.txt"; echo
echo "\$ launcher headless --game-path $scratch/game --no-launcher-update"
"$launcher_dir/launcher" headless --game-path "$scratch/game" --no-launcher-update
check_game 1_0_2
echo "and what the patches do, one by one, checked by hand:"
manifest_102=$(curl_tls "${HTTPS_URL}game/1_0_2/version_map.txt")
curl_tls "${HTTPS_URL}game/1_0_2/patchs/1_0_1/patch_list.txt" |
  awk -F'"' '/^\t\t"/ { print $2 }' | while read -r name; do
    curl_tls -o "$scratch/fetched.patch" "${HTTPS_URL}game/1_0_2/patchs/1_0_1/$(url_path "$name").patch"
    "$publish" apply "$scratch/versions/1_0_1/$name" "$scratch/patched" "$scratch/fetched.patch" \
      >/dev/null 2>&1 || { echo "  $name: the patch did not apply"; exit 1; }
    want=$(manifest_md5 "$name" <<< "$manifest_102")
    got=$(md5sum < "$scratch/patched" | cut -d' ' -f1)
    [ "$want" = "$got" ] || { echo "  $name: MISMATCH"; exit 1; }
    printf '  %-40s %9d-byte patch -> %9d bytes, md5 %s as in the manifest\n' "$name" \
      "$(stat -c %s "$scratch/fetched.patch")" "$(stat -c %s "$scratch/patched")" "$got"
  done

step "a ranged HTTP/2 request, as the download engine makes them"
name="TALO_Data/data.unity3d"
curl_tls -r 1048576-2097151 -o "$scratch/range.bin" \
  -w "GET game/1_0_2/$name bytes 1048576-2097151: status %{http_code}, HTTP/%{http_version}, %{size_download} bytes\n" \
  "${HTTPS_URL}game/1_0_2/$name"
cmp <(tail -c +1048577 "$scratch/versions/1_0_2/$name" | head -c 1048576) "$scratch/range.bin" &&
  echo "the range matches the published file byte for byte"
echo "the whole file over plain HTTP, checked against its manifest entry:"
expected=$(curl_tls "${HTTPS_URL}game/1_0_2/version_map.txt" | manifest_md5 "$name")
actual=$(curl -sS --fail "${HTTP_URL}game/1_0_2/$name" | md5sum | cut -d' ' -f1)
echo "  manifest md5 $expected, downloaded md5 $actual"
[ "$expected" = "$actual" ] || { echo "MISMATCH"; exit 1; }

# Bytes of game files (not manifests or patch lists) the server sent below game/VERSION/ since
# line FROM of its access log; lines read: METHOD URI STATUS range="..." bytes=N proto=...
served_file_bytes() {  # served_file_bytes VERSION FROM
  tail -n +"$(($2 + 1))" "$state/logs/access.log" |
    awk -v prefix="/game/$1/" 'index($0, " " prefix) && !/version_map\.txt|patch_list\.txt/ {
      if (match($0, / bytes=[0-9]+/)) sum += substr($0, RSTART + 7, RLENGTH - 7) }
      END { print sum + 0 }'
}
log_lines() { wc -l < "$state/logs/access.log"; }

step "pre-download: 1_0_3 beside the installed 1_0_2, while 1_0_2 stays playable"
gate_for 1_0_2 1_0_3
from=$(log_lines)
echo "\$ launcher headless --game-path $scratch/game --no-launcher-update --predownload"
"$launcher_dir/launcher" headless --game-path "$scratch/game" --no-launcher-update --predownload
check_game 1_0_2
echo "update/predownload/1_0_3 (files named by their MD5):"
find "$launcher_dir/update/predownload/1_0_3" -maxdepth 1 -type f -printf "%f %s bytes\n" | sort
echo "the pre-download fetched $(served_file_bytes 1_0_3 "$from") bytes of 1_0_3"

step "update to 1_0_3: the gate announces it, the pre-downloaded files are taken"
gate_for 1_0_3
from=$(log_lines)
echo "\$ launcher headless --game-path $scratch/game --no-launcher-update"
"$launcher_dir/launcher" headless --game-path "$scratch/game" --no-launcher-update
check_game 1_0_3
fetched=$(served_file_bytes 1_0_3 "$from")
echo "the update fetched $fetched bytes of game files (everything else came from the pre-download)"
[ "$fetched" = 0 ] || { echo "the update fetched pre-downloaded files again"; exit 1; }

step "what the server saw (its access log)"
tail -n 24 "$state/logs/access.log"

if [ "${DEMO_WINE:-1}" = 1 ]; then
step "the Windows launcher under wine: launcher.exe headless installs 1_0_1, then updates it to 1_0_2 by patches"
# The same deployment, from the Windows build (mingw-w64, libraries from the cache of
# scripts/windows-deps.sh), run by wine in a private prefix set to Windows 10. Schannel matches
# the certificate's host name and not its IP address, so the addresses name localhost.
windows_deps=$(bash scripts/windows-deps.sh | tail -n 1)
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DVH_WINDOWS_DEPS="$windows_deps" >/dev/null
cmake --build build-windows -j "$(nproc)" --target launcher
wine_prefix="$scratch/wine"
bash scripts/wine-session.sh start "$wine_prefix"
wine_url=${HTTPS_URL/127.0.0.1/localhost}
wine_launcher="$scratch/windows-launcher"
wine_game="$scratch/windows-game"
mkdir -p "$wine_launcher/save"
cp "$root/build-windows/shell/launcher.exe" "$wine_launcher/"
# Wine shows the machine's root as drive Z:.
cat > "$wine_launcher/save/setting.json" <<EOF
{
	"GateURLs" : [ "$wine_url" ],
	"CaFile" : "Z:$CA_FILE"
}
EOF
wine_gate() {  # wine_gate VERSION: the gate answer, with addresses Schannel can check
  "$publish" gate --dlc "${wine_url}game/$1/" --launcher-dlc "${wine_url}launcher/" \
    --patch-option 2 --out "$scratch/gate.json"
}
# The game folder is named from the root of the current drive (Z:, where the launcher runs from):
# the headless mode takes only paths that start with "/" as absolute so far.
run_wine() {
  echo "\$ wine launcher.exe headless --game-path $wine_game --no-launcher-update"
  WINEPREFIX=$wine_prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    wine "$wine_launcher/launcher.exe" headless --game-path "$wine_game" --no-launcher-update
}
wine_gate 1_0_1
run_wine
check_game 1_0_1 "$wine_game"
wine_gate 1_0_2
from=$(log_lines)
run_wine
check_game 1_0_2 "$wine_game"
patches=$(tail -n +"$((from + 1))" "$state/logs/access.log" | grep -c ' /game/1_0_2/patchs/1_0_1/' || true)
echo "launcher.exe under wine fetched $patches patch files and $(served_file_bytes 1_0_2 "$from") bytes in all below game/1_0_2/"
[ "$patches" -gt 0 ] || { echo "launcher.exe did not update by patches"; exit 1; }
bash scripts/wine-session.sh stop "$wine_prefix"
fi

if [ "${DEMO_WINDOW:-1}" = 1 ]; then
step "as a player sees it: the windowed launcher installs 1_0_1, then updates it to 1_0_2"
# The real launcher with no arguments, on an X server of its own. The script is the player: it
# clicks and types with the real pointer and keyboard (xdotool), finds the controls by the texts
# they show through the accessibility tree a screen reader reads (demo-ui.py), checks each state
# on disk and in that tree, and photographs the screen (ImageMagick's import).
shots="$root/build/demo-window"
rm -rf "$shots"; mkdir -p "$shots"
wl="$scratch/window-launcher"
picked="$scratch/window-games"   # the folder the player picks; the game goes below it
window_game="$picked/Varnholt Game"
mkdir -p "$picked" "$wl/save"
# This deployment looks for a new game version every minute instead of every half hour, so that
# the update shows up while the demo watches; the player reads English and has set a download
# limit of 2 MiB/s, so that the progress can be watched too.
cat > "$wl/save/setting.json" <<EOF
{
	"GateURLs" : [ "$HTTPS_URL" ],
	"CaFile" : "$CA_FILE",
	"UpdateInterval" : 1
}
EOF
printf '{"languageType": 0, "downloadLimit": true, "downloadSpeed": 2048}\n' > "$wl/save/EnvConfig.json"
gate_for 1_0_1

display_file=$(mktemp -u /tmp/varnholt-demo-display.XXXXXX)
bash scripts/ui-display.sh start "$display_file"
DISPLAY=$(cut -d' ' -f1 "$display_file")
export DISPLAY
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
bus_pid=$(sed -n 2p <<< "$bus")
DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<< "$bus")
export DBUS_SESSION_BUS_ADDRESS
ui() { /usr/bin/python3 "$root/scripts/demo-ui.py" "$1" "$window_pid" "${@:2}"; }
# Its complaint goes to standard error: it is often called inside $(...).
need() { "$@" || { echo "the window did not get there ($*); what it shows:"; ui dump; exit 1; } >&2; }
click() {  # click "X Y": the pointer moves there and presses the left button
  local x y
  read -r x y <<< "$1"
  xdotool mousemove --sync "$x" "$y" click 1
}
shot() {  # shot NAME WHAT
  import -window root "$shots/$1.png"
  printf '  %-24s %s\n' "$1.png" "$2"
}

echo "\$ launcher      (in $wl, on display $DISPLAY)"
# Qt's own switch for the accessibility tree, which it leaves off where no screen reader runs.
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$wl/launcher" > "$scratch/window.log" 2>&1 &
window_pid=$!
change=$(need ui wait "push button" CHANGE --enabled)
need ui wait "push button" DOWNLOAD --enabled >/dev/null
id=$(xdotool search --pid "$window_pid" --name '^Launcher$' | head -1)
# The icon property holds width, height and the pixels of each size in turn.
icons=$(xprop -len 1000000 -id "$id" -notype 32c _NET_WM_ICON | sed 's/^[^=]*=//' | tr ',' '\n' |
  awk '{ v[n++] = $1 } END { for (p = 0; p + 1 < n; p += 2 + v[p] * v[p + 1])
                               printf "%s%dx%d", (p ? " " : ""), v[p], v[p + 1] }')
echo "the main window is up, with its icon at ${icons:-no size}"
[ "$icons" = "16x16 32x32 48x48 256x256" ] || { echo "the window does not carry the launcher's icon"; exit 1; }
shot 1-first-start "first start: no game yet; the install folder, CHANGE and DOWNLOAD"

echo "the player clicks CHANGE, then CHANGE in the install window, and types a folder"
click "$change"
need ui wait "push button" INSTALL --enabled >/dev/null
click "$(need ui wait "push button" CHANGE --enabled)"
click "$(need ui wait text "Directory:" --enabled)"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 5 "$picked"
# Enter, as the player does: a click on Choose would only close the completion list.
xdotool key Return
need ui gone "push button" Choose --timeout 20
for _ in $(seq 100); do
  grep -qF "\"$window_game\"" "$wl/save/EnvConfig.json" && break
  sleep 0.1
done
grep -qF "\"$window_game\"" "$wl/save/EnvConfig.json" ||
  { echo "the picked folder was not taken:"; cat "$wl/save/EnvConfig.json"; exit 1; }
echo "  the launcher keeps $window_game as the game folder (save/EnvConfig.json)"
shot 2-install "the install window: the folder, the space needed and free, INSTALL"

echo "the player clicks INSTALL"
from=$(log_lines)
click "$(need ui wait "push button" INSTALL --enabled)"
need ui gone "push button" INSTALL --timeout 20
need ui wait "progress bar" ".*" --timeout 60 >/dev/null
first=0
for _ in $(seq 300); do
  first=$(ui value "progress bar" ".*" || echo 0)
  [ "${first%.*}" -ge 5 ] && break
  sleep 0.1
done
first_bytes=$(served_file_bytes 1_0_1 "$from")
shot 3-download "downloading: the bar at $first %, the server has sent $first_bytes bytes of files"
# Until the bar has moved on by a tenth and more files have arrived (at most 30 s).
for _ in $(seq 300); do
  sleep 0.1
  second=$(ui value "progress bar" ".*" || echo 0)
  second_bytes=$(served_file_bytes 1_0_1 "$from")
  [ "${second%.*}" -ge $((${first%.*} + 10)) ] && [ "$second_bytes" -gt "$first_bytes" ] && break
done
shot 3-download-later "later: the bar at $second %, the server has sent $second_bytes bytes"
if [ "${second%.*}" -le "${first%.*}" ] || [ "$second_bytes" -le "$first_bytes" ]; then
  echo "the download did not move"; exit 1
fi
# The install asked the gate when it began; from now on the gate announces 1_0_2.
gate_for 1_0_2
update=$(need ui wait "push button" UPDATE --enabled --timeout 120)
check_game 1_0_1 "$window_game"
shot 4-update "1_0_1 installed; the launcher has heard of 1_0_2 and offers UPDATE"

echo "the player clicks UPDATE"
click "$update"
need ui wait "push button" START --enabled --timeout 120 >/dev/null
check_game 1_0_2 "$window_game"
shot 5-start "1_0_2 installed, ready to play: START"

kill -TERM "$window_pid"
status=0; wait "$window_pid" || status=$?
window_pid=""
[ "$status" = 0 ] || { echo "the launcher ended with status $status:"; cat "$scratch/window.log"; exit 1; }
kill "$bus_pid"; bus_pid=""
bash scripts/ui-display.sh stop "$display_file"; display_file=""
echo "the launcher ended on SIGTERM as on its own exit; the pictures are in $shots"
fi

step "signed releases: a throwaway studio key, a signed release installed, a tampered one refused"
keys="$scratch/keys"; mkdir -p "$keys"
"$publish" keygen --out "$keys/studio" --comment "demo key"
echo "public key (the launcher's release_keys.txt):"; cat "$keys/studio.pub"
ls -l "$keys/studio"
cp "$keys/studio.pub" "$launcher_dir/release_keys.txt"
"$publish" release --game "$scratch/versions/1_0_1" --version 1_0_1 --out "$served/signed/1_0_1" \
  --sign "$keys/studio" --quiet
echo "version_map.txt.sig:"; cat "$served/signed/1_0_1/version_map.txt.sig"
"$publish" gate --dlc "${HTTPS_URL}signed/1_0_1/" --out "$scratch/gate.json"
echo "\$ launcher headless --game-path $scratch/game-signed --no-launcher-update"
"$launcher_dir/launcher" headless --game-path "$scratch/game-signed" --no-launcher-update
check_game 1_0_1 "$scratch/game-signed"
grep -h "releases are verified\|signed by a trusted key" "$launcher_dir/save/launcher.log" | tail -2

# A server that swaps the game's executable and rewrites its map entry to match (MD5, size and
# SHA-256), keeping the studio's signature: the map no longer matches what was signed.
cp -r "$scratch/versions/1_0_1" "$scratch/tampered"
printf '#!/bin/sh\necho not the studio\n' > "$scratch/tampered/TALO.exe"
"$publish" release --game "$scratch/tampered" --version 1_0_1 --out "$served/signed/tampered" --quiet
cp "$served/signed/1_0_1/version_map.txt.sig" "$served/signed/tampered/"
"$publish" gate --dlc "${HTTPS_URL}signed/tampered/" --out "$scratch/gate.json"
echo "\$ launcher headless --game-path $scratch/game-signed --no-launcher-update"
status=0
"$launcher_dir/launcher" headless --game-path "$scratch/game-signed" --no-launcher-update || status=$?
[ "$status" = 1 ] || { echo "the tampered release was not refused (exit $status)"; exit 1; }
check_game 1_0_1 "$scratch/game-signed"
echo "the tampered release was refused (exit 1); the installed 1_0_1 is untouched and playable"

step "stopping the content server"
bash scripts/content-server.sh stop --state "$state"
echo "done"
