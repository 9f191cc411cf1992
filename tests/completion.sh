#!/bin/bash
# The bash completion of modpeek (scripts/completion/modpeek.bash), sourced
# into this shell and asked as bash asks it, in a folder of object files,
# libraries, other files and a subfolder: a word that begins with "--" gets
# the long options that `modpeek --help` names, a "/" the option letters, a
# file name only .obj and .lib files (either case) and folders, and the word
# after --output only folders. The zsh completion is checked for its syntax
# where zsh is installed. Skipped (77) without bash's completion builtins.
#
# Usage: completion.sh MODPEEK SOURCE-FOLDER SCRATCH
modpeek=$1 source=$2 scratch=$3
type compgen >/dev/null 2>&1 || { echo "bash has no compgen: skipped"; exit 77; }
rm -rf "$scratch" && mkdir -p "$scratch/bin" "$scratch/work/sub" && cd "$scratch/work" || exit 2
ln -s "$modpeek" "$scratch/bin/modpeek"
PATH=$scratch/bin:$PATH
touch a.obj B.OBJ c.lib D.LIB notes.txt objects
# shellcheck source=../scripts/completion/modpeek.bash
. "$source/scripts/completion/modpeek.bash"
failures=0

# complete WORD... : the replies for the last word of "modpeek WORD...".
complete_words() {
  COMP_WORDS=(modpeek "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _modpeek
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

expect() {
  local what=$1 got=$2 want=$3
  [ "$got" = "$want" ] || { echo "FAIL $what: got '$got', expected '$want'"; failures=$((failures + 1)); }
}

expect "file names" "$(complete_words "")" "B.OBJ D.LIB a.obj c.lib sub/ "
expect "a file name begun" "$(complete_words "a")" "a.obj "
expect "after --output" "$(complete_words --output "")" "sub "
expect "--ch" "$(complete_words --ch)" "--check "
expect "--disassemble" "$(complete_words --disassemble)" "--disassemble --disassemble-all "
expect "--member's name" "$(complete_words lib.lib --library --member "")" ""
# "/" gets the option letters (and the paths from the root, which it may begin).
letters=$(complete_words /)
for letter in "/?" /d /f /g /n /p /s /w /x /z; do
  case " $letters" in *" $letter "*) ;; *) echo "FAIL / does not offer $letter"; failures=$((failures + 1)) ;; esac
done
# Every long option of the help text is offered to "--".
long=$(complete_words --)
for option in $("$modpeek" --help | sed -n 's/^\(--[a-z][a-z0-9-]*\).*/\1/p'); do
  case " $long" in *" $option "*) ;; *) echo "FAIL -- does not offer $option"; failures=$((failures + 1)) ;; esac
done

if command -v zsh >/dev/null 2>&1; then
  zsh -n "$source/scripts/completion/_modpeek" || { echo "FAIL the zsh completion does not parse"; failures=$((failures + 1)); }
else
  echo "zsh is not installed: its completion's syntax is not checked"
fi
[ "$failures" -eq 0 ] && echo "the bash completion offers what it should"
[ "$failures" -eq 0 ]
