# Shared by the run and test commands. Source it; it defines functions only.

ZARVI_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# A free loopback port for a server started a moment later (see
# free_port.py: outside the kernel's ephemeral range).
free_port() {
  python3 "$ZARVI_ROOT/scripts/lib/free_port.py"
}

# Waits until 127.0.0.1:$1 accepts connections, for at most $2 seconds.
wait_for_port() {
  local port=$1 limit=${2:-30} i
  for ((i = 0; i < limit * 10; i++)); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# What the test tree (build/test) is configured with, by scripts/test and
# scripts/pictures alike, so that neither reconfigures the other's build.
ZARVI_TEST_TREE_ARGS="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DAPP_ENV=dev -DZARVI_DEBUG_INFO=lines"

# Configures and builds one configuration:
#   build_tree <dir> <cmake args…> [-- <build args, such as --target name>]
# Builds go through ccache when it is there, with paths taken relative to the
# checkout, so a second clone or work tree reuses the same objects.
# ZARVI_BUILD_JOBS bounds the parallel jobs (default: every core).
build_tree() {
  local dir=$1
  shift
  local configure_args=() build_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    configure_args+=("$1")
    shift
  done
  [ $# -gt 0 ] && shift
  build_args=("$@")
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$ZARVI_ROOT" CCACHE_NOHASHDIR=true
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$ZARVI_ROOT" -B "$dir" -G Ninja "${launcher[@]}" "${configure_args[@]}" >/dev/null
  cmake --build "$dir" --parallel "${ZARVI_BUILD_JOBS:-$(nproc)}" "${build_args[@]}"
}

# Configures a tree only when it has never been configured with these
# arguments (a configured tree re-runs CMake by itself when a CMake file
# changes), then builds only the named targets and what they need:
#   build_targets <dir> "<cmake args…>" <target…>
# ZARVI_BUILD_JOBS bounds the parallel jobs (all cores by default).
build_targets() {
  local dir=$1 args=$2
  shift 2
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$ZARVI_ROOT" CCACHE_NOHASHDIR=true
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  local stamp="$dir/zarvi-configure-args" wanted
  wanted="$args ${launcher[*]}"
  if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$wanted" ]; then
    # shellcheck disable=SC2086 # the arguments are words
    cmake -S "$ZARVI_ROOT" -B "$dir" -G Ninja "${launcher[@]}" $args >/dev/null
    printf '%s' "$wanted" >"$stamp"
  fi
  local targets=() target
  for target in "$@"; do targets+=(--target "$target"); done
  cmake --build "$dir" --parallel "${ZARVI_BUILD_JOBS:-$(nproc)}" "${targets[@]}"
}

# The program as the run command builds it (the development configuration
# that reads the local service's and broker's addresses from its start
# environment), with the local service and the stand-in models:
#   build_run_program <dir>
build_run_program() {
  build_targets "$1" \
    "-DCMAKE_BUILD_TYPE=RelWithDebInfo -DAPP_ENV=dev -DZARVI_BUILD_TESTS=OFF -DZARVI_BUILD_BENCH=OFF -DAPI_BASE_URL= -DRABBITMQ_URL=" \
    Zarvi app zarvi-local-service sam_standins
}

# A private RabbitMQ broker on loopback: start_rabbitmq <port> <folder>.
# Sets RABBITMQ_PID and EPMD_PID; stop_rabbitmq ends both by pid.
start_rabbitmq() {
  local port=$1 base=$2
  mkdir -p "$base/mnesia" "$base/log" "$base/home"
  local epmd_port dist_port
  epmd_port=$(free_port)
  dist_port=$(free_port)
  export ERL_EPMD_ADDRESS=127.0.0.1 ERL_EPMD_PORT=$epmd_port
  epmd -address 127.0.0.1 -port "$epmd_port" >"$base/log/epmd.log" 2>&1 &
  EPMD_PID=$!
  HOME="$base/home" \
  RABBITMQ_NODENAME="rabbit@localhost" \
  RABBITMQ_NODE_IP_ADDRESS=127.0.0.1 \
  RABBITMQ_NODE_PORT="$port" \
  RABBITMQ_DIST_PORT="$dist_port" \
  RABBITMQ_MNESIA_BASE="$base/mnesia" \
  RABBITMQ_LOG_BASE="$base/log" \
  RABBITMQ_PID_FILE="$base/rabbitmq.pid" \
  RABBITMQ_ENABLED_PLUGINS_FILE="$base/enabled_plugins" \
    /usr/lib/rabbitmq/bin/rabbitmq-server >"$base/log/server.out" 2>&1 &
  RABBITMQ_LAUNCHER_PID=$!
  echo "[]." >"$base/enabled_plugins"
  if ! wait_for_port "$port" 60; then
    echo "RabbitMQ did not start on port $port; see $base/log" >&2
    tail -20 "$base/log/server.out" >&2 || true
    stop_rabbitmq "$base"
    return 1
  fi
  RABBITMQ_PID=$(cat "$base/rabbitmq.pid" 2>/dev/null || echo "$RABBITMQ_LAUNCHER_PID")
}

stop_rabbitmq() {
  local base=$1 pid
  pid=$(cat "$base/rabbitmq.pid" 2>/dev/null || echo "${RABBITMQ_LAUNCHER_PID:-}")
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  if [ -n "${RABBITMQ_LAUNCHER_PID:-}" ]; then
    kill -TERM "$RABBITMQ_LAUNCHER_PID" 2>/dev/null || true
  fi
  if [ -n "${EPMD_PID:-}" ]; then
    kill -TERM "$EPMD_PID" 2>/dev/null || true
    wait "$EPMD_PID" 2>/dev/null || true
  fi
}

# A desktop session's services for a machine that has none (a server, a bare
# virtual display): a private D-Bus session bus and a GNOME keyring on it, so
# that the credential store has a secret service. Does nothing when a session
# bus is already there. start_desktop_session <folder>; sets DESKTOP_PIDS.
#
# On a terminal the keyring is kept in the user's data folder and unlocked
# with a password asked for here, as a desktop login would: a new keyring's
# password is asked twice, a wrong one is said so and asked again (or the
# keyring is started anew, the old one kept aside). Without a terminal, or
# with ZARVI_KEYRING=temporary, it lives in <folder> for this run only, with a
# random password: nothing is asked and nothing remembered.
start_desktop_session() {
  local base=$1
  DESKTOP_PIDS=()
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && return 0
  command -v dbus-daemon >/dev/null 2>&1 || return 0
  mkdir -p "$base/dbus"
  local address
  # In sessions of their own, like the local service: a signal to the run
  # command's process group must not end them while the program shuts down.
  setsid dbus-daemon --session --nofork --print-address=3 --address="unix:path=$base/dbus/bus" \
    3>"$base/dbus/address" >"$base/dbus/log" 2>&1 &
  DESKTOP_PIDS+=($!)
  for _ in $(seq 1 100); do [ -s "$base/dbus/address" ] && break; sleep 0.05; done
  address=$(head -1 "$base/dbus/address" 2>/dev/null || true)
  if [ -z "$address" ]; then
    echo "no private session bus could be started; the password cannot be remembered" >&2
    return 0
  fi
  export DBUS_SESSION_BUS_ADDRESS="$address"
  command -v gnome-keyring-daemon >/dev/null 2>&1 || return 0

  if [ "${ZARVI_KEYRING:-}" = temporary ] || [ ! -t 0 ]; then
    mkdir -p -m 700 "$base/keyring"
    local password
    password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
    echo "remembered sign-ins are kept in a keyring for this run only"
    start_keyring "$base" "$base/keyring" "$password" || true
    return 0
  fi

  local keyring_home="${XDG_DATA_HOME:-$HOME/.local/share}/zarvi/run-keyring"
  local keyring_file="$keyring_home/keyrings/login.keyring"
  mkdir -p -m 700 "$keyring_home"
  local password answer
  if [ -e "$keyring_file" ]; then
    while true; do
      read -r -s -p "Password of Zarvi's keyring on this machine: " password
      echo
      if start_keyring "$base" "$keyring_home" "$password"; then
        password=""
        return 0
      fi
      echo "That is not the password of Zarvi's keyring."
      read -r -p "Press Enter to try again, or type \"new\" to start a new keyring (the old one is kept aside): " answer
      if [ "$answer" = new ]; then
        local aside
        aside="$keyring_file.old-$(date +%Y%m%d-%H%M%S)"
        mv "$keyring_file" "$aside"
        echo "the old keyring is kept as $aside"
        break
      fi
    done
  fi
  local again
  while true; do
    read -r -s -p "New password for Zarvi's keyring on this machine (remembered sign-ins are kept in it): " password
    echo
    if [ -z "$password" ]; then
      echo "The password cannot be empty."
      continue
    fi
    read -r -s -p "The same password again: " again
    echo
    [ "$password" = "$again" ] && break
    echo "The two passwords differ; once more."
  done
  again=""
  start_keyring "$base" "$keyring_home" "$password" || echo "the new keyring could not be unlocked; see $base/keyring.log" >&2
  password=""
}

# Starts the keyring daemon on the session bus with the keyring of
# <keyring home> (made when there is none) and unlocks it with <password>:
# start_keyring <folder> <keyring home> <password>. False, with no daemon
# left running, when the keyring stays locked: the password is wrong.
start_keyring() {
  local base=$1 keyring_home=$2 password=$3 runtime
  # A runtime folder of its own for every attempt, so the daemon of a retry
  # never meets the sockets the stopped daemon of a wrong password left (a
  # retry's daemon once aborted at start). The log keeps every attempt.
  runtime=$(mktemp -d "$base/keyring-runtime.XXXXXX")
  printf '%s' "$password" | XDG_DATA_HOME="$keyring_home" XDG_RUNTIME_DIR="$runtime" \
    setsid gnome-keyring-daemon --foreground --components=secrets --unlock >>"$base/keyring.log" 2>&1 &
  local pid=$! locked=""
  # The login collection says whether the password opened it. It is asked
  # only once the daemon holds the service's name: a call to a name nobody
  # holds would have the bus start a keyring daemon of its own.
  for _ in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || break
    if has_bus_name org.freedesktop.secrets; then
      locked=$(dbus-send --session --print-reply --dest=org.freedesktop.secrets \
        /org/freedesktop/secrets/collection/login org.freedesktop.DBus.Properties.Get \
        string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null | awk '/boolean/ {print $3}' || true)
      [ -n "$locked" ] && break
    fi
    sleep 0.05
  done
  if [ "$locked" = false ]; then
    DESKTOP_PIDS+=("$pid")
    return 0
  fi
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # Its name leaves the bus with it: the next daemon takes the name again.
  for _ in $(seq 1 100); do
    has_bus_name org.freedesktop.secrets || break
    sleep 0.05
  done
  return 1
}

# Whether someone holds <name> on the session bus (asking starts nobody).
has_bus_name() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
}

stop_desktop_session() {
  local pid
  for pid in "${DESKTOP_PIDS[@]:-}"; do
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${DESKTOP_PIDS[@]:-}"; do
    [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
  done
  DESKTOP_PIDS=()
}

# The segmentation model manifest of a folder of stand-in models served at
# <base address>: write_sam_manifest <folder> <base address> (to stdout).
write_sam_manifest() {
  local dir=$1 base=$2
  python3 - "$dir" "$base" <<'PY'
import hashlib, json, os, sys
folder, base = sys.argv[1], sys.argv[2]
def entry(name):
    data = open(os.path.join(folder, name), "rb").read()
    return {"name": name, "url": base + name, "size": len(data), "sha256": hashlib.sha256(data).hexdigest()}
print(json.dumps({"encoder": entry("mobile_sam_image_encoder.onnx"),
                  "decoder": entry("sam_mask_decoder_single.onnx")}))
PY
}
