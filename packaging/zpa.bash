# bash completion for zpa: the subcommands and each one's options (read from
# zpa's --help, so they never go stale), file and directory arguments, the
# archives (.zpa, .exe) for the ARCHIVE argument and the package indices of
# that archive after extract -p.

_zpa_options() {  # zpa subcommand
  # An option line: "  -T, --files-from LIST   description"; the names end
  # at the first two blanks.
  "$1" "$2" --help 2>/dev/null | sed -n 's/^  \(-.*\)/\1/p' | sed 's/  .*//' |
    grep -oE '(^|[ ,])-[-[:alnum:]]+' | tr -d ' ,'
}

_zpa_subcommands() {  # zpa: the subcommands its --help lists
  "$1" --help 2>/dev/null | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p'
}

_zpa_archives() {  # word: archives and directories that begin with it
  local name
  compopt -o filenames 2>/dev/null
  while IFS= read -r name; do
    if [[ -d $name || ${name,,} == *.zpa || ${name,,} == *.exe ]]; then
      COMPREPLY+=("$name")
    fi
  done < <(compgen -f -- "$1")
}

_zpa() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local zpa=${COMP_WORDS[0]/#\~/$HOME} sub="" archive="" i word
  COMPREPLY=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -z $sub ]]; then
      [[ $word != -* ]] && sub=$word
    elif [[ $word != -* ]]; then
      case ${COMP_WORDS[i-1]} in
        -p|--package|-C|--directory|-T|--files-from|--exclude|--mtime|-j|--threads) ;;
        *) archive=$word ;;
      esac
    fi
  done

  if [[ -z $sub ]]; then
    COMPREPLY=($(compgen -W "$(_zpa_subcommands "$zpa") --help --help-all --version" -- "$cur"))
    return
  fi

  case $prev in
    --stub|--script|--extended-data|--files-from|-T)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return ;;
    -C|--directory)  # of create and extract
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return ;;
    --revision)
      COMPREPLY=($(compgen -W "3 4" -- "$cur"))
      return ;;
    --prefix|--creator|--mtime|--exclude|-j|--threads)
      return ;;
  esac
  if [[ $sub == extract && ( $prev == -p || $prev == --package ) ]]; then
    [[ -n $archive ]] && COMPREPLY=($(compgen -W \
      "$("$zpa" list --json "$archive" 2>/dev/null | sed -n 's/^ *"index": \(-*[0-9]*\),*$/\1/p')" \
      -- "$cur"))
    return
  fi

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_zpa_options "$zpa" "$sub")" -- "$cur"))
  elif [[ $sub == create ]]; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  elif [[ -z $archive ]]; then
    _zpa_archives "$cur"
  fi
}

complete -F _zpa zpa
