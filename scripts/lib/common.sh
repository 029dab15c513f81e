# Shared by the run and test commands. Source it; it defines functions only.

ZARVI_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# A free TCP port on 127.0.0.1.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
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
