#!/bin/sh
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring, so the keyring code talks to a
# real Secret Service. Used by the test suite; nothing outside the session sees the keyring.
set -eu
export HOME="$(mktemp -d)"
export XDG_DATA_HOME="$HOME/.local/share" XDG_RUNTIME_DIR="$HOME/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
trap 'rm -rf "$HOME"' EXIT
exec dbus-run-session -- sh -c '
    printf "test-keyring-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
    sleep 0.5
    BRENODA_EXPECT_KEYRING=1 "$@"' sh "$@"
