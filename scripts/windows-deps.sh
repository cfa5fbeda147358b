#!/usr/bin/env bash
# The Windows build's libraries, from Debian's own source packages, cross-built with mingw-w64
# into static libraries. Everything lives in one folder outside the repository (a build folder):
#
#   bash scripts/windows-deps.sh fetch DIR   fetches the pinned source packages into DIR/sources
#   bash scripts/windows-deps.sh build DIR   builds each into DIR/<package>-<version>/
#
# Both steps skip what is already there, so a second run costs nothing. The source entries come
# from the machine's own configured archive, in an apt configuration of this folder's own: the
# machine's apt setup is left as it was. zlib is Debian's libz-mingw-w64-dev.
set -euo pipefail

# The Debian versions, pinned: a new version is a deliberate change here.
pinned=(
  libsodium=1.0.18-1+deb12u1
  libzip=1.7.3-1
  brotli=1.0.9-2+deb12u1
)
host=x86_64-w64-mingw32
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

usage() {
    sed -n '2,10p' "$0" >&2
    exit 64
}

# Writes the machine's deb entries as deb-src entries of the same archives, suites and
# components into the folder $1; fails when there are none.
write_source_entries() {
    local out=$1 file
    shopt -s nullglob
    for file in /etc/apt/sources.list.d/*.sources; do
        # deb822 stanzas: those whose Types name deb, with Types deb-src.
        awk 'BEGIN { RS = ""; FS = "\n" }
             { text = ""; binary = 0
               for (i = 1; i <= NF; i++) {
                   line = $i
                   if (line ~ /^Types:/) {
                       if (line ~ /[[:space:]]deb([[:space:]]|$)/) binary = 1
                       line = "Types: deb-src"
                   }
                   text = text line "\n"
               }
               if (binary) printf "%s\n", text }' "$file" >"$out/$(basename "$file")"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$file" >"$out/$(basename "$file").list"
    done
    shopt -u nullglob
    find "$out" -type f -empty -delete
    [ -n "$(ls -A "$out")" ]
}

fetch() {
    local dir=$1 apt_dir=$1/apt sources=$1/sources
    local missing=()
    for entry in "${pinned[@]}"; do
        local name=${entry%%=*} version=${entry#*=}
        [ -f "$sources/$name-$version.fetched" ] || missing+=("$entry")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" \
        "$sources"
    rm -f "$apt_dir"/sources.list.d/*
    if ! write_source_entries "$apt_dir/sources.list.d"; then
        echo "windows-deps: this machine names no Debian archive in its apt sources" >&2
        return 1
    fi
    local options=(
        -o "Dir::Etc::SourceList=/dev/null"
        -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
        -o "Dir::State::Lists=$apt_dir/lists"
        -o "Dir::Cache=$apt_dir/cache"
        -o "APT::Sandbox::User=root"
        -o "Acquire::Languages=none"
    )
    apt-get "${options[@]}" -qq update
    for entry in "${missing[@]}"; do
        local name=${entry%%=*} version=${entry#*=}
        rm -rf "${sources:?}/$name" "$sources/$name"_* "$sources/$name"-[0-9]*
        (cd "$sources" && apt-get "${options[@]}" -qq source "$entry" >/dev/null)
        # dpkg-source unpacks into <name>-<upstream version>; one name for the build.
        local unpacked
        unpacked=$(find "$sources" -maxdepth 1 -type d -name "$name-[0-9]*" | head -n 1)
        mv "$unpacked" "$sources/$name"
        touch "$sources/$name-$version.fetched"
    done
}

# build_one DIR NAME VERSION: configures and builds one library into DIR/NAME-VERSION/, its
# output kept in DIR/NAME-VERSION.log; a failure leaves no half-built folder behind.
build_one() {
    local dir=$1 name=$2 version=$3
    local prefix=$dir/$name-$version
    [ -f "$prefix/.built" ] && return 0
    if [ ! -f "$dir/sources/$name-$version.fetched" ]; then
        echo "windows-deps: no sources of $name $version in $dir/sources (run: windows-deps.sh fetch)" >&2
        return 1
    fi
    echo "windows-deps: building $name $version"
    if ! compile_one "$dir" "$name" "$version" >"$prefix.log" 2>&1; then
        rm -rf "$prefix"
        echo "windows-deps: building $name $version failed; its output is in $prefix.log" >&2
        return 1
    fi
    rm -rf "$dir/work/$name"
    touch "$prefix/.built"
}

compile_one() {
    local dir=$1 name=$2 version=$3
    local prefix=$dir/$name-$version work=$dir/work/$name
    rm -rf "$prefix" "$work"
    mkdir -p "$work"
    local toolchain=(
        -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64
        -DCMAKE_C_COMPILER=$host-gcc-posix -DCMAKE_RC_COMPILER=$host-windres
        -DCMAKE_FIND_ROOT_PATH=/usr/$host
        -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
        -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF
    )
    case $name in
      libsodium)
        # The source package has no generated configure script; Debian's build makes it too.
        cp -a "$dir/sources/$name/." "$work/"
        (cd "$work" && autoreconf -fi &&
            ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
                --disable-dependency-tracking CC=$host-gcc-posix &&
            make -j "$jobs" && make install)
        ;;
      libzip)
        # Only what reading an archive needs: zlib's deflate, no other codecs, no crypto library
        # (encrypted entries are refused anyway), no tools.
        cmake -S "$dir/sources/$name" -B "$work" -G Ninja "${toolchain[@]}" \
            -DZLIB_LIBRARY=/usr/$host/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$host/include \
            -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF \
            -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_COMMONCRYPTO=OFF \
            -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
            -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF &&
            cmake --build "$work" -j "$jobs" && cmake --install "$work"
        ;;
      brotli)
        cmake -S "$dir/sources/$name" -B "$work" -G Ninja "${toolchain[@]}" \
            -DBROTLI_DISABLE_TESTS=ON &&
            cmake --build "$work" -j "$jobs" && cmake --install "$work"
        ;;
    esac
}

build() {
    local dir=$1 status=0
    if ! command -v $host-gcc-posix >/dev/null; then
        echo "windows-deps: the mingw-w64 compiler $host-gcc-posix is missing" >&2
        return 1
    fi
    for entry in "${pinned[@]}"; do
        build_one "$dir" "${entry%%=*}" "${entry#*=}" || status=1
    done
    return $status
}

# Prints the folder each pinned library is (or will be) installed in, one per line.
prefixes() {
    for entry in "${pinned[@]}"; do
        echo "$1/${entry%%=*}-${entry#*=}"
    done
}

[ $# -eq 2 ] || usage
dir=$(mkdir -p "$2" && cd "$2" && pwd)
case $1 in
  fetch) fetch "$dir" ;;
  build) build "$dir" ;;
  prefixes) prefixes "$dir" ;;
  *) usage ;;
esac
