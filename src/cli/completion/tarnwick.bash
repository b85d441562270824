# bash completion for tarnwick, the command-line companion of the desktop client

_tarnwick() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
        cur=${words[cword]}
        prev=${words[cword - 1]}
    fi

    local commands="status watch connect disconnect nodes services service login logout log settings"
    local common="--socket --timeout --verbose --help --version"

    case $prev in
        --socket | --output | -o)
            if declare -F _filedir >/dev/null; then
                _filedir
            else
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            return
            ;;
        --timeout | --email | --public-ip | --private-url | --nodes | --country)
            return
            ;;
        --debug-log | --autostart)
            COMPREPLY=($(compgen -W "on off" -- "$cur"))
            return
            ;;
        --port)
            COMPREPLY=($(compgen -W "auto 3001 443" -- "$cur"))
            return
            ;;
    esac

    # The command is the first word that is neither an option nor an option's value.
    local i command="" sub=""
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --socket | --timeout) ((i++)) ;;
            -*) ;;
            *)
                if [[ -z $command ]]; then
                    command=${words[i]}
                elif [[ $command == service && -z $sub ]]; then
                    sub=${words[i]}
                fi
                ;;
        esac
    done

    local options=""
    case $command in
        "")
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "$common" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            fi
            return
            ;;
        status) options="--json --watch" ;;
        watch) options="--json --follow" ;;
        connect) options="--country --nodes --auto-reconnect --kill-switch --wait" ;;
        disconnect) options="--wait" ;;
        nodes)
            options="--country --json"
            if [[ $cur != -* ]]; then
                COMPREPLY=($(compgen -W "pu master holonode" -- "$cur"))
                return
            fi
            ;;
        services) options="--json" ;;
        service)
            if [[ -z $sub ]]; then
                COMPREPLY=($(compgen -W "connect" -- "$cur"))
                return
            fi
            options="--public-ip --private-url --open --wait"
            ;;
        login) options="--email" ;;
        log) options="--output" ;;
        settings) options="--debug-log --port --autostart --yes" ;;
    esac
    COMPREPLY=($(compgen -W "$options $common" -- "$cur"))
} &&
    complete -F _tarnwick tarnwick
