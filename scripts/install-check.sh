#!/usr/bin/env bash
# The installed Linux library as consumers find it. Installs into a temporary prefix with the
# library folder a /usr install on a multiarch system has (lib/<triplet>), and with the
# plain lib, moves each installed tree elsewhere (the .pc file and the CMake package must
# not depend on where it was installed), then builds and runs a C consumer through
# pkg-config and another through find_package(PEMUUtil), and the README's C sample, as
# written there, compiled as C11 and run against the installed pemu-service; the installed
# pemu-query carries no run path, as the README says. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
jobs=${PEMU_JOBS:-4}
work=$(cd "$(mktemp -d)" && pwd -P)
. scripts/lib/reference-service.sh
trap 'reference_service_stop; rm -rf "$work"' EXIT

# The README's sample: the first C block of "Use it from C".
awk '/^## Use it from C/ { section = 1 } section && /^```c$/ { inside = 1; next }
     inside && /^```$/ { exit } inside' README.md > "$work/readme_sample.c"
grep -q 'int main' "$work/readme_sample.c" || { echo "no C sample with main() in README.md" >&2; exit 1; }

triplet=$(gcc -print-multiarch 2>/dev/null || true)
triplet=${triplet:-x86_64-linux-gnu}

cat > "$work/consumer.c" <<'C'
#include <stdio.h>

#include "pemuutil.h"

/* Links and loads the installed library and calls it: a null query is refused. */
int main(void) {
  unsigned char available = 0xCC;
  const PEMU_HRESULT hr = IsApplicationUpdateAvailable(NULL, &available);
  printf("0x%08X\n", (unsigned)hr);
  return hr == (PEMU_HRESULT)0x80004003 && available == 0xCC ? 0 : 1;
}
C
mkdir -p "$work/cmake-consumer"
cat > "$work/cmake-consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(PEMUUtil 1 REQUIRED)
add_executable(consumer ../consumer.c)
target_link_libraries(consumer PRIVATE PEMUUtil::pemuutil)
CMAKE

for libdir in "lib/$triplet" lib; do
  echo "=== install with CMAKE_INSTALL_LIBDIR=$libdir"
  # One build folder for both: a new library folder changes only the install rules and the
  # .pc file, so the library is compiled once.
  build="$work/build"
  cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPEMU_BUILD_TESTS=OFF -DCMAKE_INSTALL_LIBDIR="$libdir" >/dev/null
  cmake --build "$build" --target pemuutil pemu-query pemu-service pemu-query-manual pemu-service-manual \
    -j "$jobs" >/dev/null
  cmake --install "$build" --prefix "$work/installed" >/dev/null
  rm -rf "$work/moved"
  mv "$work/installed" "$work/moved"

  # The tools' manual pages, as man reads them; the licence and the history beside the library.
  for program in pemu-query pemu-service; do
    page=$work/moved/share/man/man1/$program.1
    [ -s "$page" ] || { echo "no manual page $page" >&2; exit 1; }
    text=$(groff -man -Tascii "$page" 2>&1 | sed 's/.\x08//g')
    grep -q "^NAME" <<<"$text" && grep -q -- "--help" <<<"$text" && grep -Eq "^ *$program +- " <<<"$text" ||
      { echo "the manual page $page does not read:"$'\n'"$text" >&2; exit 1; }
  done
  grep -q -- "--verbose" <<<"$(groff -man -Tascii "$work/moved/share/man/man1/pemu-query.1" 2>&1 | sed 's/.\x08//g')" ||
    { echo "pemu-query's manual page lacks --verbose" >&2; exit 1; }
  for file in LICENSE NEWS; do
    [ -s "$work/moved/share/doc/pemuutil/$file" ] || { echo "no share/doc/pemuutil/$file installed" >&2; exit 1; }
  done

  export PKG_CONFIG_PATH="$work/moved/$libdir/pkgconfig"
  flags=$(pkg-config --cflags --libs pemuutil)
  echo "pkg-config: $flags"
  for pair in "includedir include" "libdir $libdir"; do
    set -- $pair
    named=$(realpath -m "$(pkg-config --variable="$1" pemuutil)")
    if [ "$named" != "$work/moved/$2" ]; then
      echo "pkg-config's $1 is $named, not the moved tree's $2" >&2
      exit 1
    fi
  done
  # shellcheck disable=SC2086
  cc -Wall -Werror -o "$work/consumer-pc" "$work/consumer.c" $flags
  LD_LIBRARY_PATH="$work/moved/$libdir" "$work/consumer-pc"

  # shellcheck disable=SC2086
  cc -std=c11 -Wall -Wextra -pedantic -Werror -o "$work/readme-sample" "$work/readme_sample.c" $flags
  if readelf -d "$work/moved/bin/pemu-query" | grep -qE 'R(UN)?PATH'; then
    echo "the installed pemu-query carries a run path" >&2
    exit 1
  fi
  reference_service_start "$work" "$work/moved/bin/pemu-service"
  reference_registry_files "$work"
  answer=$(LD_LIBRARY_PATH="$work/moved/$libdir" "$work/readme-sample")
  query=$(LD_LIBRARY_PATH="$work/moved/$libdir" "$work/moved/bin/pemu-query" --application "Sample Editor")
  reference_service_stop
  echo "README sample: $answer; installed pemu-query: $query"
  if [ "$answer" != "update available" ] || [ "$query" != "available" ]; then
    echo "wanted \"update available\" and \"available\" from the reference service" >&2
    exit 1
  fi

  rm -rf "$work/cmake-consumer/build"
  cmake -S "$work/cmake-consumer" -B "$work/cmake-consumer/build" \
    -DCMAKE_PREFIX_PATH="$work/moved" -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF >/dev/null
  cmake --build "$work/cmake-consumer/build" >/dev/null
  # The consumer's build tree carries the run path of the library it found.
  "$work/cmake-consumer/build/consumer"
  rm -rf "$work/moved"
done
echo "install check passed"
