#!/bin/bash
# Loads each completion file into bash and completes a few words against the real
# programs: a subcommand, an option of a subcommand, a value after an option, an
# interface; then runs every option offered, to see that the program takes it.
# Usage: check_completion.sh <completion dir> <vexo> <tiltpanctl>
set -u
dir=$1 vexo=$2 tiltpanctl=$3
status=0

# complete <function> <words...>: COMPREPLY for the last word.
complete_words() {
  local function=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function"
}

# offers <function> <expected word> <words...>: the completions hold that word.
offers() {
  local function=$1 want=$2
  shift 2
  complete_words "$function" "$@"
  if printf '%s\n' "${COMPREPLY[@]}" | grep -qx -- "$want"; then
    echo "ok: '${*:2}' completes to $want"
  else
    echo "FAIL: '${*:2}' gave '${COMPREPLY[*]}', expected $want"
    status=1
  fi
}

# lacks <function> <word> <words...>: the completions do not hold that word.
lacks() {
  local function=$1 unwanted=$2
  shift 2
  complete_words "$function" "$@"
  if printf '%s\n' "${COMPREPLY[@]}" | grep -qx -- "$unwanted"; then
    echo "FAIL: '${*:2}' offers $unwanted"
    status=1
  else
    echo "ok: '${*:2}' does not offer $unwanted"
  fi
}

# taken <function> <program words...>: every option completed after the words is one the
# program knows: run with it (no input), it never answers that the option is unknown.
taken() {
  local function=$1
  shift
  complete_words "$function" "$@" -
  local offered=("${COMPREPLY[@]}")
  if [ ${#offered[@]} -eq 0 ]; then
    echo "FAIL: '${*:2} -' offers no option"
    status=1
  fi
  for option in "${offered[@]}"; do
    local err
    err=$("$@" "$option" </dev/null 2>&1 >/dev/null)
    if grep -qiE 'unknown option|unrecognized option|invalid option' <<<"$err"; then
      echo "FAIL: '${*:2} $option' is offered but refused: $err"
      status=1
    else
      echo "ok: '${*:2} $option' is an option of the program"
    fi
  done
}

source "$dir/vexo"
source "$dir/tiltpanctl"
offers _vexo iconv "$vexo" ic
offers _vexo schedule "$vexo" sch
offers _vexo check "$vexo" schedule c
offers _vexo --to "$vexo" iconv --from utf-8 --t
offers _vexo -c "$vexo" iconv -
offers _vexo gb2312 "$vexo" iconv -t gb
offers _vexo lo "$vexo" arping l
offers _vexo lo "$vexo" arping -t 100 l
lacks _vexo lo "$vexo" arping lo l
offers _tiltpanctl move "$tiltpanctl" mo
offers _tiltpanctl --node "$tiltpanctl" --no
offers _tiltpanctl y-motor "$tiltpanctl" --node y
for word in --wait --speed --phy --no-clamp; do lacks _tiltpanctl "$word" "$tiltpanctl" --; done
for command in $(_vexo_commands "$vexo"); do
  if [ "$command" = schedule ]; then taken _vexo "$vexo" schedule check; else taken _vexo "$vexo" "$command"; fi
done
taken _tiltpanctl "$tiltpanctl"
exit $status
