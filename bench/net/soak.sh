#!/usr/bin/env bash
# Bounded soak, not for CI: 20% loss both ways with --reconnect for 10 minutes;
# fails on memory growth or a state stuck for a minute. Usage: soak.sh [SECONDS] (default 600)
exec bash "$(dirname "$0")/run.sh" soak "$@"
