#!/usr/bin/env bash
# Enforces the layers of cmake/layers.txt:
#   - every project include ("folder/...") in a C++ file names a folder that the file's own
#     folder may include;
#   - every vh_* library that a CMakeLists.txt links lives in such a folder;
#   - the layer table in docs/ARCHITECTURE.md says the same as cmake/layers.txt;
#   - code for one operating system (#if/#ifdef on _WIN32, __linux__, ...) lives in platform/,
#     or in a file listed in system_conditional_files below.
# Prints one "file:line: ..." per finding and exits 1 when there is any.
#   scripts/check-layers.sh [SOURCE_ROOT]
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

table=cmake/layers.txt
doc=docs/ARCHITECTURE.md
[ -f "$table" ] || { echo "check-layers: $table is missing" >&2; exit 2; }

# Tracked files and new ones that are not ignored, so an include is caught before its commit.
list_files() {  # list_files PATTERN...
  local file
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard -- "$@" | while IFS= read -r file; do
      if [ -f "$file" ]; then printf '%s\n' "$file"; fi
    done | sort -u
  else
    local args=() pattern
    for pattern in "$@"; do args+=(-o -name "${pattern##*/}"); done
    find . -path ./.git -prune -o -path './build*' -prune -o -type f \( -false "${args[@]}" \) \
      -print | sed 's|^\./||' | sort
  fi
}

# The awk functions both checks share: the table, and the folder a path belongs to (the longest
# row that is a leading part of it, so "tools/publish" wins over a future "tools").
common_awk='
function load_table(file,   line, name, deps, n, i, parts) {
    while ((getline line < file) > 0) {
        sub(/#.*/, "", line)
        if (line ~ /^[ \t]*$/)
            continue
        if (line !~ /^[A-Za-z0-9_.\/-]+:/) {
            printf "%s: unreadable row \"%s\"\n", file, line
            bad = 1
            continue
        }
        name = line
        sub(/:.*/, "", name)
        deps = line
        sub(/^[^:]*:/, "", deps)
        n = split(deps, parts, /[ \t]+/)
        allowed[name] = " "
        for (i = 1; i <= n; i++)
            if (parts[i] != "")
                allowed[name] = allowed[name] parts[i] " "
    }
    close(file)
}
function folder_of(path,   row, best) {
    best = ""
    for (row in allowed)
        if (index(path, row "/") == 1 && length(row) > length(best))
            best = row
    return best
}
function may_use(from, to) {
    return from == to || index(allowed[from], " * ") > 0 || index(allowed[from], " " to " ") > 0
}
function rule(from) {
    return allowed[from] == " " ? "nothing" : substr(allowed[from], 2, length(allowed[from]) - 2)
}
'

# "name: b a" -> "name: a b", rows sorted, so that order does not count in the comparison.
normalize_rows() {
  local name deps words
  while IFS=: read -r name deps; do
    [ -n "$name" ] || continue
    read -ra words <<<"$deps"
    if [ "${#words[@]}" -gt 0 ]; then
      deps=$(printf '%s\n' "${words[@]}" | sort | tr '\n' ' ')
      deps=" ${deps% }"
    fi
    printf '%s:%s\n' "$name" "$deps"
  done | sort
}

status=0

mapfile -t sources < <(list_files '*.cpp' '*.cc' '*.h' '*.hpp')
if [ "${#sources[@]}" -gt 0 ]; then
  awk -v table="$table" "$common_awk"'
    BEGIN { load_table(table) }
    FNR == 1 {
        own = folder_of(FILENAME)
        if (own == "")
            printf "%s:1: its folder has no row in %s\n", FILENAME, table
        bad = bad || own == ""
    }
    /^[ \t]*#[ \t]*include[ \t]*"/ {
        target = $0
        sub(/^[^"]*"/, "", target)
        sub(/".*/, "", target)
        to = folder_of(target)
        if (to == "") {
            printf "%s:%d: \"%s\" does not start with a folder of %s\n", FILENAME, FNR, target, table
            bad = 1
        } else if (own != "" && !may_use(own, to)) {
            printf "%s:%d: %s/ may not include %s/ (\"%s\"); %s/ may include: %s\n",
                   FILENAME, FNR, own, to, target, own, rule(own)
            bad = 1
        }
    }
    END { exit bad }
  ' "${sources[@]}" || status=1
fi

mapfile -t cmake_files < <(list_files 'CMakeLists.txt' '*/CMakeLists.txt')
if [ "${#cmake_files[@]}" -gt 0 ]; then
  awk -v table="$table" "$common_awk"'
    BEGIN { load_table(table) }
    {
        line = $0
        sub(/#.*/, "", line)
        if (match(line, /add_(library|executable)\([ \t]*[A-Za-z0-9_-]+/)) {
            name = substr(line, RSTART, RLENGTH)
            sub(/.*\([ \t]*/, "", name)
            home[name] = folder_of(FILENAME)
        }
        while (match(line, /vh_[a-z0-9_]+/)) {
            uses++
            use_file[uses] = FILENAME
            use_line[uses] = FNR
            use_name[uses] = substr(line, RSTART, RLENGTH)
            line = substr(line, RSTART + RLENGTH)
        }
    }
    END {
        for (i = 1; i <= uses; i++) {
            own = folder_of(use_file[i])
            name = use_name[i]
            if (own == "" || !(name in home) || home[name] == "")
                continue
            if (!may_use(own, home[name])) {
                printf "%s:%d: %s/ may not link %s (from %s/); %s/ may include: %s\n",
                       use_file[i], use_line[i], own, name, home[name], own, rule(own)
                bad = 1
            }
        }
        exit bad
    }
  ' "${cmake_files[@]}" || status=1
fi

# Files outside platform/ that may test which operating system they are built for. Everything
# else reaches the system through platform/, whose files CMake picks per system.
system_conditional_files=()
system_macros='_WIN32|_WIN64|WIN32|_MSC_VER|__MINGW32__|__MINGW64__|__CYGWIN__|__linux__|__unix__|__APPLE__'
if [ "${#sources[@]}" -gt 0 ]; then
  for file in "${sources[@]}"; do
    case "$file" in platform/*) continue ;; esac
    allowed=0
    for listed in "${system_conditional_files[@]}"; do
      [ "$file" = "$listed" ] && allowed=1
    done
    [ "$allowed" -eq 1 ] && continue
    if hits=$(grep -nE "^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif)[[:space:](].*\b($system_macros)\b" \
      "$file"); then
      while IFS= read -r hit; do
        echo "$file:${hit%%:*}: a test for the operating system outside platform/; move the code" \
          "into platform/ or list the file in scripts/check-layers.sh"
      done <<<"$hits"
      status=1
    fi
  done
fi

# The documented table: the rows between the two markers, "| `folder/` | ... | may include | ..."
# with the allowed folders in the third column ("nothing" for none, "everything" for "*").
if [ -f "$doc" ]; then
  documented=$(awk '
    /<!-- layers:begin/ { inside = 1; next }
    /<!-- layers:end/ { inside = 0 }
    inside && /^\|/ {
        n = split($0, cell, "|")
        if (n < 4 || cell[2] ~ /folder|---/)
            next
        name = cell[2]
        deps = cell[4]
        gsub(/[` \t]/, "", name)
        sub(/\/$/, "", name)
        gsub(/[`,]/, " ", deps)
        gsub(/\/( |$)/, " ", deps)
        gsub(/[ \t]+/, " ", deps)
        sub(/^ /, "", deps)
        sub(/ $/, "", deps)
        if (deps == "nothing")
            deps = ""
        if (deps == "everything")
            deps = "*"
        print name ":" (deps == "" ? "" : " " deps)
    }' "$doc")
  declared=$(sed -e 's/#.*//' "$table")
  if ! diff_out=$(diff <(printf '%s\n' "$declared" | normalize_rows) \
                       <(printf '%s\n' "$documented" | normalize_rows)); then
    echo "$doc: its layer table differs from $table (< only in $table, > only in $doc):"
    printf '%s\n' "$diff_out" | grep '^[<>]'
    status=1
  fi
fi

if [ "$status" -eq 0 ]; then
  echo "check-layers: ${#sources[@]} C++ files and ${#cmake_files[@]} CMake files keep to $table"
fi
exit "$status"
