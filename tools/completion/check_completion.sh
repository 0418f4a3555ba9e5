#!/bin/bash
# Loads each completion file into bash and completes a few words against the real
# programs: a subcommand, an option of a subcommand, a value after an option.
# Usage: check_completion.sh <completion dir> <vexo> <tiltpanctl>
set -u
dir=$1 vexo=$2 tiltpanctl=$3
status=0

# complete <function> <expected word> <words...>: the last word is the one completed.
complete_words() {
  local function=$1 want=$2
  shift 2
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function"
  if printf '%s\n' "${COMPREPLY[@]}" | grep -qx -- "$want"; then
    echo "ok: '${*:2}' completes to $want"
  else
    echo "FAIL: '${*:2}' gave '${COMPREPLY[*]}', expected $want"
    status=1
  fi
}

source "$dir/vexo"
source "$dir/tiltpanctl"
complete_words _vexo iconv "$vexo" ic
complete_words _vexo schedule "$vexo" sch
complete_words _vexo check "$vexo" schedule c
complete_words _vexo --to "$vexo" iconv --from utf-8 --t
complete_words _vexo gb2312 "$vexo" iconv -t gb
complete_words _tiltpanctl move "$tiltpanctl" mo
complete_words _tiltpanctl --node "$tiltpanctl" --no
complete_words _tiltpanctl y-motor "$tiltpanctl" --node y
exit $status
