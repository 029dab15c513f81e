"""Prints (or, imported, gives) a free loopback port for a server that binds
it a moment later (a broker, the local service): outside the kernel's range
of ephemeral ports, so that no port bound to 0 and no outgoing connection's
source port takes it in between."""
import secrets
import socket


def free_port():
    first, low = 20000, 32768
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        pass
    picker = secrets.SystemRandom()
    for _ in range(50 if low - first > 100 else 0):
        port = picker.randrange(first, low)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


if __name__ == "__main__":
    print(free_port())
