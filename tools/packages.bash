# tools/packages.bash, sourced by ./dev, tools/vm-test and tools/vm-kernels:
# install_packages WHO PACKAGE... installs those of the Debian packages that are not
# installed yet, saying so on stderr as WHO. Without root it names the missing ones and
# fails instead.
install_packages() {
  local who=$1 missing=() package
  shift
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "$who: missing packages (run as root to install them): ${missing[*]}" >&2
    return 1
  fi
  echo "$who: installing ${missing[*]}" >&2
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=600 \
    --no-install-recommends "${missing[@]}" >/dev/null
}
