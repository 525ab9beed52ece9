# bash completion for divovo-cli: asks the tool itself for the candidates.
# Load with `source complete.bash`; DIVOVO_BIN may name the executable.

_divovo_cli() {
    local bin=${DIVOVO_BIN:-divovo-cli}
    local out directive line
    # The words after the program name up to the one being completed.
    out=$("$bin" __complete "${COMP_WORDS[@]:1:COMP_CWORD}" 2>/dev/null) || return
    directive=${out##*:}
    out=${out%:*}
    [[ $directive =~ ^[0-9]+$ ]] || return

    COMPREPLY=()
    while IFS= read -r line; do
        [[ -n $line ]] && COMPREPLY+=("${line%%$'\t'*}")
    done <<<"$out"

    # Directive 4: the shell must not fall back to file names.
    if (( ${#COMPREPLY[@]} == 0 && (directive & 4) == 0 )); then
        local cur=${COMP_WORDS[COMP_CWORD]}
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

complete -F _divovo_cli divovo-cli
