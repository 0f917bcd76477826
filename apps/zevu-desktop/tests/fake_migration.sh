#!/bin/sh
# A stand-in for the migration tool. FAKE_MIGRATION_MODE:
#   ok      writes the target store (the value after -sqlite) and succeeds
#   fail3   prints on standard error only and exits with status 3
#   hang    never ends
case "${FAKE_MIGRATION_MODE:-ok}" in
  ok)
    # Every argument to standard output, one per line.
    for a in "$@"; do printf '%s\n' "$a"; done
    while [ $# -gt 0 ]; do
      if [ "$1" = "-sqlite" ]; then printf 'migrated' > "$2"; fi
      shift
    done
    exit 0 ;;
  fail3)
    echo "  cannot open the H2 store  " >&2
    exit 3 ;;
  hang)
    sleep 300 ;;
esac
