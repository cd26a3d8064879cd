#!/usr/bin/env bash
# demo-game.sh OUT: three versions of a small made-up game in OUT/1_0_1, OUT/1_0_2, OUT/1_0_3
# (about 30 MB each), changed the way real releases change: a rebuilt executable with a few
# blocks different, an asset bundle with data inserted in the middle, a level rebuilt from
# scratch, text files edited, files added and removed.
set -euo pipefail
out=${1:?usage: demo-game.sh OUT}
KiB=1024; MiB=$((1024 * 1024))

random() {  # random FILE BYTES
  mkdir -p "$(dirname "$1")"
  head -c "$2" /dev/urandom > "$1"
}
overwrite() {  # overwrite FILE OFFSET BYTES: new bytes in place
  head -c "$3" /dev/urandom |
    dd of="$1" bs=65536 seek="$2" oflag=seek_bytes iflag=fullblock conv=notrunc status=none
}
insert() {  # insert FILE OFFSET BYTES: new bytes pushed in, the rest moves back
  local tmp="$1.insert"
  { head -c "$2" "$1"; head -c "$3" /dev/urandom; tail -c +"$(($2 + 1))" "$1"; } > "$tmp"
  mv "$tmp" "$1"
}

rm -rf "$out"
v1="$out/1_0_1"
random "$v1/TALO.exe" $((4 * MiB))
random "$v1/TALO_Data/data.unity3d" $((12 * MiB))
random "$v1/TALO_Data/resources.assets" $((6 * MiB))
random "$v1/TALO_Data/sharedassets0.assets" $((3 * MiB))
random "$v1/TALO_Data/level0" $((1 * MiB))
random "$v1/TALO_Data/level1" $((1 * MiB))
random "$v1/TALO_Data/Managed/Assembly-CSharp.dll" $((1536 * KiB))
random "$v1/TALO_Data/Resources/unity_default_resources" $((512 * KiB))
# Names an address cannot carry as they are: blanks, "#", a literal "%20", "+", non-ASCII.
random "$v1/TALO_Data/unity default resources" $((768 * KiB))
random "$v1/Sound #2/bank 1.bnk" $((256 * KiB))
echo 'percent' > "$v1/literally 100%20.txt"
random "$v1/c++ runtime/a+b.dll" $((128 * KiB))
mkdir -p "$v1/Données"
echo 'über eins' > "$v1/Données/über.txt"
mkdir -p "$v1/TALO_Data/config" "$v1/Localization"
printf 'gfx-enable-gfx-jobs=1\nwait-for-native-debugger=0\nbuild=101\n' > "$v1/TALO_Data/config/boot.config"
for lang in en de fr ja; do
  for i in $(seq 1 200); do echo "\"STRING_QUEST_$i\": \"$lang text $i\","; done > "$v1/Localization/$lang.json"
done
echo '{"event": "winter festival"}' > "$v1/Localization/old_event.json"

# 1_0_2: a patch release.
v2="$out/1_0_2"
cp -r "$v1" "$v2"
for offset in $((100 * KiB)) $((1500 * KiB)) $((3 * MiB)); do overwrite "$v2/TALO.exe" "$offset" 4096; done
insert "$v2/TALO_Data/data.unity3d" $((6 * MiB)) $((256 * KiB))
overwrite "$v2/TALO_Data/data.unity3d" $((9 * MiB)) $((64 * KiB))
overwrite "$v2/TALO_Data/Managed/Assembly-CSharp.dll" $((700 * KiB)) $((20 * KiB))
random "$v2/TALO_Data/level1" $((1 * MiB))
random "$v2/TALO_Data/level2" $((2 * MiB))
sed -i 's/build=101/build=102/' "$v2/TALO_Data/config/boot.config"
sed -i 's/"en text 17"/"en text 17 (fixed)"/' "$v2/Localization/en.json"
rm "$v2/Localization/old_event.json"
overwrite "$v2/TALO_Data/unity default resources" $((300 * KiB)) 4096
echo 'über zwei' > "$v2/Données/über.txt"

# 1_0_3: the next content update, offered for pre-download.
v3="$out/1_0_3"
cp -r "$v2" "$v3"
for offset in $((200 * KiB)) $((2 * MiB)); do overwrite "$v3/TALO.exe" "$offset" 4096; done
head -c $((1 * MiB)) /dev/urandom >> "$v3/TALO_Data/resources.assets"
overwrite "$v3/TALO_Data/sharedassets0.assets" $((1 * MiB)) $((128 * KiB))
random "$v3/TALO_Data/level3" $((2 * MiB))
sed -i 's/build=102/build=103/' "$v3/TALO_Data/config/boot.config"
for lang in en de fr ja; do echo "\"STRING_EVENT_SPRING\": \"$lang spring\"," >> "$v3/Localization/$lang.json"; done
