# fish completion for vellumorctl: every command, option and value it takes, and file names only
# where a file goes (tests/cli/completion_test.py checks the lists against vellumorctl --help).
# The commands, and the options of those without a syntax of their own, are vellumorctl's
# (--list-commands, --list-options), which has them from the command table.
set -l commands (vellumorctl --list-commands 2>/dev/null | string split -f1 \t)
set -l control (string match -v -r '^(mqtt|http|help)$' -- $commands)
set -l directions left right up down stable
set -l rows 1 2 3 4 5 6 7 8
set -l mqtt_keys host port tls ca_file cert_file key_file username password_file client_id topic_prefix discovery discovery_prefix name keepalive frame_interval allow_host_paths

complete -c vellumorctl -f
# Before the command: the global options and the commands.
set -l none "not __fish_seen_subcommand_from $commands"
complete -c vellumorctl -n $none -l json -d 'print the replies as JSON'
complete -c vellumorctl -n $none -l socket -r -F -d 'the control socket'
complete -c vellumorctl -n $none -l timeout -x -d 'seconds to wait for an answer'
complete -c vellumorctl -n $none -l help -d 'describe the commands'
complete -c vellumorctl -n $none -l version -d 'print the version'
complete -c vellumorctl -n $none -a "(vellumorctl --list-commands 2>/dev/null)"

# After any command but mqtt and help.
set -l any "__fish_seen_subcommand_from $control"
complete -c vellumorctl -n $any -l help -d 'describe the command'
complete -c vellumorctl -n $any -l json -d 'print the reply as JSON'
complete -c vellumorctl -n $any -a "(__vellumorctl_options)"

set -l notify "__fish_seen_subcommand_from notify picture"
complete -c vellumorctl -n $notify -l effect -x -a "$directions"
complete -c vellumorctl -n $notify -l speed -x -a "$rows"
complete -c vellumorctl -n $notify -l flash
complete -c vellumorctl -n $notify -l repeat -x
complete -c vellumorctl -n $notify -l duration -x
complete -c vellumorctl -n $notify -l sound -r -F
complete -c vellumorctl -n $notify -l priority -x -a "0 1 2 3 4 5 6 7 8 9"
complete -c vellumorctl -n $notify -l stack
complete -c vellumorctl -n $notify -l replace
complete -c vellumorctl -n $notify -l key -x
complete -c vellumorctl -n "__fish_seen_subcommand_from picture" -F

set -l set "__fish_seen_subcommand_from message add"
complete -c vellumorctl -n $set -l text -x
complete -c vellumorctl -n $set -l voice -r -F
complete -c vellumorctl -n $set -l picture -r -F
complete -c vellumorctl -n $set -l direction -x -a "$directions"
complete -c vellumorctl -n $set -l speed -x -a "$rows"
complete -c vellumorctl -n $set -l flash -x -a "on off"
complete -c vellumorctl -n "__fish_seen_subcommand_from message; and __vellumorctl_after 1" -a "$rows"
complete -c vellumorctl -n "__fish_seen_subcommand_from message; and __vellumorctl_after 2" -a set
complete -c vellumorctl -n "__fish_seen_subcommand_from add; and __vellumorctl_after 1" -a "text pictures"
complete -c vellumorctl -n "__fish_seen_subcommand_from remove; and __vellumorctl_after 1" -a "$rows"
complete -c vellumorctl -n "__fish_seen_subcommand_from swap; and __vellumorctl_after 1 2" -a "$rows"
complete -c vellumorctl -n "__fish_seen_subcommand_from brightness; and __vellumorctl_after 1" -a "low middle high"
complete -c vellumorctl -n "__fish_seen_subcommand_from dismiss" -l all
complete -c vellumorctl -n "__fish_seen_subcommand_from watch" -l frames
set -l app "__fish_seen_subcommand_from app"
complete -c vellumorctl -n "$app; and __vellumorctl_after 1" -a "set list remove clock date"
complete -c vellumorctl -n "$app; and __fish_seen_subcommand_from clock date; and __vellumorctl_after 2" -a "on off"
complete -c vellumorctl -n $app -l text -x
complete -c vellumorctl -n $app -l bars -x
complete -c vellumorctl -n $app -l progress -x
complete -c vellumorctl -n $app -l picture -r -F
complete -c vellumorctl -n $app -l lifetime -x
complete -c vellumorctl -n $app -l position -x -a "$rows"
complete -c vellumorctl -n $app -l every -x
complete -c vellumorctl -n $app -l max -x
complete -c vellumorctl -n $app -l label -x
complete -c vellumorctl -n $app -l effect -x -a "$directions"
complete -c vellumorctl -n $app -l speed -x -a "$rows"
complete -c vellumorctl -n $app -l flash
complete -c vellumorctl -n $app -l blink
complete -c vellumorctl -n "__fish_seen_subcommand_from help; and __vellumorctl_after 1" -a "$commands"

set -l http "__fish_seen_subcommand_from http"
complete -c vellumorctl -n "$http; and __vellumorctl_after 1" -a url
complete -c vellumorctl -n "$http; and __vellumorctl_after 1" -l help
complete -c vellumorctl -n "$http; and __vellumorctl_after 1" -l json
set -l mqtt "__fish_seen_subcommand_from mqtt"
complete -c vellumorctl -n "$mqtt; and __vellumorctl_after 1" -a "show set unset remove"
complete -c vellumorctl -n "$mqtt; and __vellumorctl_after 1" -l help
complete -c vellumorctl -n "$mqtt; and __fish_seen_subcommand_from unset" -a "$mqtt_keys"
complete -c vellumorctl -n "$mqtt; and __fish_seen_subcommand_from set" -a "(__vellumorctl_mqtt_set)"

# True when the word being completed is the Nth (one of the numbers given) after the command,
# options and their values left out.
function __vellumorctl_after
    set -l command ""
    set -l count 0
    set -l skip 0
    for word in (commandline -opc)[2..-1]
        if test $skip -eq 1
            set skip 0
            continue
        end
        switch $word
            case --socket --timeout --effect --speed --repeat --duration --sound --priority --key --text --voice --picture --direction
                set skip 1
            case --flash
                contains -- "$command" message add; and set skip 1
            case '-*'
            case '*'
                if test -z "$command"
                    set command $word
                else
                    set count (math $count + 1)
                end
        end
    end
    contains -- (math $count + 1) $argv
end

# The options of a command without a syntax of its own, when an option is being typed.
function __vellumorctl_options
    string match -q -- '-*' (commandline -ct); or return
    for word in (commandline -opc)[2..-1]
        if contains -- $word (vellumorctl --list-commands 2>/dev/null | string split -f1 \t)
            vellumorctl --list-options $word 2>/dev/null
            return
        end
    end
end

function __vellumorctl_mqtt_set
    set -l token (commandline -ct)
    switch $token
        case 'ca_file=*' 'cert_file=*' 'key_file=*' 'password_file=*'
            set -l key (string split -m1 = -- $token)[1]
            set -l value (string split -m1 = -- $token)[2]
            for file in (__fish_complete_path $value)
                echo $key=$file
            end
        case 'tls=*' 'discovery=*'
            set -l key (string split -m1 = -- $token)[1]
            echo $key=yes
            echo $key=no
        case '*=*'
        case '*'
            for key in host port tls ca_file cert_file key_file username password_file client_id topic_prefix discovery discovery_prefix name keepalive frame_interval allow_host_paths
                echo $key=
            end
    end
end
