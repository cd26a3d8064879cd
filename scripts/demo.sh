#!/usr/bin/env bash
# The main demonstration, on a fresh Debian machine after nothing but cloning: sets up, builds,
# generates a small game in three versions, publishes them as content roots the way a studio
# would, serves them with a local nginx (HTTPS + HTTP/2 with a throwaway CA, byte ranges),
# prepares a launcher folder that points at that service, and shows the service at work.
#   scripts/demo.sh           everything, in a scratch folder that is removed at the end
#   DEMO_KEEP=1 scripts/demo.sh   keeps the scratch folder (the server is stopped all the same)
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
cleanup() {
  bash "$root/scripts/content-server.sh" stop --state "$state" >/dev/null 2>&1 || true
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
head -c 2000000 /dev/urandom > "$launcher_dir/cef/libcef.so"
echo "en" > "$launcher_dir/cef/locales/en.pak"
(cd / && "$launcher_dir/launcher" make_version 1.0.0)
"$publish" launcher-release --dir "$launcher_dir" --version 1.0.0 --out "$served/launcher"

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
check_game() {  # check_game VERSION: the installed game against the release, byte for byte
  # The version map is the published one (non-ASCII names appear in it as JSON escapes, so it
  # is compared whole), and every file of the release is installed with the same bytes.
  cmp -s <(curl_tls "${HTTPS_URL}game/$1/version_map.txt") "$scratch/game/version_map.txt" ||
    { echo "  version_map.txt: not the published one of $1"; exit 1; }
  (cd "$scratch/versions/$1" && find . -type f | sed 's#^\./##' | sort) | while read -r f; do
    cmp -s "$scratch/versions/$1/$f" "$scratch/game/$f" || { echo "  $f: MISMATCH after the run"; exit 1; }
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

step "stopping the content server"
bash scripts/content-server.sh stop --state "$state"
echo "done"
