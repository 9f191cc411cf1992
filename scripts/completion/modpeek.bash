# bash completion for modpeek: its options, and the object files and
# libraries (.obj, .lib in either case) and folders among file names.
# The long options are read from `modpeek --help`, so that the options of
# the modpeek that runs are offered, and no list here goes stale.

_modpeek_options() {
    "$1" --help 2>/dev/null | sed -n 's/^\(--[A-Za-z0-9][A-Za-z0-9-]*\|-[A-Za-z]\)\([ =].*\)\{0,1\}$/\1/p'
}

_modpeek() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    case $prev in
        --output)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --member | --extract)
            return
            ;;
    esac
    case $cur in
        -*)
            mapfile -t COMPREPLY < <(compgen -W "$(_modpeek_options "${COMP_WORDS[0]}")" -- "$cur")
            return
            ;;
        / | /?)
            # The option letters; "/" and one letter may also begin a path.
            mapfile -t COMPREPLY < <(compgen -W "/d /w /g /n /p /s /x /f /z /?" -- "$cur")
            ;;
    esac
    local IFS=$'\n' name
    for name in $(compgen -f -- "$cur"); do
        if [[ -d $name ]]; then
            COMPREPLY+=("$name/")
        else
            case ${name,,} in
                *.obj | *.lib) COMPREPLY+=("$name") ;;
            esac
        fi
    done
    compopt -o filenames -o nospace 2>/dev/null
    # A file name is complete: a space after it.
    if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} != */ ]]; then
        compopt +o nospace 2>/dev/null
    fi
}

complete -F _modpeek modpeek
