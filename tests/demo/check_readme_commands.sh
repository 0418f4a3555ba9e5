#!/bin/sh
# Runs the shell commands README.md shows, as a reader runs them after its first command,
# ./dev demo: from the top of the tree, with the demo's build in build/release and its
# install in build/stage. Here the build is the one under test and the install a fresh
# one of it, both in a scratch copy of the tree's top, so the commands write nothing
# into the real tree.
# Not run: ./dev (this test runs inside it), the camera's commands (marked "# on the
# camera", or insmod and make against kernel headers), the product builds (never here),
# and forms with placeholders in capitals (FILE, NAME ...).
# Usage: check_readme_commands.sh <source dir> <build dir>
set -eu
src=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH

for entry in "$src"/* "$src"/.[!.]*; do
  [ -e "$entry" ] && [ "$(basename "$entry")" != build ] && ln -s "$entry" "$work/"
done
mkdir "$work/build"
ln -s "$build" "$work/build/release"
cmake --install "$build" --prefix "$work/build/stage" >/dev/null

# Every line of the ```sh blocks, continuation lines joined.
awk '
  /^```sh$/ { inside = 1; next }
  /^```/ { inside = 0; next }
  inside && /\\$/ { sub(/\\$/, ""); line = line $0; next }
  inside { print line $0; line = "" }
' "$src/README.md" >"$work/commands"

: >"$work/run.sh"
ran=0
while IFS= read -r command; do
  case $command in
    ./dev\ * | *"# on the camera"* | insmod\ * | make\ -C\ * | *product*) why=skipped ;;
    *)
      if printf '%s\n' "$command" | grep -Eq '(^|[^$A-Za-z0-9_])[A-Z][A-Z0-9_]+(\.\.\.|[^A-Za-z0-9_=.]|$)'; then
        why=skipped
      else
        why=runs
        printf '%s\n' "$command" >>"$work/run.sh"
        ran=$((ran + 1))
      fi
      ;;
  esac
  echo "README: $why: $command"
done <"$work/commands"
[ "$ran" -gt 0 ] || { echo "README: no command to run found in $src/README.md"; exit 1; }

# One shell, in order, as a reader types them; the installed tools first on PATH.
cd "$work"
if ! PATH=$work/build/stage/bin:$PATH sh -ex ./run.sh; then
  echo "README: a command failed"
  exit 1
fi
echo "README: $ran command(s) ran"
