# Shared by the tools/ scripts: packages, ccache, presets. Source it; needs $root.

KV_PACKAGES="wine64 xvfb xauth g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix ccache libgl1
libgl1-mesa-dri libglx-mesa0 fonts-wine cmake ninja-build googletest g++ zlib1g-dev util-linux
libgmp-dev libssl-dev osslsigncode openssl clang libclang-rt-14-dev lame sox libmpg123-dev libmd4c-dev
libglm-dev libmeshoptimizer-dev libcgal-dev"
# The peers the benchmarks measure ours against (bench/, built by tools/bench and, in
# their short mode, by tools/test).
KV_BENCH_PACKAGES="pkg-config libdeflate-dev libjpeg62-turbo-dev libicu-dev libsqlite3-dev
libsquish-dev libstb-dev libswscale-dev libvips-dev libfreetype-dev fonts-dejavu-core libmpg123-dev
libbox2d-dev libcgal-dev librecast-dev libembree-dev libbullet-dev libhyperscan-dev libinih-dev libboost-dev
libgdal-dev"

kv_log() { printf '== %s\n' "$*" >&2; }

# Installs the named Debian packages that are missing (as root, or through sudo).
kv_ensure_packages() {
    local missing="" p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    kv_log "installing:$missing"
    local sudo=""
    [ "$(id -u)" = 0 ] || sudo="sudo"
    $sudo apt-get update -q >/dev/null
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing >/dev/null
}

# ccache keyed on paths relative to the clone, so a clone in another folder hits.
kv_ccache_env() {
    export CCACHE_BASEDIR="$root"
    export CCACHE_NOHASHDIR=1
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
    # A miss compiles once, with the dependencies the compiler writes anyway (-MD),
    # instead of running the preprocessor first: about 0.2 s less CPU per compile
    # of a cold build; hits are found as before.
    export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"
}

kv_configure() {   # kv_configure PRESET
    kv_log "configure $1"
    cmake --preset "$1" -Wno-dev >"$root/build/$1.configure.log" 2>&1 ||
        { cat "$root/build/$1.configure.log" >&2; return 1; }
}

kv_build() {   # kv_build PRESET [TARGET...]
    local preset="$1"; shift
    kv_configure "$preset"
    kv_log "build $preset"
    if [ $# -gt 0 ]; then
        cmake --build --preset "$preset" --target "$@"
    else
        cmake --build --preset "$preset"
    fi
}
