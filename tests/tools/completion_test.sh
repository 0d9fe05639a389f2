#!/usr/bin/env bash
# The bash completion, sourced as bash-completion would, against the td0
# given as $1: every subcommand, an option of each, and --to's formats.
set -euo pipefail
td0=$1
source "$2"
fail() { echo "completion: $*" >&2; exit 1; }
complete_words() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _td0; echo "${COMPREPLY[*]}"; }

commands=$(complete_words "$td0" "")
for command in info check convert extract preview; do
  [[ " $commands " == *" $command "* ]] || fail "no $command among: $commands"
  [[ " $(complete_words "$td0" "$command" --h) " == *" --help "* ]] || fail "$command --h does not complete to --help"
done
[ "$(complete_words "$td0" conv)" = convert ] || fail "conv completes to: $(complete_words "$td0" conv)"
[ "$(complete_words "$td0" convert --st)" = --strict ] || fail "convert --st completes to: $(complete_words "$td0" convert --st)"
formats=$(complete_words "$td0" convert --to "")
for format in td0 imd dsk hfe raw trd scl; do
  [[ " $formats " == *" $format "* ]] || fail "--to offers: $formats"
done
[ "$(complete_words "$td0" convert --to i)" = imd ] || fail "--to i completes to: $(complete_words "$td0" convert --to i)"
echo "completion: $(wc -w <<<"$commands") subcommands, their options and $(wc -w <<<"$formats") formats"
