#!/bin/sh
# Runs a benchmark command that may skip for want of a prerequisite (exit 77, as
# tests/dns/netns_run.sh does without network namespaces): the skip is not a failure of
# the whole run, and the table then says which rows were not run.
# Usage: allow_skip.sh command [arguments...]
"$@"
status=$?
[ "$status" -eq 77 ] && exit 0
exit "$status"
