# Sourced by the scripts that install what they need: install_missing WHO PACKAGE...
# installs, with apt-get, the named Debian packages that are not installed yet, and
# nothing when all of them are. Each package is checked by name, not by a command
# it provides: a compiler installed alone does not bring its runtime libraries.
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

install_missing() {
  local who=$1 pkg
  shift
  local need=()
  for pkg in "$@"; do
    have_pkg "$pkg" || need+=("$pkg")
  done
  [ ${#need[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "$who: missing Debian packages (${need[*]}); run as root or install them" >&2
    return 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
}
