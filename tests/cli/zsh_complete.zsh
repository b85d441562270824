#!/usr/bin/zsh -f
# Prints, one per line, what zsh's completion system offers for a command line, as an interactive
# zsh does on Tab: an interactive zsh runs on a pseudo-terminal with compinit and the completion
# files of DIR, and every candidate that reaches compadd is printed between two NUL markers.
#
#   zsh_complete.zsh DIR 'tarnwick se'
zmodload zsh/zpty || exit 2
dir=$1
line=$2

zpty z zsh -f -i
init=$(mktemp)
trap 'rm -f $init' EXIT
cat >$init <<EOF
PROMPT=
fpath=(${(q)dir} \$fpath)
autoload -U compinit
compinit -u -D
bindkey '^I' complete-word
_tw_marker() { print -n -- \$'\\0\\n' }
compprefuncs=(_tw_marker)
comppostfuncs=(_tw_marker exit)
compadd() {
    local -a _tw_hits
    builtin compadd -A _tw_hits "\$@"
    local h
    for h in \$_tw_hits; do print -r -- "<<\$h>>"; done
    builtin compadd "\$@"
}
print ready
EOF
zpty -w z "source ${(q)init}"
local out
repeat 20; do
    zpty -r z out || break
    [[ $out == ready* ]] && break
done
zpty -w -n z "$line"$'\t'
# Everything up to the second marker; zpty hands it over in pieces of any size.
local all=
repeat 200; do
    zpty -r -t z out || { sleep 0.05; continue; }
    all+=$out
    [[ ${all#*$'\0'} == *$'\0'* ]] && break
done
local between=${${all#*$'\0'}%%$'\0'*}
print -r -l -- ${(f)"$(print -r -- $between | grep -o '<<[^>]*>>' | sed 's/^<<//; s/>>$//' | sort -u)"}
zpty -d z
