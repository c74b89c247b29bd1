# Which version of a Debian source package to build for MinGW: the newest that the archive's
# source lists offer for this Debian release, its security and update lists included. Never the
# version the host happens to have installed: the archive drops a source package's older versions
# once a security update replaces them, so pinning to an installed version fails on every new
# machine whose image predates the update. Sourced, not run.
#
#   source_lists_update DIR     fetches the deb-src lists into the apt state folder DIR (made when
#                               missing, kept between runs so that an unchanged archive costs only
#                               its release files); returns non-zero when the archive cannot be read
#   offered_versions DIR PKG    prints each version of source package PKG that the lists in DIR
#                               offer, one a line
#   newest_version              reads versions one a line and prints the newest by Debian's order;
#                               prints nothing for no input
#   source_lists_named          the deb-src lines asked, for messages
#
# The lists are the machine's Debian release only (from /etc/os-release), checked against Debian's
# archive key; the machine's own apt sources and state are left as they are.

source_lists_named() {
  local suite
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  cat <<LIST
deb-src [signed-by=$keyring] http://deb.debian.org/debian $suite main
deb-src [signed-by=$keyring] http://deb.debian.org/debian $suite-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $suite-security main
LIST
}

# The apt options that point every apt command at the state folder DIR instead of the machine's.
source_apt_options() {
  local dir=$1
  apt_options=(
    -o "Dir::Etc::SourceList=$dir/sources.list" -o "Dir::Etc::SourceParts=$dir/parts"
    -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache"
    -o "Dir::Etc::Preferences=$dir/preferences" -o "Dir::Etc::PreferencesParts=$dir/parts"
    -o "APT::Sandbox::User=root"
  )
}

source_lists_update() {
  local dir=$1
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/parts"
  source_lists_named >"$dir/sources.list"
  source_apt_options "$dir"
  apt-get "${apt_options[@]}" -qq update
}

offered_versions() {
  local dir=$1 package=$2
  source_apt_options "$dir"
  apt-cache "${apt_options[@]}" showsrc --only-source "$package" 2>/dev/null |
    sed -n 's/^Version: *//p'
}

newest_version() {
  local newest= candidate
  # The last line may lack its newline.
  while IFS= read -r candidate || [[ -n $candidate ]]; do
    [[ -n $candidate ]] || continue
    if [[ -z $newest ]] || dpkg --compare-versions "$candidate" gt "$newest"; then
      newest=$candidate
    fi
  done
  [[ -n $newest ]] && echo "$newest"
  return 0
}
