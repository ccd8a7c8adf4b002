# Bash completion for lnc-reg: chips, commands, options, the fields `set`
# takes and the registers `write` takes, and file names after --csv. The
# lists come from lnc-reg itself (lnc-reg --complete WORDS...), so they are
# always those of the program installed.

_lnc_reg() {
    # The words typed so far, split at blanks only: bash's own words are also
    # split at '=', and FIELD= or --csv=FILE are one word to lnc-reg.
    local line=${COMP_LINE:0:COMP_POINT}
    local -a words
    read -r -a words <<<"$line"
    words=("${words[@]:1}")
    if [[ ${#words[@]} -eq 0 || $line == *[[:space:]] ]]; then
        words+=("")
    fi
    local typed=${words[${#words[@]}-1]}
    # What of the typed word readline replaces: the part after its last
    # word-break character ('=' and ':' by default; COMP_WORDBREAKS says). A
    # line that ends in "FIELD=" has "=" as bash's current word, yet readline
    # replaces the empty text after it: what is offered must leave out
    # everything up to that '=', or the '=' would be typed twice.
    local kept=0 k
    for ((k = ${#typed} - 1; k >= 0; k--)); do
        if [[ $COMP_WORDBREAKS == *"${typed:k:1}"* ]]; then
            kept=$((k + 1))
            break
        fi
    done

    local answer
    answer=$("${COMP_WORDS[0]}" --complete "${words[@]}" 2>/dev/null) || return 0
    COMPREPLY=()
    local word
    if [[ $answer == ":files" ]]; then
        local before=""
        [[ $typed == --*=* ]] && before=${typed%%=*}=
        while IFS= read -r word; do
            [[ -d $word ]] && word+=/
            word=$before$word
            COMPREPLY+=("${word:kept}")
        done < <(compgen -f -- "${typed#"$before"}")
        compopt -o nospace 2>/dev/null
        return 0
    fi
    while IFS= read -r word; do
        [[ -n $word ]] && COMPREPLY+=("${word:kept}")
    done <<<"$answer"
    # FIELD= and SRn= wait for their value.
    if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then
        compopt -o nospace 2>/dev/null
    fi
    return 0
}
complete -F _lnc_reg lnc-reg
