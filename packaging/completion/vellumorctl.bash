# bash completion for vellumorctl: the command names as the first word
_vellumorctl() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  if [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W "status messages message message_set add remove swap brightness send stop play show notify dismiss picture watch mqtt --help --version" -- "$cur"))
  elif [[ ${COMP_WORDS[1]} == brightness && $COMP_CWORD -eq 2 ]]; then
    COMPREPLY=($(compgen -W "low middle high" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -F _vellumorctl vellumorctl
