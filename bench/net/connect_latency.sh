#!/usr/bin/env bash
# Connect latency: RequestConnect to the first StateCallback(1), with a server that
# sends its first ALIVE_SYN at once. Usage: connect_latency.sh [RUNS] (default 20)
exec bash "$(dirname "$0")/run.sh" latency "$@"
