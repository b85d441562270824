# fish completion for tarnwick, the command-line companion of the desktop client

# The command so far: the first word that is neither an option nor an option's value, and the
# word after "service".
function __tarnwick_command
    set -l words (commandline -opc)
    set -e words[1]
    set -l command
    set -l skip 0
    for word in $words
        if test $skip = 1
            set skip 0
            continue
        end
        switch $word
            case --socket --timeout
                set skip 1
            case '-*'
            case '*'
                if test -z "$command"
                    set command $word
                else if test "$command" = service
                    set command "service $word"
                    break
                else
                    break
                end
        end
    end
    echo $command
end

function __tarnwick_is
    test (__tarnwick_command) = "$argv[1]"
end

complete -c tarnwick -f

# Options of every command.
complete -c tarnwick -l socket -r -F -d "The service's socket"
complete -c tarnwick -l timeout -x -d 'Seconds to wait for the service and for --wait'
complete -c tarnwick -l verbose -d "The client's log lines on standard error"
complete -c tarnwick -s h -l help -d Help
complete -c tarnwick -s v -l version -d 'The version'

# Commands.
complete -c tarnwick -n '__tarnwick_is ""' -a status -d "Who is signed in, the versions and the route's state"
complete -c tarnwick -n '__tarnwick_is ""' -a watch -d 'Print the state, then a line for each change'
complete -c tarnwick -n '__tarnwick_is ""' -a connect -d 'Start Invisible Access through a route of five nodes'
complete -c tarnwick -n '__tarnwick_is ""' -a disconnect -d 'Stop the route'
complete -c tarnwick -n '__tarnwick_is ""' -a nodes -d 'List the relay nodes'
complete -c tarnwick -n '__tarnwick_is ""' -a services -d 'List the services your organisation grants you'
complete -c tarnwick -n '__tarnwick_is ""' -a service -d 'Open a tunnel to a service (service connect)'
complete -c tarnwick -n '__tarnwick_is ""' -a login -d 'Sign in'
complete -c tarnwick -n '__tarnwick_is ""' -a logout -d 'Stop the route and sign out'
complete -c tarnwick -n '__tarnwick_is ""' -a log -d "Print the service's log"
complete -c tarnwick -n '__tarnwick_is ""' -a settings -d 'Show or change the settings'
complete -c tarnwick -n '__tarnwick_is service' -a connect -d 'Open a tunnel to a service'

# Options of each command.
complete -c tarnwick -n '__tarnwick_is status' -l json -d 'One JSON object'
complete -c tarnwick -n '__tarnwick_is status' -l watch -d 'The same as watch'
complete -c tarnwick -n '__tarnwick_is watch' -l json -d 'One JSON object per line'
complete -c tarnwick -n '__tarnwick_is watch' -l follow -d 'Wait for the service when it cannot be used'
complete -c tarnwick -n '__tarnwick_is connect' -l country -x -d 'A random route ending in this country'
complete -c tarnwick -n '__tarnwick_is connect' -l nodes -x -d 'The five node addresses, comma-separated'
complete -c tarnwick -n '__tarnwick_is connect' -l auto-reconnect -d 'Retry when the connection is lost'
complete -c tarnwick -n '__tarnwick_is connect' -l kill-switch -d 'Kill switch mode (needs --auto-reconnect)'
complete -c tarnwick -n '__tarnwick_is connect' -l wait -d 'Return once the route is active or has failed'
complete -c tarnwick -n '__tarnwick_is disconnect' -l wait -d 'Return once the route has stopped'
complete -c tarnwick -n '__tarnwick_is nodes' -a 'pu master holonode' -d 'Kind of node'
complete -c tarnwick -n '__tarnwick_is nodes' -l country -x -d 'Only nodes in this country'
complete -c tarnwick -n '__tarnwick_is nodes' -l json -d 'One JSON object per node'
complete -c tarnwick -n '__tarnwick_is services' -l json -d 'One JSON object per service'
complete -c tarnwick -n '__tarnwick_is "service connect"' -l public-ip -x -d 'A custom service: the public IPv4 address of its server'
complete -c tarnwick -n '__tarnwick_is "service connect"' -l private-url -x -d 'A custom service: the private URL of the service'
complete -c tarnwick -n '__tarnwick_is "service connect"' -l open -d 'Open the service in the browser once the tunnel is up'
complete -c tarnwick -n '__tarnwick_is "service connect"' -l wait -d 'Return once the tunnel is up or has failed'
complete -c tarnwick -n '__tarnwick_is login' -l email -x -d "The account's e-mail address"
complete -c tarnwick -n '__tarnwick_is log' -s o -l output -r -F -d 'Write the log to this file'
complete -c tarnwick -n '__tarnwick_is settings' -l debug-log -x -a 'on off' -d "The service's debug log"
complete -c tarnwick -n '__tarnwick_is settings' -l port -x -a 'auto 3001 443' -d 'The connection port'
complete -c tarnwick -n '__tarnwick_is settings' -l autostart -x -a 'on off' -d 'Start the desktop client at login'
complete -c tarnwick -n '__tarnwick_is settings' -l yes -d 'Restart the service without asking'
