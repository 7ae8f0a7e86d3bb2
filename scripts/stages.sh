# Sourced by the CI scripts. `stage NAME` starts a timed stage and ends the one before,
# `stage_done` ends it; on exit every stage's seconds are listed, a failed one marked, so
# the log shows where the time went. A script run by another that sourced this file too
# adds its stages to the caller's list (VANTRY_STAGE_TIMES), printed at the caller's exit;
# the caller ends its own stage first, or that stage's time would hold the other's.
_stage_name=""
_stage_start=0
_stage_cpu_start=0
_stage_owner=0
if [ -z "${VANTRY_STAGE_TIMES:-}" ]; then
    VANTRY_STAGE_TIMES="$(mktemp)"
    export VANTRY_STAGE_TIMES
    _stage_owner=1
fi

# CPU time of the children this shell has waited for: where other jobs share the
# machine, the wall time alone does not tell a slower stage from a busier machine.
_stage_ticks_per_second="$(getconf CLK_TCK)"
_stage_cpu() {
    local stat
    read -r stat </proc/$$/stat
    set -- ${stat##*) }
    echo $((${14} + ${15}))
}

_stage_line() {
    printf '  %-36s %6ds wall %6ds CPU%s\n' "$1" "$2" \
        $((($3 + _stage_ticks_per_second / 2) / _stage_ticks_per_second)) "${4:-}"
}

stage_done() {
    [ -n "$_stage_name" ] || return 0
    _stage_line "$_stage_name" $((SECONDS - _stage_start)) $(($(_stage_cpu) - _stage_cpu_start)) \
        "${1:-}" >>"$VANTRY_STAGE_TIMES"
    _stage_name=""
}

stage() {
    stage_done
    _stage_name="$1"
    _stage_start=$SECONDS
    _stage_cpu_start=$(_stage_cpu)
    echo "== $1"
}

_stages_exit() {
    local status=$?
    stage_done "$([ "$status" -ne 0 ] && echo "  FAILED (exit $status)")"
    if [ "$_stage_owner" -eq 1 ]; then
        echo "== Stage times"
        cat "$VANTRY_STAGE_TIMES"
        _stage_line "total" "$SECONDS" "$(_stage_cpu)"
        rm -f "$VANTRY_STAGE_TIMES"
    fi
    exit "$status"
}
trap _stages_exit EXIT
