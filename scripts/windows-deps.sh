#!/usr/bin/env bash
# Builds the libraries of the Windows build (x86-64, mingw-w64, static) from Debian's source
# packages, into a cache outside the clone, and prints the prefix that holds them (the last line
# of its output; everything else goes to stderr):
#   prefix=$(scripts/windows-deps.sh)
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DVH_WINDOWS_DEPS=$prefix
#
# Debian packages no mingw build of these libraries except zlib (libz-mingw-w64-dev), so the
# sources come from the mirror the machine's apt already uses, through a private deb-src list and
# private apt state below the cache: the system's apt configuration is never touched. The cache
# key is the source versions, the compiler's version and this script's own hash, so a second run
# with the same inputs only prints the prefix.
#
#   VH_WINDOWS_CACHE   cache root (default /var/cache/varnholt-windows); builds of other keys stay
#                      there until removed by hand
#   VH_WINDOWS_JOBS    parallel jobs (default: nproc)
set -euo pipefail

cache=${VH_WINDOWS_CACHE:-/var/cache/varnholt-windows}
jobs=${VH_WINDOWS_JOBS:-$(nproc)}
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
sources=(zlib curl nghttp2 libjsoncpp libdivsufsort bzip2 cpp-httplib openssl)

log() { echo "windows-deps: $*" >&2; }

command -v "$cc" >/dev/null || { log "$cc is missing: run scripts/setup.sh"; exit 2; }
mkdir -p "$cache"

# --- the private apt state: deb-src twins of the system's Debian archive entries -------------
apt_dir=$cache/apt
apt_opts=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=-"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache::archives=$apt_dir/archives"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=" -o "APT::Sandbox::User=root")

# Prints "deb-src [signed-by=K] URI SUITE COMPONENTS" for every entry of the system's sources that
# is signed by Debian's archive key (one-line and deb822 files alike), so other vendors'
# repositories, which carry no sources, stay out of the list.
debian_source_lines() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk '$1 == "deb" { $1 = "deb-src"; print }' "$file" | grep 'debian' || true
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk '
      function flush() {
          if (types ~ /(^| )deb( |$)/ && key ~ /debian-archive-keyring/) {
              n = split(uris, u, " ")
              for (i = 1; i <= n; i++) {
                  m = split(suites, s, " ")
                  for (j = 1; j <= m; j++)
                      printf "deb-src [signed-by=%s] %s %s %s\n", key, u[i], s[j], comps
              }
          }
          types = uris = suites = comps = key = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
      /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
      /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
      /^Components:/ { sub(/^Components:[ \t]*/, ""); comps = $0 }
      /^Signed-By:/ { sub(/^Signed-By:[ \t]*/, ""); key = $0 }
      END { flush() }' "$file"
  done
}

mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial"
debian_source_lines | sort -u >"$apt_dir/sources.list.new"
[ -s "$apt_dir/sources.list.new" ] || { log "no Debian archive entry in /etc/apt/sources*"; exit 2; }
if ! cmp -s "$apt_dir/sources.list.new" "$apt_dir/sources.list" ||
  ! compgen -G "$apt_dir/lists/*Sources*" >/dev/null; then
  mv "$apt_dir/sources.list.new" "$apt_dir/sources.list"
  log "reading the source indexes ($(wc -l <"$apt_dir/sources.list") entries)"
  apt-get -q "${apt_opts[@]}" update >&2
else
  rm -f "$apt_dir/sources.list.new"
fi

# The versions of a source package in the indexes, newest first (dpkg's order). The mirror may
# lack the files of the newest one (a security update not mirrored yet), so fetch() tries them
# in turn, and the key holds them all.
source_versions() {
  local versions=() v i j t
  mapfile -t versions < <(apt-cache "${apt_opts[@]}" showsrc --only-source "$1" 2>/dev/null |
    awk '/^Version:/ { print $2 }' | sort -u)
  for ((i = 0; i < ${#versions[@]}; i++)); do
    for ((j = i + 1; j < ${#versions[@]}; j++)); do
      if dpkg --compare-versions "${versions[j]}" gt "${versions[i]}"; then
        t=${versions[i]}; versions[i]=${versions[j]}; versions[j]=$t
      fi
    done
  done
  for v in "${versions[@]}"; do echo "$v"; done
}

# --- the cache key ----------------------------------------------------------------------------
key_input=$( {
  for s in "${sources[@]}"; do
    v=$(source_versions "$s" | tr '\n' ' ')
    [ -n "$v" ] || { log "no source package $s in $apt_dir/sources.list"; exit 2; }
    echo "$s ${v% }"
  done
  echo "gtest $(dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo none)"
  echo "zlib-mingw $(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)"
  echo "mingw $(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)"
  "$cc" --version | head -n 1
  "$cxx" --version | head -n 1
  sha256sum "$0" | cut -d' ' -f1
})
key=$(printf '%s\n' "$key_input" | sha256sum | cut -c1-16)
prefix=$cache/$key
# One build per key at a time: a second run (a demo beside a test run) waits for the first and
# then finds its result.
exec 9>"$cache/$key.lock"
flock 9
if [ -f "$prefix/complete" ]; then
  log "cached: $prefix"
  echo "$prefix"
  exit 0
fi

log "building into $prefix"
printf '%s\n' "$key_input" >&2
started=$(date +%s)
rm -rf "$prefix"
work=$(mktemp -d "$cache/work.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"

launcher=()
if command -v ccache >/dev/null && [ -z "${CCACHE_DISABLE:-}" ]; then launcher=(ccache); fi
cmake_cross=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_SYSTEM_NAME=Windows
  -DCMAKE_SYSTEM_PROCESSOR=x86_64 -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx"
  -DCMAKE_RC_COMPILER="$host-windres" -DCMAKE_FIND_ROOT_PATH="/usr/$host;$prefix"
  -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_INSTALL_PREFIX="$prefix"
  -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)
if [ ${#launcher[@]} -gt 0 ]; then
  cmake_cross+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

fetch() {  # fetch SOURCE: unpacks the Debian source (with Debian's patches) into $work/SOURCE
  local version dir
  for version in $(source_versions "$1"); do
    log "fetching the source of $1 $version"
    if (cd "$work" && apt-get -q "${apt_opts[@]}" source --only-source "$1=$version" >&2); then
      dir=$(find "$work" -maxdepth 1 -type d -name "$1-[0-9]*" | head -n 1)
      [ -n "$dir" ] || { log "apt-get source $1 unpacked nothing"; exit 1; }
      mv "$dir" "$work/$1"
      echo "built $1 $version" >>"$work/built"
      return 0
    fi
    log "the mirror does not serve $1 $version; trying the version before it"
  done
  log "no version of $1 could be fetched"
  exit 1
}

cmake_build() {  # cmake_build SOURCE_DIR OPTIONS...: configure, build and install
  local src=$1; shift
  cmake -S "$src" -B "$src/_build" "${cmake_cross[@]}" "$@" >"$src/_build.log" 2>&1 ||
    { tail -n 40 "$src/_build.log" >&2; exit 1; }
  cmake --build "$src/_build" -j "$jobs" >>"$src/_build.log" 2>&1 ||
    { tail -n 40 "$src/_build.log" >&2; exit 1; }
  cmake --install "$src/_build" >>"$src/_build.log" 2>&1
}

step() { log "$1 ($(($(date +%s) - started)) s)"; }

# zlib itself is Debian's mingw package; its source gives minizip (contrib/minizip), which no
# package holds for mingw.
fetch zlib
step "minizip"
(
  cd "$work/zlib/contrib/minizip"
  for f in ioapi unzip zip iowin32; do
    "${launcher[@]}" "$cc" -O2 -I. -c "$f.c" -o "$f.o"
  done
  $host-ar rcs "$prefix/lib/libminizip.a" ioapi.o unzip.o zip.o iowin32.o
  mkdir -p "$prefix/include/minizip"
  cp ioapi.h unzip.h zip.h iowin32.h "$prefix/include/minizip/"
)

fetch bzip2
step "bzip2"
(
  cd "$work/bzip2"
  objs=()
  for f in blocksort huffman crctable randtable compress decompress bzlib; do
    "${launcher[@]}" "$cc" -O2 -D_FILE_OFFSET_BITS=64 -c "$f.c" -o "$f.o"
    objs+=("$f.o")
  done
  $host-ar rcs "$prefix/lib/libbz2.a" "${objs[@]}"
  cp bzlib.h "$prefix/include/"
)

fetch libdivsufsort
step "libdivsufsort"
cmake_build "$work/libdivsufsort" -DBUILD_EXAMPLES=OFF -DBUILD_DIVSUFSORT64=OFF \
  -DUSE_OPENMP=OFF -DCMAKE_POLICY_DEFAULT_CMP0042=NEW

fetch libjsoncpp
step "jsoncpp"
cmake_build "$work/libjsoncpp" -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
  -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF -DJSONCPP_WITH_PKGCONFIG_SUPPORT=ON \
  -DJSONCPP_WITH_CMAKE_PACKAGE=ON

# nghttp2 finds clock_gettime in winpthreads but its Windows code path does not expect it: the
# link fails unless the check is answered "no".
fetch nghttp2
step "nghttp2"
cmake_build "$work/nghttp2" -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF \
  -DENABLE_DOC=OFF -DHAVE_CLOCK_GETTIME=OFF -DWITH_LIBXML2=OFF -DWITH_JEMALLOC=OFF

# curl with Schannel (the system's TLS and certificate store), HTTP/2 through nghttp2, zlib, and
# file names (the CA file) read as UTF-8 like every path of the launcher (ENABLE_UNICODE).
# Two changes to its Schannel code, both about ALPN (without ALPN every HTTP/2 server is
# spoken to in HTTP/1.1):
#  - curl compiles ALPN support only when the compiler is MSVC, although mingw-w64's headers
#    have everything it needs; the condition also accepts mingw-w64.
#  - curl switches ALPN off at run time when it finds itself under wine (an old wine lacked it).
#    Wine 8 negotiates ALPN correctly, and CI runs the Windows tests under wine, so the check is
#    removed; on a real Windows machine it never applied anyway.
fetch curl
step "curl"
schannel=$work/curl/lib/vtls/schannel.c
grep -q '#if defined(_MSC_VER) && (_MSC_VER >= 1800) && !defined(_USING_V110_SDK71_)' "$schannel" ||
  { log "curl's ALPN condition has changed: review the patch"; exit 1; }
sed -i 's/#if defined(_MSC_VER) && (_MSC_VER >= 1800) && !defined(_USING_V110_SDK71_)/#if (defined(_MSC_VER) \&\& (_MSC_VER >= 1800) \&\& !defined(_USING_V110_SDK71_)) || defined(__MINGW64_VERSION_MAJOR)/' "$schannel"
perl -0pi -e 's/!GetProcAddress\(GetModuleHandle\(TEXT\("ntdll"\)\),\s*"wine_get_version"\) &&//' \
  "$schannel"
if grep -q wine_get_version "$schannel"; then
  log "curl's wine check has changed: review the patch"
  exit 1
fi
cmake_build "$work/curl" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DUSE_NGHTTP2=ON \
  -DNGHTTP2_INCLUDE_DIR="$prefix/include" -DNGHTTP2_LIBRARY="$prefix/lib/libnghttp2.a" \
  -DCURL_ZLIB=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
  -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF \
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DENABLE_UNICODE=ON -DCMAKE_C_FLAGS=-DNGHTTP2_STATICLIB

# OpenSSL's libcrypto only (hashes and signatures; TLS is Schannel's): only its target is built (no
# programs, no documentation), no loadable modules or engines, no tests.
fetch openssl
step "libcrypto"
(
  cd "$work/openssl"
  ./Configure mingw64 no-shared no-tests no-engine no-module no-dso \
    no-ui-console no-comp no-srp no-ct no-idea no-mdc2 no-rc5 no-camellia no-seed no-whirlpool \
    --cross-compile-prefix=$host- --prefix="$prefix" --libdir=lib >_build.log 2>&1 ||
    { tail -n 40 _build.log >&2; exit 1; }
  # The -posix driver under the names Configure derives from the prefix.
  if ! make -j "$jobs" CC="${launcher[*]} $cc" build_generated >>_build.log 2>&1 ||
    ! make -j "$jobs" CC="${launcher[*]} $cc" libcrypto.a >>_build.log 2>&1; then
    tail -n 40 _build.log >&2
    exit 1
  fi
  cp libcrypto.a "$prefix/lib/"
  mkdir -p "$prefix/include/openssl"
  cp include/openssl/*.h "$prefix/include/openssl/"
)

# cpp-httplib is one header (the fault server of the network tests runs in the test process).
fetch cpp-httplib
cp "$work/cpp-httplib/httplib.h" "$prefix/include/"

# GoogleTest from the tree Debian installs in /usr/src.
step "googletest"
cp -r /usr/src/googletest "$work/"
cmake_build "$work/googletest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

{ printf '%s\n' "$key_input"; cat "$work/built"; } >"$prefix/versions"
touch "$prefix/complete"
step "done"
echo "$prefix"
