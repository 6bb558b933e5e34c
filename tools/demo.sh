#!/usr/bin/env bash
# Placeholder until the stub exists: nothing to demonstrate yet.
echo "demo: not available yet" >&2
exit 1
