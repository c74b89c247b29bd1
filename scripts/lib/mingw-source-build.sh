# What the scripts that build a library for MinGW from Debian's source package share: the choice
# of version, the result folder outside every work tree, the lock that lets one set-up build while
# the others wait, the scratch folder with its build log, and fetching the source with apt-get.
# Sourced, not run.
#
# The sourcing script sets `library` (the folder's name stem) and `package` (the Debian source
# package), and defines `ready` (true when "$prefix" holds a finished build). Then:
#   choose_version      sets `version` to the newest source version the archive offers
#                       (scripts/lib/source-version.sh) and `prefix` to its result folder;
#   begin_build         records the choice and returns from the script when the folder is there
#                       already, else takes the lock and makes the scratch folder `work` with its
#                       log `log`;
#   fetch_source        unpacks the source package $package=$version in $work/src and sets
#                       `source_dir`;
#   finish_build        moves $work/prefix into place as $prefix and records the choice.
#
# The result lives in
#   $QOLU_DEPS_DIR (default ${XDG_CACHE_HOME:-$HOME/.cache}/qolu-deps)/
#     LIBRARY-VERSION-mingw64-RECIPE/
# where RECIPE is the start of the sourcing script's SHA-256 (its configure options are the
# recipe). The file LIBRARY-mingw64-RECIPE.version beside it names the version last chosen;
# cmake/dependencies.cmake reads it and derives the same folder name, so a new version in the
# archive is built once and from then on used instead of the old one.

deps=${QOLU_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/qolu-deps}
# The folder's name carries the version and a digest of the recipe, so that a change of either
# builds anew while earlier builds stay usable for work trees that still use them.
recipe=$(sha256sum "$0" | cut -c1-12)
chosen=$deps/$library-mingw64-$recipe.version
jobs=${QOLU_JOBS:-$(nproc)}
# apt's lists of the source archive, shared by every library build and kept between runs.
lists=$deps/apt-source-lists
source "$(dirname "${BASH_SOURCE[0]}")/source-version.sh"

fail() {
  [[ -f ${log:-} ]] && tail -30 "$log" >&2
  echo "setup: building $library for MinGW failed: $*" >&2
  exit 1
}

# Holds the lock on the shared apt lists on descriptor 8 while "$@" runs.
with_lists_lock() {
  mkdir -p "$deps"
  exec 8>"$deps/.apt-source-lists.lock"
  flock 8
  "$@"
  local status=$?
  flock -u 8
  return $status
}

choose_version() {
  local update_log=$deps/apt-source-lists.log
  mkdir -p "$deps"
  if with_lists_lock source_lists_update "$lists" >"$update_log" 2>&1; then
    version=$(with_lists_lock offered_versions "$lists" "$package" | newest_version)
    if [[ -z $version ]]; then
      {
        echo "setup: the archive offers no source of the Debian package $package; the lists asked:"
        source_lists_named | sed 's/^/  /'
        echo "setup: $library for MinGW is built from that source. Check that this machine runs the"
        echo "  Debian release the lists name and that deb.debian.org answers; apt's output is in"
        echo "  $update_log."
      } >&2
      exit 1
    fi
  elif [[ -f $chosen ]]; then
    # Without the archive, the build chosen last time still serves: say so, since a newer
    # source may exist.
    version=$(<"$chosen")
    echo "setup: the source lists could not be read (see $update_log); using $library $version built before" >&2
  else
    tail -10 "$update_log" >&2
    {
      echo "setup: the source lists of the Debian package $package could not be read:"
      source_lists_named | sed 's/^/  /'
      echo "setup: $library for MinGW is built from that source, and no earlier build is in $deps."
      echo "  Check that deb.debian.org answers (a proxy goes in the environment as http_proxy) and run scripts/setup again."
    } >&2
    exit 1
  fi
  prefix=$deps/$library-${version//[~:]/_}-mingw64-$recipe
}

# Names the chosen build for cmake/dependencies.cmake, whole or not at all, and only when the
# choice changes, so that the record's time says when the version last changed.
record_choice() {
  [[ -f $chosen && $(<"$chosen") == "$version" ]] && return 0
  printf '%s\n' "$version" >"$chosen.tmp.$$"
  mv -f "$chosen.tmp.$$" "$chosen"
}

begin_build() {
  if ready; then record_choice; exit 0; fi
  mkdir -p "$deps"
  # Several work trees may run set-up at once: one builds, the others wait and then find it built.
  exec 9>"$deps/.$library-mingw64.lock"
  flock 9
  if ready; then record_choice; exit 0; fi
  work=$(mktemp -d "$deps/$library-build.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  log=$work/build.log
  : >"$log"
  echo "setup: building $library $version for MinGW" >&2
}

fetch_source_locked() {
  source_apt_options "$lists"
  (cd "$work/src" && apt-get "${apt_options[@]}" -qq source "$package=$version")
}

fetch_source() {
  mkdir -p "$work/src"
  with_lists_lock fetch_source_locked >>"$log" 2>&1 || fail "apt-get source $package=$version"
  source_dir=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -1)
  [[ -n $source_dir ]] || fail "no source folder unpacked"
}

finish_build() {
  # Renamed into place whole, so that a build never sees a half-installed folder.
  rm -rf "$prefix"
  mv "$work/prefix" "$prefix"
  record_choice
  echo "setup: $library $version for MinGW is in $prefix" >&2
}
