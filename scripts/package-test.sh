#!/usr/bin/env bash
# The Debian package from its user's seat: builds the .deb from the default build, checks it
# (lintian, desktop-file-validate, appstreamcli), installs it with apt-get, checks the
# system unit's sandbox (an exposure of 2.5 at most in systemd-analyze security), starts the
# installed `Vellumor --headless` as an unprivileged user with a fresh HOME against a simulated
# board, under the unit's seccomp filter and memory limits (scripts/unit-sandbox.py),
# checks that the user's folder was made and that the board shows the default messages (and
# that `vellumorctl status` answers, where it is built), then removes and purges the package and
# checks that nothing of it is left. Needs root (CI runs as root); every wait has a deadline.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "package-test: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "needs root (it installs and removes the package)"
for tool in lintian desktop-file-validate appstreamcli setpriv useradd dpkg-deb; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/install-deps.sh"
done

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target Vellumor vellumord vellumor-test-board \
  vellumor_packaging_files vellumor_icon_files skingen_files vellumor_program_folder
if cmake --build --preset default --target help | grep -q '^vellumorctl:'; then
  cmake --build --preset default -j "$jobs" --target vellumorctl
fi
rm -f build/vellumor_*.deb
(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/vellumor_*.deb)
echo "=== package: $deb"
dpkg-deb -f "$deb" Package Version Depends

echo "=== package: lintian"
lintian --fail-on error,warning "$deb"

work=$(mktemp -d /tmp/vellumor-package-XXXXXX)
program_pid=
installed=
made_user=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "${board_pid:-}" ] && kill "$board_pid" 2>/dev/null || true
  # A failed run leaves the machine as it found it, so the next run starts clean.
  if [ -n "$installed" ] && dpkg -s vellumor >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y vellumor </dev/null >/dev/null 2>&1 || true
  fi
  [ -n "$made_user" ] && userdel "$made_user" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

apt_get() {
  # Another installer may hold the dpkg lock for a moment.
  for attempt in 1 2 3 4 5 6; do
    if DEBIAN_FRONTEND=noninteractive apt-get "$@" </dev/null; then return 0; fi
    echo "package-test: apt-get $* failed (attempt $attempt), retrying" >&2
    sleep 5
  done
  return 1
}

if dpkg -s vellumor >/dev/null 2>&1; then
  fail "a vellumor package is installed already; remove it first (apt-get purge vellumor)"
fi
echo "=== package: install"
cp "$deb" "$work/"
installed=1
apt_get install -y --no-install-recommends "$work/$(basename "$deb")"
dpkg -L vellumor >"$work/files"
getent group vellumor >/dev/null || fail "the package did not create the group vellumor"
getent passwd vellumor >/dev/null || fail "the package did not create the user vellumor"

echo "=== package: validators"
desktop-file-validate /usr/share/applications/vellumor.desktop
appstreamcli validate --no-net /usr/share/metainfo/*vellumor*.metainfo.xml
for size in 16 22 24 32 48 64 128 256; do
  [ -s "/usr/share/icons/hicolor/${size}x${size}/apps/vellumor.png" ] || fail "no ${size}x${size} icon"
done
if command -v systemd-analyze >/dev/null; then
  # Offline checks of the unit files; the manual page lookup needs man-db, not systemd.
  for unit in /usr/lib/systemd/user/vellumor.service /usr/lib/systemd/system/vellumor.service; do
    out=$(systemd-analyze verify "$unit" 2>&1 || true)
    if echo "$out" | grep -v "Command 'man " | grep -q .; then
      echo "$out" >&2
      fail "systemd-analyze found a problem in $unit"
    fi
  done
  # The system unit's sandbox: an exposure of 2.5 at most (25 on the threshold's scale).
  unit=/usr/lib/systemd/system/vellumor.service
  systemd-analyze security --offline=true "$unit" 2>&1 | grep 'Overall exposure level' || true
  systemd-analyze security --offline=true --threshold=25 "$unit" >/dev/null 2>&1 ||
    fail "the system unit's exposure is above 2.5 (systemd-analyze security --offline=true $unit)"
fi

echo "=== package: run as an unprivileged user"
user=vellumor-ci
if ! getent passwd "$user" >/dev/null; then
  useradd --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
  made_user=$user
fi
home="$work/home"
runtime="$work/runtime"
board="$work/board"
mkdir -p "$home" "$runtime" "$board"
chmod 700 "$runtime"
install -m 755 build/tests/headless/vellumor-test-board "$work/vellumor-test-board"
chown -R "$user:" "$home" "$runtime" "$board"
chmod 755 "$work"
as_user() {
  setpriv --reuid="$user" --regid="$user" --init-groups -- env -i HOME="$home" XDG_RUNTIME_DIR="$runtime" PATH=/usr/bin:/bin \
    LANG=C.UTF-8 VELLUMOR_HID_SOCKETS="$board" "$@"
}
# For a command started with &: the background subshell becomes the command (setpriv and env
# exec in turn), so $! is the program itself and a signal sent to it reaches it.
exec_as_user() {
  exec setpriv --reuid="$user" --regid="$user" --init-groups -- env -i HOME="$home" XDG_RUNTIME_DIR="$runtime" \
    PATH=/usr/bin:/bin LANG=C.UTF-8 VELLUMOR_HID_SOCKETS="$board" "$@"
}

# The board watches for the first steps of the first shipped message, drawn with the installed font.
exec_as_user "$work/vellumor-test-board" "$board" /usr/share/vellumor/VellumorFont.txt \
  "Welcome to Vellumor!" 20 90 hold >"$work/board.log" 2>&1 &
board_pid=$!
for _ in $(seq 100); do
  grep -q listening "$work/board.log" 2>/dev/null && break
  sleep 0.1
done
grep -q listening "$work/board.log" || fail "the test board did not start: $(cat "$work/board.log")"

# Under the system unit's seccomp filter, memory and umask limits, where this machine can set them.
sandbox=()
if python3 scripts/unit-sandbox.py /bin/true; then
  install -m 755 scripts/unit-sandbox.py "$work/unit-sandbox.py"
  sandbox=(python3 "$work/unit-sandbox.py")
else
  echo "the run is not under the system unit's limits (see above)"
fi
exec_as_user "${sandbox[@]}" /usr/bin/Vellumor --headless >"$work/program.log" 2>&1 &
program_pid=$!
# The board says "shown" and stays plugged in, or ends with an error after its own deadline.
while ! grep -q '^shown:' "$work/board.log" && kill -0 "$board_pid" 2>/dev/null; do sleep 0.2; done
if ! grep -q '^shown:' "$work/board.log"; then
  cat "$work/board.log" "$work/program.log" >&2
  fail "the board did not show the default messages"
fi
cat "$work/board.log"

folder="$home/.local/share/vellumor"
[ -f "$folder/LED.ini" ] || fail "the user's folder has no LED.ini"
[ -d "$folder/Resource" ] || fail "the user's folder has no Resource/"
[ "$(stat -c %U "$folder/LED.ini")" = "$user" ] || fail "LED.ini does not belong to the user"
grep -q "TextMessageContent1=Welcome to Vellumor!" "$folder/LED.ini" || fail "LED.ini lost its messages"

if command -v vellumorctl >/dev/null; then
  status=$(as_user timeout 20 vellumorctl --json status) || fail "vellumorctl status did not answer"
  echo "vellumorctl status: $status"
  echo "$status" | grep -q '"connected":true' || fail "vellumorctl status does not see the board"
else
  echo "vellumorctl is not part of this build: status not checked"
fi

kill -TERM "$program_pid"
code=0
wait "$program_pid" || code=$?
program_pid=
kill -TERM "$board_pid" 2>/dev/null || true
wait "$board_pid" 2>/dev/null || true
board_pid=
[ "$code" -eq 0 ] || { cat "$work/program.log" >&2; fail "SIGTERM ended the program with $code"; }
grep -q "vellumor: info: program folder $folder;" "$work/program.log" ||
  { cat "$work/program.log" >&2; fail "the program did not use the user's folder"; }

echo "=== package: remove and purge"
apt_get remove -y vellumor
left=()
while IFS= read -r path; do
  if [ -e "$path" ] && [ ! -d "$path" ]; then left+=("$path"); fi
done <"$work/files"
[ ${#left[@]} -eq 0 ] || fail "apt-get remove left: ${left[*]}"
apt_get purge -y vellumor
dpkg -s vellumor >/dev/null 2>&1 && fail "the package is still installed"
for path in /usr/share/vellumor /var/lib/vellumor /usr/share/doc/vellumor; do
  [ ! -e "$path" ] || fail "purge left $path"
done
getent group vellumor >/dev/null && fail "purge left the group vellumor"
getent passwd vellumor >/dev/null && fail "purge left the user vellumor"
installed=
echo "=== package: passed"
