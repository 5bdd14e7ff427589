# bash completion for vellumorctl: every command, option and value it takes, and file names only
# where a file goes. tests/cli/completion_test.py checks these lists against vellumorctl's own
# --help, so a new option shows up there first. The commands, and the options of those without
# a syntax of their own, are vellumorctl's (--list-commands, --list-options), which has them from
# the command table.
_vellumorctl() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="" name _
  while IFS=$'\t' read -r name _; do commands+="$name "; done < <("${COMP_WORDS[0]}" --list-commands 2>/dev/null)
  local app_opts="--text --bars --progress --picture --lifetime --position --every --max --label --effect --speed --flash --blink --help"
  local notify_opts="--effect --speed --flash --repeat --duration --sound --priority --stack --replace --key --help"
  local set_opts="--text --voice --picture --direction --speed --flash --help"
  local directions="left right up down stable"
  local mqtt_keys="host port tls ca_file cert_file key_file username password_file client_id topic_prefix discovery discovery_prefix name keepalive frame_interval allow_host_paths"

  # KEY=VALUE (mqtt set) and FILE=WAV (--picture): readline splits the word at '=', so the word
  # being completed is the part after it.
  local key="" keyopt=""
  if [[ $cur == = ]]; then
    key=$prev
    keyopt=${COMP_WORDS[COMP_CWORD - 2]}
    cur=""
  elif [[ $prev == = ]]; then
    key=${COMP_WORDS[COMP_CWORD - 2]}
    keyopt=${COMP_WORDS[COMP_CWORD - 3]}
  fi

  # The command is the first word that is neither a global option nor its value.
  local command="" at=0 i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --socket | --timeout) ((i++)) ;;
      -*) ;;
      *)
        command=${COMP_WORDS[i]}
        at=$i
        break
        ;;
    esac
  done

  _vellumorctl_files() {
    compopt -o filenames 2>/dev/null
    if declare -F _filedir >/dev/null; then
      _filedir
    else
      local IFS=$'\n'
      COMPREPLY=($(compgen -f -- "$cur"))
    fi
  }
  _vellumorctl_words() {
    local IFS=$' \t\n'
    COMPREPLY=($(compgen -W "$1" -- "$cur"))
  }

  if [[ -n $key ]]; then
    if [[ $command == mqtt ]]; then
      case $key in
        ca_file | cert_file | key_file | password_file) _vellumorctl_files ;;
        tls | discovery | allow_host_paths) _vellumorctl_words "yes no" ;;
        *) COMPREPLY=() ;;
      esac
    elif [[ $command == message || $command == add ]]; then
      # --picture FILE=WAV: the sound after the '='.
      [[ $keyopt == --picture ]] && _vellumorctl_files
    fi
    return
  fi

  case $prev in
    --socket)
      [[ -z $command ]] && _vellumorctl_files
      return
      ;;
    --timeout)
      [[ -z $command ]] && return
      ;;
  esac

  if [[ -z $command ]]; then
    _vellumorctl_words "$commands --json --socket --timeout --help --version"
    return
  fi

  local n=$((COMP_CWORD - at))  # the position after the command, from 1
  case $command in
    notify | picture)
      case $prev in
        --effect) _vellumorctl_words "$directions" ;;
        --speed) _vellumorctl_words "1 2 3 4 5 6 7 8" ;;
        --priority) _vellumorctl_words "0 1 2 3 4 5 6 7 8 9" ;;
        --sound) _vellumorctl_files ;;
        --repeat | --duration | --key) ;;
        *)
          if [[ $cur == -* ]]; then
            _vellumorctl_words "$notify_opts --json"
          elif [[ $command == picture ]]; then
            _vellumorctl_files
          fi
          ;;
      esac
      ;;
    message | add)
      case $prev in
        --direction) _vellumorctl_words "$directions" ;;
        --speed) _vellumorctl_words "1 2 3 4 5 6 7 8" ;;
        --flash) _vellumorctl_words "on off" ;;
        --voice | --picture) _vellumorctl_files ;;
        --text) ;;
        *)
          if [[ $cur == -* ]]; then
            _vellumorctl_words "$set_opts --json"
          elif [[ $command == message && $n -eq 1 ]]; then
            _vellumorctl_words "1 2 3 4 5 6 7 8"
          elif [[ $command == message && $n -eq 2 ]]; then
            _vellumorctl_words "set"
          elif [[ $command == add && $n -eq 1 ]]; then
            _vellumorctl_words "text pictures"
          fi
          ;;
      esac
      ;;
    remove) [[ $cur == -* ]] && _vellumorctl_words "--help --json" || { [[ $n -eq 1 ]] && _vellumorctl_words "1 2 3 4 5 6 7 8"; } ;;
    swap) [[ $cur == -* ]] && _vellumorctl_words "--help --json" || { [[ $n -le 2 ]] && _vellumorctl_words "1 2 3 4 5 6 7 8"; } ;;
    brightness) [[ $cur == -* ]] && _vellumorctl_words "--help --json" || { [[ $n -eq 1 ]] && _vellumorctl_words "low middle high"; } ;;
    dismiss) [[ $cur == -* ]] && _vellumorctl_words "--all --help --json" ;;
    watch) _vellumorctl_words "--frames --help --json" ;;
    app)
      case $prev in
        --effect) _vellumorctl_words "$directions" ;;
        --speed) _vellumorctl_words "1 2 3 4 5 6 7 8" ;;
        --position) _vellumorctl_words "1 2 3 4 5 6 7 8" ;;
        --picture) _vellumorctl_files ;;
        --text | --bars | --progress | --lifetime | --every | --max | --label) ;;
        *)
          if [[ $cur == -* ]]; then
            _vellumorctl_words "$app_opts --json"
          elif [[ $n -eq 1 ]]; then
            _vellumorctl_words "set list remove clock date"
          elif [[ $n -eq 2 && ( ${COMP_WORDS[at + 1]} == clock || ${COMP_WORDS[at + 1]} == date ) ]]; then
            _vellumorctl_words "on off"
          fi
          ;;
      esac
      ;;
    mqtt)
      local verb=${COMP_WORDS[at + 1]}
      if [[ $n -eq 1 ]]; then
        _vellumorctl_words "show set unset remove --help"
      elif [[ $verb == set ]]; then
        _vellumorctl_words "${mqtt_keys// /= }="
        compopt -o nospace 2>/dev/null
      elif [[ $verb == unset ]]; then
        _vellumorctl_words "$mqtt_keys"
      fi
      ;;
    http) [[ $n -eq 1 ]] && _vellumorctl_words "url --help --json" ;;
    help) [[ $n -eq 1 ]] && _vellumorctl_words "$commands" ;;
    *) _vellumorctl_words "$("${COMP_WORDS[0]}" --list-options "$command" 2>/dev/null) --help --json" ;;
  esac
}
complete -F _vellumorctl vellumorctl
