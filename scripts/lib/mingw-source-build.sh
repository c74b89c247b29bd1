# What the scripts that build a library for MinGW from Debian's source package share: the result
# folder outside every work tree, the lock that lets one set-up build while the others wait, the
# scratch folder with its build log, and fetching the source with apt-get. Sourced, not run.
#
# The sourcing script sets `library` (the folder's name stem), `version` (the Debian version to
# build), and defines `ready` (true when "$prefix" holds a finished build). Then:
#   begin_build         returns from the script when the folder is there already, else takes the
#                       lock and makes the scratch folder `work` with its log `log`;
#   fetch_source PKG    unpacks the source package PKG=$version in $work/src and sets `source_dir`;
#   finish_build        moves $work/prefix into place as $prefix.
#
# The result lives in
#   $QOLU_DEPS_DIR (default ${XDG_CACHE_HOME:-$HOME/.cache}/qolu-deps)/
#     LIBRARY-VERSION-mingw64-RECIPE/
# where RECIPE is the start of the sourcing script's SHA-256 (its configure options are the
# recipe); cmake/dependencies.cmake derives the same name.
#
# The source is fetched with apt-get through a source list of its own (deb-src lines for this
# Debian release, checked against Debian's archive key), with apt's lists and cache in the scratch
# folder: the machine's own apt sources and state are left as they are.

deps=${QOLU_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/qolu-deps}
# The folder's name carries the version and a digest of the recipe, so that a change of either
# builds anew while earlier builds stay usable for work trees that still use them.
recipe=$(sha256sum "$0" | cut -c1-12)
prefix=$deps/$library-${version//[~:]/_}-mingw64-$recipe
jobs=${QOLU_JOBS:-$(nproc)}

fail() {
  [[ -f ${log:-} ]] && tail -30 "$log" >&2
  echo "setup: building $library for MinGW failed: $*" >&2
  exit 1
}

begin_build() {
  ready && exit 0
  mkdir -p "$deps"
  # Several work trees may run set-up at once: one builds, the others wait and then find it built.
  exec 9>"$deps/.$library-mingw64.lock"
  flock 9
  ready && exit 0
  work=$(mktemp -d "$deps/$library-build.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  log=$work/build.log
  : >"$log"
  echo "setup: building $library $version for MinGW" >&2
}

fetch_source() {
  local package=$1 suite
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/parts" "$work/src"
  cat >"$work/apt/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security $suite-security main
LIST
  local apt_options=(
    -o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=$work/apt/parts"
    -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
    -o "Dir::Etc::Preferences=$work/apt/preferences" -o "Dir::Etc::PreferencesParts=$work/apt/parts"
    -o "APT::Sandbox::User=root"
  )
  apt-get "${apt_options[@]}" -qq update >>"$log" 2>&1 || fail "apt-get update"
  (cd "$work/src" && apt-get "${apt_options[@]}" -qq source "$package=$version") >>"$log" 2>&1 ||
    fail "apt-get source $package=$version"
  source_dir=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -1)
  [[ -n $source_dir ]] || fail "no source folder unpacked"
}

finish_build() {
  # Renamed into place whole, so that a build never sees a half-installed folder.
  rm -rf "$prefix"
  mv "$work/prefix" "$prefix"
  echo "setup: $library $version for MinGW is in $prefix" >&2
}
