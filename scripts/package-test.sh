#!/usr/bin/env bash
# The Debian package from its user's seat: builds the .deb from the default build, checks it
# (lintian, desktop-file-validate, appstreamcli), installs it with apt-get, checks the
# system unit's sandbox (an exposure of 2.5 at most in systemd-analyze security), starts the
# installed `Vellumor --headless` as an unprivileged user with a fresh HOME against a simulated
# board, under the unit's seccomp filter and memory limits (scripts/unit-sandbox.py),
# checks that the user's folder was made and that the board shows the default messages (and
# that `vellumorctl status` answers, where it is built); starts `vellumord` as the system unit
# would and checks that root and a member of the group vellumor may use its socket and nobody
# else, and that `vellumorctl mqtt` finds the configuration where the manual says; runs the
# installed bash completion in an interactive bash; then removes and purges the package and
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
cmake --build --preset default -j "$jobs" --target Vellumor vellumord vellumor-test-board vellumor-virtual-board \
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
  [ -n "${service_pid:-}" ] && kill "$service_pid" 2>/dev/null || true
  [ -n "$made_user" ] && userdel "$made_user" 2>/dev/null || true
  [ -n "${made_runtime:-}" ] && rm -rf /run/vellumor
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

echo "=== package: manual, documentation, completions, virtual board"
for path in /usr/share/man/man5/vellumor.conf.5.gz /usr/share/man/man1/vellumorctl.1.gz \
  /usr/share/man/man1/vellumor-virtual-board.1.gz /usr/share/doc/vellumor/control.md.gz \
  /usr/share/doc/vellumor/README.md.gz /usr/share/zsh/vendor-completions/_vellumorctl \
  /usr/share/fish/vendor_completions.d/vellumorctl.fish /usr/bin/vellumor-virtual-board; do
  [ -s "$path" ] || fail "the package has no $path"
done
zgrep -q "Home Assistant and MQTT" /usr/share/doc/vellumor/README.md.gz || fail "the doc folder lacks the MQTT topics"
as_user env QT_QPA_PLATFORM=offscreen vellumor-virtual-board --help >/dev/null ||
  fail "vellumor-virtual-board --help failed"
if command -v vellumorctl >/dev/null; then
  as_user vellumorctl --version | grep -q "^vellumorctl " || fail "vellumorctl --version failed"
  as_user vellumorctl mqtt --help >/dev/null || fail "vellumorctl mqtt --help failed"
  # The installed bash completion, found by bash-completion's own loader.
  if [ -r /usr/share/bash-completion/bash_completion ] && command -v python3 >/dev/null; then
    python3 tests/cli/completion_test.py bash /usr/bin/vellumorctl \
      /usr/share/bash-completion/completions/vellumorctl || fail "the installed bash completion is wrong"
  fi

  echo "=== package: the system service's socket and configuration"
  # As the system unit starts it: its user, its Environment= lines, its state and runtime folders.
  unit=/usr/lib/systemd/system/vellumor.service
  mapfile -t unit_env < <(sed -n 's/^Environment=//p' "$unit")
  [ ! -e /run/vellumor ] || fail "/run/vellumor exists already (is the system service running?)"
  made_runtime=1
  install -d -o vellumor -g vellumor -m 755 /run/vellumor
  install -d -o vellumor -g vellumor -m 750 /var/lib/vellumor
  install -d -o vellumor -g vellumor -m 700 "$work/no-board"
  # exec: started with &, the background subshell becomes the service, so $! gets the signal.
  as_service() {
    exec setpriv --reuid=vellumor --regid=vellumor --init-groups -- env -i HOME=/var/lib/vellumor \
      STATE_DIRECTORY=/var/lib/vellumor PATH=/usr/bin:/bin LANG=C.UTF-8 \
      VELLUMOR_HID_SOCKETS="$work/no-board" "${unit_env[@]}" "$@"
  }
  as_service /usr/bin/vellumord >"$work/service.log" 2>&1 &
  service_pid=$!
  socket=/run/vellumor/vellumor/control.sock
  for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.2; done
  [ -S "$socket" ] || { cat "$work/service.log" >&2; fail "the system service made no socket at $socket"; }
  grep -q -- "--socket $socket" <(zcat /usr/share/man/man1/vellumorctl.1.gz | sed 's/\\-/-/g') ||
    fail "vellumorctl(1) does not name the system socket $socket"
  timeout 20 vellumorctl --socket "$socket" --json status | grep -q '"ok":true' ||
    fail "root may not use the system service's socket"
  usermod -aG vellumor "$user"
  as_user timeout 20 vellumorctl --socket "$socket" --json status | grep -q '"ok":true' ||
    fail "a member of the group vellumor may not use the system service's socket"
  gpasswd -d "$user" vellumor >/dev/null
  if setpriv --reuid=nobody --regid=nogroup --clear-groups -- env -i PATH=/usr/bin:/bin \
    timeout 20 vellumorctl --socket "$socket" status >/dev/null 2>&1; then
    fail "a user outside the group vellumor may use the system service's socket"
  fi
  # Where the service reads vellumor.conf: the folder its unit sets, the one vellumor.conf(5) names.
  conf=$( (as_service vellumorctl mqtt show) | sed -n 's/^file: //p')
  [ "$conf" = /var/lib/vellumor/.config/vellumor/vellumor.conf ] ||
    fail "the system service reads its vellumor.conf from $conf"
  zcat /usr/share/man/man5/vellumor.conf.5.gz | sed 's/\\-/-/g' | grep -q "$conf" ||
    fail "vellumor.conf(5) does not say the system service reads $conf"
  kill -TERM "$service_pid"
  wait "$service_pid" || { cat "$work/service.log" >&2; fail "SIGTERM ended the system service with an error"; }
  service_pid=
  rm -rf /run/vellumor /var/lib/vellumor
  made_runtime=
fi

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
