#!/usr/bin/env bash
# Runs a test program under resolver files of the suite's own, in private mount and network
# namespaces (its own loopback, so that runs at once never share the DNS server's port), so
# that the system's own lookup (glibc's, and Wine's, which takes the host's) meets them as it
# would meet a machine's:
#   /etc/hosts        order.test is ::1 first, then 127.0.0.1
#   /etc/resolv.conf  every DNS question goes to 127.0.0.153, 30 s a try, 5 tries; the
#                     test listens there and never answers
# PEMU_RESOLVER_NAMESPACE=1 tells the program it is there. Making the namespaces needs root
# (and a system that grants them); without, the program is not run and the test counts as
# skipped (exit code 77).
#   resolver-namespace.sh program [args...]
set -u
if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null || ! command -v ip >/dev/null; then
  echo "resolver-namespace.sh: needs root, unshare and ip; skipped" >&2
  exit 77
fi
# Root in a container may still be refused new namespaces.
if ! unshare --mount --net -- true 2>/dev/null; then
  echo "resolver-namespace.sh: no new namespaces here; skipped" >&2
  exit 77
fi
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
printf '127.0.0.1 localhost\n::1 order.test\n127.0.0.1 order.test\n' >"$files/hosts"
printf 'nameserver 127.0.0.153\noptions timeout:30 attempts:5\n' >"$files/resolv.conf"
# The namespace's mounts are private (unshare's default), so the host never sees them.
unshare --mount --net -- bash -c '
  ip link set lo up || exit 1
  mount --bind "$1/hosts" /etc/hosts && mount --bind "$1/resolv.conf" /etc/resolv.conf || exit 1
  shift
  PEMU_RESOLVER_NAMESPACE=1 exec "$@"' resolver-namespace "$files" "$@"
