#!/usr/bin/env bash
# The Debian packages of the product builds, as a user receives them.
#
# Builds the presets product and product-armhf, makes their packages with CPack, and
# unpacks each with dpkg-deb -x into a temporary root: never dpkg -i, which would outlast
# the run and build the module for this machine's kernels. Each package must hold
# exactly what a user expects of it, with the right control fields and ELF files of its
# own architecture, Debian's copyright file and changelog, manual pages dated by the
# last commit, and nothing lintian calls an error. A second build of each preset in
# another folder must make the same packages, byte for byte. The module's DKMS source is built the way dkms.conf tells DKMS to,
# against the distribution's kernel headers. Last, a C program is built against the
# unpacked runtime and -dev packages of each architecture, with pkg-config and with
# find_package(vexo): compiled and linked only, since no product binary runs here.
#
# Usage: tests/packages/check_packages.sh      (run from anywhere; prints one line per
# package and per consumer; exits 1 after listing every problem)
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
# One date for every build this check makes, even if a commit lands while it runs.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
jobs=$(nproc)
[ "$jobs" -le 4 ] || jobs=4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
problems=0

bad() {
  echo "packages: $*" >&2
  problems=$((problems + 1))
}

# A prerequisite is missing: skipped here, a failure under CI.
missing() {
  if [ "${CI:-}" = true ]; then
    bad "$*"
  else
    echo "packages: skipped: $*"
  fi
}

build_packages() {
  local preset=$1 log=build/packages-$1.log
  mkdir -p build
  rm -f "build/packages/$preset"/*.deb
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j"$jobs" &&
         cpack --preset "$preset"; } >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "packages: building the $preset packages failed (whole log: $log)" >&2
    exit 1
  fi
}

# The same preset built again from nothing in a folder of its own, then its packages
# compared with the first build's.
build_again() {
  local preset=$1 tree=$work/again-$1 log=$work/again-$1.log deb before
  if ! { cmake --preset "$preset" -B "$tree" && cmake --build "$tree" -j"$jobs" &&
         cpack --config "$tree/CPackConfig.cmake" -B "$tree/packages"; } >"$log" 2>&1; then
    tail -n 40 "$log"
    bad "building the $preset packages a second time failed"
    return
  fi
  before=$problems
  for deb in "build/packages/$preset"/*.deb; do
    cmp -s "$deb" "$tree/packages/$(basename "$deb")" ||
      bad "$preset: a second build made another $(basename "$deb")"
  done
  [ "$(find "$tree/packages" -maxdepth 1 -name '*.deb' | wc -l)" = \
    "$(find "build/packages/$preset" -maxdepth 1 -name '*.deb' | wc -l)" ] ||
    bad "$preset: a second build made other packages"
  [ "$problems" -ne "$before" ] || echo "packages: $preset: a second build makes the same packages"
}

build_packages product
build_packages product-armhf
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/product/CMakeCache.txt)
release=$version-1

field() { dpkg-deb -f "$1" "$2"; }

expect_field() {
  local deb=$1 name=$2 want=$3 got
  got=$(field "$deb" "$name")
  [ "$got" = "$want" ] || bad "$(basename "$deb"): $name is '$got', expected '$want'"
}

expect_depends() {
  local deb=$1 want=$2
  case ", $(field "$deb" Depends), " in
    *", $want, "*) ;;
    *) bad "$(basename "$deb"): Depends '$(field "$deb" Depends)' lacks '$want'" ;;
  esac
}

# Unpacks a package into its own folder and checks what every package must be.
unpack() {
  local deb=$1 into=$2 owners
  [ -f "$deb" ] || { bad "no package $deb"; return 1; }
  mkdir -p "$into"
  dpkg-deb -x "$deb" "$into"
  owners=$(dpkg-deb -c "$deb" | awk '$2 != "root/root" { print $6 }')
  [ -z "$owners" ] || bad "$(basename "$deb"): not owned by root: $owners"
  expect_field "$deb" Version "$release"
  [ -n "$(field "$deb" Maintainer)" ] || bad "$(basename "$deb"): no maintainer"
  [ -n "$(field "$deb" Description)" ] || bad "$(basename "$deb"): no description"
  expect_debian_docs "$deb" "$into"
}

# Debian's files in usr/share/doc/<package>: the copyright file in the machine-readable
# format (lintian reads its paragraphs), and the changelog of this version.
expect_debian_docs() {
  local deb=$1 dir=$2 package docs
  package=$(field "$deb" Package)
  docs=$dir/usr/share/doc/$package
  head -n 1 "$docs/copyright" 2>/dev/null |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    bad "$package: no machine-readable usr/share/doc/$package/copyright"
  [ "$(gzip -dc "$docs/changelog.Debian.gz" 2>/dev/null | head -n 1)" = \
    "vexo ($release) unstable; urgency=medium" ] || bad "$package: no changelog of $release"
}

# The manual pages are dated by the last commit, not by the build.
expect_page_dates() {
  local dir=$1 page date
  while IFS= read -r page; do
    date=$(gzip -dc "$page" | sed -n 's/^\.TH "[^"]*" "[^"]*" "\([^"]*\)".*/\1/p')
    [ "$date" = "$source_date" ] || bad "${page#"$work"/} is dated '$date', not $source_date"
  done < <(find "$dir/usr/share/man" -type f)
}

# Every file of the unpacked tree (links included), one per line, sorted.
files_of() { (cd "$1" && find . ! -type d | sed 's|^\./||' | sort); }

expect_files() {
  local dir=$1 name=$2 want=$3 got
  want=$(sort <<<"$want")
  got=$(files_of "$dir")
  if [ "$got" != "$want" ]; then
    bad "$name holds other files than expected:" \
        "$(comm -23 <(echo "$want") <(echo "$got") | sed 's/^/missing /')" \
        "$(comm -13 <(echo "$want") <(echo "$got") | sed 's/^/extra /')"
  fi
}

expect_link() {
  local link=$1 target=$2
  if [ ! -L "$link" ] || [ "$(readlink "$link")" != "$target" ]; then
    bad "${link#"$work"/} is not a link to $target"
  fi
}

# ELF files of the package's architecture, needing only the libraries given (and the
# dynamic loader, which thread-local storage may bring in).
expect_elf() {
  local file=$1 type=$2 allowed=$3 header lib
  header=$(readelf -h "$file" 2>/dev/null) || { bad "${file#"$work"/} is not an ELF file"; return; }
  grep -q "Class: *$elf_class\$" <<<"$header" || bad "${file#"$work"/} is not $elf_class"
  grep -q "Machine: *$elf_machine\$" <<<"$header" || bad "${file#"$work"/} is not for $elf_machine"
  grep -Eq "Type: *($type) " <<<"$header" || bad "${file#"$work"/} is not of type $type"
  if [ -n "$elf_flags" ] && ! grep -q "Flags:.*$elf_flags" <<<"$header"; then
    bad "${file#"$work"/} lacks '$elf_flags'"
  fi
  for lib in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    case " $allowed " in
      *" $lib "*) ;;
      *) [[ $lib == ld-linux*.so.* ]] || bad "${file#"$work"/} needs $lib" ;;
    esac
  done
}

expect_stripped() {
  ! readelf -S "$1" | grep -q '\.symtab' || bad "${1#"$work"/} is not stripped"
}

# The libc6 version a package depends on covers every glibc symbol version its files use.
expect_libc_covers() {
  local deb=$1 dir=$2 declared used file
  declared=$(field "$deb" Depends | sed -n 's/.*libc6 (>= \([^)]*\)).*/\1/p')
  [ -n "$declared" ] || { bad "$(basename "$deb") does not depend on libc6"; return; }
  while IFS= read -r file; do
    readelf -h "$file" >/dev/null 2>&1 || continue
    used=$(readelf -V -W "$file" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n 1)
    if [ -n "$used" ] && dpkg --compare-versions "$used" gt "$declared"; then
      bad "${file#"$work"/} uses glibc $used, its package asks only libc6 >= $declared"
    fi
  done < <(find "$dir" -type f)
}

check_runtime() {
  local deb=$1 dir=$work/$arch/libvexo0 lib=usr/lib/$triplet control=$work/$arch/libvexo0.control
  unpack "$deb" "$dir" || return 0
  expect_field "$deb" Package libvexo0
  expect_field "$deb" Architecture "$arch"
  expect_field "$deb" Section libs
  expect_files "$dir" libvexo0 "$lib/libvexo.so.0
$lib/libvexo.so.$version
usr/share/doc/libvexo0/copyright
usr/share/doc/libvexo0/changelog.Debian.gz"
  expect_link "$dir/$lib/libvexo.so.0" "libvexo.so.$version"
  expect_elf "$dir/$lib/libvexo.so.$version" DYN "libc.so.6"
  expect_stripped "$dir/$lib/libvexo.so.$version"
  [ "$(readelf -d "$dir/$lib/libvexo.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')" = \
    libvexo.so.0 ] || bad "libvexo.so.$version: SONAME is not libvexo.so.0"
  expect_libc_covers "$deb" "$dir"
  dpkg-deb -e "$deb" "$control"
  [ "$(cat "$control/shlibs" 2>/dev/null)" = "libvexo 0 libvexo0 (>= $release)" ] ||
    bad "libvexo0: shlibs is '$(cat "$control/shlibs" 2>/dev/null)'"
  grep -qx 'activate-noawait ldconfig' "$control/triggers" 2>/dev/null ||
    bad "libvexo0: its triggers do not renew the loader's cache"
  echo "packages: $(basename "$deb"): ok"
}

check_development() {
  local deb=$1 dir=$work/$arch/libvexo-dev lib=usr/lib/$triplet want header pc
  unpack "$deb" "$dir" || return 0
  expect_field "$deb" Package libvexo-dev
  expect_field "$deb" Architecture "$arch"
  expect_field "$deb" Section libdevel
  expect_depends "$deb" "libvexo0 (= $release)"
  expect_depends "$deb" linux-libc-dev
  want="usr/include/tiltpan/tiltpan_ioctl.h
$lib/libvexo.so
$lib/pkgconfig/vexo.pc
$lib/cmake/vexo/vexoConfig.cmake
$lib/cmake/vexo/vexoConfigVersion.cmake
$lib/cmake/vexo/vexoTargets.cmake
$lib/cmake/vexo/vexoTargets-release.cmake
usr/share/man/man3/libvexo.3.gz
usr/share/doc/libvexo-dev/copyright
usr/share/doc/libvexo-dev/changelog.Debian.gz"
  for header in include/vexo/*.h; do
    want+=$'\n'usr/$header
    cmp -s "$header" "$dir/usr/$header" || bad "libvexo-dev: usr/$header differs from the tree's"
  done
  expect_files "$dir" libvexo-dev "$want"
  cmp -s motor/uapi/tiltpan_ioctl.h "$dir/usr/include/tiltpan/tiltpan_ioctl.h" ||
    bad "libvexo-dev: tiltpan_ioctl.h differs from the module's"
  expect_link "$dir/$lib/libvexo.so" libvexo.so.0
  pc=$dir/$lib/pkgconfig/vexo.pc
  grep -qx "Version: $version" "$pc" || bad "vexo.pc: not version $version"
  echo "packages: $(basename "$deb"): ok"
}

check_tools() {
  local deb=$1 dir=$work/$arch/vexo-tools file
  unpack "$deb" "$dir" || return 0
  expect_field "$deb" Package vexo-tools
  expect_field "$deb" Architecture "$arch"
  expect_field "$deb" Section utils
  expect_depends "$deb" "libvexo0 (= $release)"
  for file in usr/bin/tiltpanctl usr/bin/vexo usr/share/man/man1/vexo.1.gz usr/share/man/man1/tiltpanctl.1.gz \
              usr/share/bash-completion/completions/vexo usr/share/bash-completion/completions/tiltpanctl; do
    [ -f "$dir/$file" ] || bad "vexo-tools: no $file"
  done
  for file in $(files_of "$dir"); do
    case $file in
      usr/bin/*)
        [ "$(stat -c %a "$dir/$file")" = 755 ] || bad "vexo-tools: $file is not mode 755"
        expect_elf "$dir/$file" "DYN|EXEC" "libc.so.6 libvexo.so.0"
        expect_stripped "$dir/$file" ;;
      usr/share/man/man1/vexo.1.gz | usr/share/man/man1/tiltpanctl.1.gz) ;;
      usr/share/doc/vexo-tools/copyright | usr/share/doc/vexo-tools/changelog.Debian.gz) ;;
      usr/share/bash-completion/completions/vexo | usr/share/bash-completion/completions/tiltpanctl) ;;
      *) bad "vexo-tools: $file is not a tool, its page, its completion or Debian's doc" ;;
    esac
  done
  expect_libc_covers "$deb" "$dir"
  echo "packages: $(basename "$deb"): ok"
}

check_dkms() {
  local deb=$1 dir=$work/$arch/tiltpan-dkms src=usr/src/tiltpan-$version want file script
  local control=$work/$arch/tiltpan-dkms.control
  unpack "$deb" "$dir" || return 0
  expect_field "$deb" Package tiltpan-dkms
  expect_field "$deb" Architecture all
  expect_field "$deb" Section kernel
  expect_depends "$deb" dkms
  want="$src/dkms.conf
$src/Kbuild
$src/uapi/tiltpan_ioctl.h
usr/share/man/man4/tiltpan.4.gz
usr/share/doc/tiltpan-dkms/copyright
usr/share/doc/tiltpan-dkms/changelog.Debian.gz"
  for file in motor/*.c motor/*.h; do
    want+=$'\n'$src/${file#motor/}
  done
  expect_files "$dir" tiltpan-dkms "$want"
  for file in motor/Kbuild motor/*.c motor/*.h motor/uapi/tiltpan_ioctl.h; do
    cmp -s "$file" "$dir/$src/${file#motor/}" || bad "tiltpan-dkms: ${file#motor/} differs from the tree's"
  done
  # dkms.conf is shell that DKMS sources; the fields it must carry:
  # shellcheck disable=SC1090,SC2154
  (set +u
   . "$dir/$src/dkms.conf"
   [ "$PACKAGE_NAME" = tiltpan ] && [ "$PACKAGE_VERSION" = "$version" ] &&
     [ "${BUILT_MODULE_NAME[0]}" = tiltpan ] && [ "$AUTOINSTALL" = yes ] &&
     case ${DEST_MODULE_LOCATION[0]} in /updates/dkms|/extra) ;; *) false ;; esac) ||
    bad "tiltpan-dkms: dkms.conf lacks a field (tiltpan $version, AUTOINSTALL, DEST_MODULE_LOCATION)"
  # The maintainer scripts add the sources to DKMS on configure and remove them first.
  dpkg-deb -e "$deb" "$control"
  for file in "postinst:/usr/lib/dkms/common.postinst tiltpan $version " \
              "prerm:dkms remove -m tiltpan -v $version --all"; do
    script=$control/${file%%:*}
    if [ ! -x "$script" ] || ! sh -n "$script" || ! grep -qF "${file#*:}" "$script"; then
      bad "tiltpan-dkms: ${file%%:*} does not run '${file#*:}'"
    fi
  done
  echo "packages: $(basename "$deb"): ok"
}

# Builds the unpacked module sources as DKMS does: the build folder of its tree, then
# MAKE[0] from dkms.conf with DKMS's variables, then BUILT_MODULE_NAME[0].ko. The
# headers are those of the distribution's kernel (6.1) and of the newer one boards move
# to (6.12), unpacked by tools/vm-kernels under build/vm rather than installed here.
build_dkms_source() {
  local unpacked=$1 kernels kernel headers abi tree build log
  if ! kernels=$(tools/vm-kernels 6.1-amd64 6.12-amd64 2>"$work/vm-kernels.log"); then
    cat "$work/vm-kernels.log" >&2
    missing "building the DKMS source needs the amd64 kernel headers of tools/vm-kernels"
    return
  fi
  while read -r kernel headers abi; do
    headers=$headers/usr/src/linux-headers-$abi-amd64
    tree=$work/dkms-$kernel
    log=$tree.log
    build=$tree/tiltpan/$version/build
    mkdir -p "$(dirname "$build")"
    cp -r "$unpacked/usr/src/tiltpan-$version" "$build"
    # shellcheck disable=SC1091,SC2034,SC2154
    if ! (kernel_source_dir=$headers dkms_tree=$tree kernelver=$abi-amd64
          . "$build/dkms.conf"
          eval "${MAKE[0]}" &&
          test -f "$build/${BUILT_MODULE_LOCATION[0]:-}/${BUILT_MODULE_NAME[0]}.ko") >"$log" 2>&1; then
      bad "the DKMS source does not build against $(basename "$headers"):"
      tail -n 20 "$log" >&2
      continue
    fi
    if grep -Ei 'warning|error' "$log" >&2; then
      bad "building the DKMS source against $(basename "$headers") printed warnings"
    fi
    modinfo "$build/tiltpan.ko" | grep -qx 'license: *GPL v2' || bad "tiltpan.ko: no GPL v2 licence"
    echo "packages: tiltpan-dkms builds tiltpan.ko against $(basename "$headers")"
  done <<<"$kernels"
}

# The consumer of tests/install, against the unpacked runtime and -dev packages only.
build_consumers() {
  local sysroot=$work/$arch/root lib flags program toolchain=()
  mkdir -p "$sysroot"
  if ! dpkg-deb -x "$out/libvexo0_${release}_$arch.deb" "$sysroot" ||
     ! dpkg-deb -x "$out/libvexo-dev_${release}_$arch.deb" "$sysroot"; then
    bad "$arch: no consumer without the runtime and -dev packages"
    return
  fi
  lib=$sysroot/usr/lib/$triplet

  program=$work/$arch/pc-consumer
  if [ "$(PKG_CONFIG_LIBDIR=$lib/pkgconfig pkg-config --modversion vexo 2>&1)" != "$version" ]; then
    bad "$arch: pkg-config does not find vexo $version in the unpacked packages"
  else
    flags=$(PKG_CONFIG_LIBDIR=$lib/pkgconfig pkg-config --cflags --libs vexo)
    # shellcheck disable=SC2086
    if "$cc" -std=c99 -Wall -Wextra -Werror -o "$program" tests/install/consumer/main.c $flags \
         >"$work/$arch/pc.log" 2>&1; then
      expect_links_vexo "$program" pkg-config
    else
      bad "$arch: the consumer does not build with pkg-config ($flags):"
      cat "$work/$arch/pc.log" >&2
    fi
  fi

  [ "$arch" = amd64 ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/armhf-toolchain.cmake")
  if cmake -S tests/install/consumer -B "$work/$arch/cmake" -DCMAKE_PREFIX_PATH="$sysroot/usr" \
       "${toolchain[@]}" >"$work/$arch/cmake.log" 2>&1 &&
     cmake --build "$work/$arch/cmake" >>"$work/$arch/cmake.log" 2>&1; then
    grep -qx "vexo_DIR:PATH=$lib/cmake/vexo" "$work/$arch/cmake/CMakeCache.txt" ||
      bad "$arch: find_package(vexo) found another vexo than the unpacked one"
    expect_links_vexo "$work/$arch/cmake/consumer" find_package
  else
    bad "$arch: the consumer does not build with find_package(vexo):"
    tail -n 20 "$work/$arch/cmake.log" >&2
  fi
}

expect_links_vexo() {
  local program=$1 how=$2
  expect_elf "$program" "DYN|EXEC" "libc.so.6 libvexo.so.0"
  readelf -d "$program" | grep -q '(NEEDED).*\[libvexo\.so\.0\]' ||
    bad "$arch: the consumer built with $how does not load libvexo.so.0"
  echo "packages: $arch consumer built with $how"
}

# A packaged file finds the library where the system keeps it: no RPATH or RUNPATH.
expect_no_runpath() {
  local file
  while IFS= read -r file; do
    readelf -h "$file" >/dev/null 2>&1 || continue
    ! readelf -d "$file" 2>/dev/null | grep -Eq '\((RPATH|RUNPATH)\)' ||
      bad "${file#"$work"/} carries $(readelf -d "$file" | grep -E '\((RPATH|RUNPATH)\)')"
  done < <(find "$1" -type f)
}

# lintian on the packages of one build: no error; its warnings are shown.
lint() {
  local out=$1 report
  if ! command -v lintian >/dev/null; then
    missing "lintian is not installed (package lintian)"
    return
  fi
  report=$(lintian --tag-display-limit 0 "$out"/*.deb 2>&1 | grep -v 'running with root privileges') || true
  if grep -q '^E: ' <<<"$report"; then
    bad "lintian finds errors in $out:" "$(grep '^E: ' <<<"$report")"
  fi
  grep '^W: ' <<<"$report" | sed 's/^/packages: lintian: /' || true
  echo "packages: lintian: $out: $(grep -c '^E: ' <<<"$report") errors"
}

# The date the pages carry: SOURCE_DATE_EPOCH if given, else that of the last commit.
source_date=$(date -u -d "@${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}" +%F)

for arch in amd64 armhf; do
  if [ "$arch" = amd64 ]; then
    preset=product triplet=x86_64-linux-gnu cc=cc
    elf_class=ELF64 elf_machine="Advanced Micro Devices X86-64" elf_flags=
  else
    preset=product-armhf triplet=arm-linux-gnueabihf cc=arm-linux-gnueabihf-gcc
    elf_class=ELF32 elf_machine=ARM elf_flags="hard-float ABI"
  fi
  out=build/packages/$preset
  check_runtime "$out/libvexo0_${release}_$arch.deb"
  check_development "$out/libvexo-dev_${release}_$arch.deb"
  check_tools "$out/vexo-tools_${release}_$arch.deb"
  check_dkms "$out/tiltpan-dkms_${release}_all.deb"
  expect_no_runpath "$work/$arch"
  expect_page_dates "$work/$arch/libvexo-dev"
  expect_page_dates "$work/$arch/vexo-tools"
  expect_page_dates "$work/$arch/tiltpan-dkms"
  lint "$out"
  build_consumers
done

# One architecture-independent package, whichever build made it.
diff -r "$work/amd64/tiltpan-dkms" "$work/armhf/tiltpan-dkms" >/dev/null ||
  bad "the two builds made different tiltpan-dkms packages"
build_dkms_source "$work/amd64/tiltpan-dkms"
build_again product
build_again product-armhf

if [ "$problems" -ne 0 ]; then
  echo "packages: $problems problems" >&2
  exit 1
fi
echo "packages: all packages hold what they should"
