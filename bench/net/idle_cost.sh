#!/usr/bin/env bash
# Idle cost of zelvaro-cli while connected, keep-alive every second: CPU share
# of one core (goal < 0.5%) and resident memory (goal < 4 MB). Usage: idle_cost.sh [SECONDS] (default 60)
exec bash "$(dirname "$0")/run.sh" idle "$@"
