# bash completion for Vellumor and vellumord
_vellumor() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local words="--headless --help --version"
  if [[ ${COMP_WORDS[0]##*/} == Vellumor && $COMP_CWORD -eq 1 ]]; then
    words+=" minimize"
  fi
  COMPREPLY=($(compgen -W "$words" -- "$cur"))
}
complete -F _vellumor Vellumor vellumord
