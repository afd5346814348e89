# Shared set-up for scripts/run and scripts/test: install what is missing, configure, build.
# Sourced, not run. Honours CI=true (sanitizers) and VLR_BUILD_DIR.
set -euo pipefail
VLR_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Compiler-cache entries do not depend on where the checkout lies, so a fresh clone reuses them.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$VLR_ROOT} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}

VLR_PACKAGES=(cmake g++ ninja-build pkg-config libgtest-dev libgmock-dev qt6-base-dev
  libbenchmark-dev ccache fonts-dejavu-core libfontconfig-dev fonts-liberation2 poppler-utils)
# The LAN tests: the portmapper lister, and a VXI-11 client that is not ours.
VLR_PACKAGES+=(rpcbind python3-pyvisa-py)
# The out-of-process tests: a private session bus (dbus-daemon), and gdbus and Python's GLib binding as
# clients that are not ours.
VLR_PACKAGES+=(dbus libglib2.0-bin python3-gi)
# The editor driven through its windows: an X server of the test's own, input and pictures.
VLR_PACKAGES+=(xvfb xdotool imagemagick)
# CI also fuzzes (scripts/fuzz): Debian's clang and the runtime that holds libFuzzer.
if [ "${CI:-}" = "true" ]; then
  VLR_PACKAGES+=(clang libclang-rt-dev)
fi

vlr_install_missing() {
  local missing=()
  for p in "${VLR_PACKAGES[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# vlr_build <build-dir> <build-type> [extra cmake args...]
# With VLR_BUILD_TARGETS set, only those targets (and what they need) are built.
vlr_build() {
  local dir=$1 type=$2
  shift 2
  cmake -S "$VLR_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
  local targets=()
  for t in ${VLR_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
  cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
}

# Registers every module of the build into the build tree's own registry.
vlr_register() {
  local dir=$1
  export VLR_REGISTRY="$dir/registry"
  mkdir -p "$VLR_REGISTRY"
  if [ -x "$dir/bin/regsvr" ] && [ -f "$dir/modules.txt" ]; then
    while read -r m; do
      # A partial build (scripts/run) registers the modules it made.
      if [ -n "$m" ] && [ -f "$m" ]; then
        "$dir/bin/regsvr" -s "$m"
      fi
    done <"$dir/modules.txt"
  fi
  # The editor registers itself as the local server of its Application class.
  if [ -x "$dir/bin/Vlr81470App" ]; then
    "$dir/bin/Vlr81470App" /RegServer
  fi
}
