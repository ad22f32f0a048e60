# shellcheck shell=bash
# Sourced by test.sh: a private PostgreSQL cluster for the reads-database tests.
#
# pg_start makes a cluster in a temporary folder (initdb as an unprivileged user: the "postgres"
# system user when this runs as root, else the calling user), listening on 127.0.0.1 at a free
# port and on a Unix socket in that folder, with TLS from a self-signed certificate made here and
# every connection asking for a scram-sha-256 password. It exports for the tests:
#   QM_PG_HOST, QM_PG_PORT     TCP address of the cluster
#   QM_PG_SOCKET_DIR           folder of its Unix socket
#   QM_PG_CAFILE               the certificate to verify the server with (sslmode=verify-full)
#   QM_PG_ADMIN_USER           the cluster's superuser; its password is in QM_PG_PASSFILE
#   QM_PG_PASSFILE             a pgpass file with the superuser's password
#   QM_PG_ADMIN                an admin connection string (passwordless: libpq finds the passfile)
#   QM_PG_CTL                  pg_ctl for this cluster, run as its owner ("$QM_PG_CTL stop -m fast")
# pg_stop stops the cluster and removes its folder. Only a cluster started here is stopped here.

PG_LOG=${PG_LOG:-build/postgres.log}
PG_DIR=

pg_bin() {
  local dir
  dir=$(find /usr/lib/postgresql -maxdepth 2 -name bin -type d 2>/dev/null | sort -V | tail -n 1)
  [ -n "$dir" ] && [ -x "$dir/initdb" ] && echo "$dir"
}

pg_free_port() {
  python3 - <<'EOF' 2>/dev/null || echo $((20000 + RANDOM % 20000))
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
EOF
}

pg_start() {
  local bin owner=() port password
  bin=$(pg_bin) || { echo "postgres.sh: no PostgreSQL server installed" >&2; return 1; }
  command -v openssl >/dev/null || { echo "postgres.sh: openssl missing" >&2; return 1; }
  PG_DIR=$(mktemp -d /tmp/qm738-pg.XXXXXX)
  chmod 755 "$PG_DIR"
  if [ "$(id -u)" -eq 0 ]; then
    # The server refuses to run as root.
    getent passwd postgres >/dev/null || useradd --system --no-create-home --shell /usr/sbin/nologin postgres
    owner=(runuser -u postgres --)
  fi
  port=$(pg_free_port)
  password=$(openssl rand -hex 16)
  printf '%s\n' "$password" >"$PG_DIR/admin.pw"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
    -keyout "$PG_DIR/server.key" -out "$PG_DIR/server.crt" >/dev/null 2>&1 || return 1
  chmod 600 "$PG_DIR/server.key"
  [ ${#owner[@]} -eq 0 ] || chown postgres "$PG_DIR" "$PG_DIR/admin.pw" "$PG_DIR/server.key" "$PG_DIR/server.crt"
  "${owner[@]}" "$bin/initdb" -D "$PG_DIR/data" -U qm_admin --pwfile="$PG_DIR/admin.pw" \
    --auth=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$PG_DIR/initdb.log" 2>&1 ||
    { cat "$PG_DIR/initdb.log" >&2; return 1; }
  rm -f "$PG_DIR/admin.pw"
  cat >>"$PG_DIR/data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$PG_DIR'
ssl = on
ssl_cert_file = '$PG_DIR/server.crt'
ssl_key_file = '$PG_DIR/server.key'
password_encryption = 'scram-sha-256'
max_connections = 60
EOF
  cat >"$PG_DIR/data/pg_hba.conf" <<EOF
local all all scram-sha-256
host  all all 127.0.0.1/32 scram-sha-256
EOF
  "${owner[@]}" "$bin/pg_ctl" -D "$PG_DIR/data" -l "$PG_DIR/server.log" -w -t 30 start >/dev/null ||
    { cat "$PG_DIR/server.log" >&2; return 1; }
  printf '127.0.0.1:%s:*:qm_admin:%s\n%s:%s:*:qm_admin:%s\n' "$port" "$password" "$PG_DIR" "$port" \
    "$password" >"$PG_DIR/admin.pgpass"
  chmod 600 "$PG_DIR/admin.pgpass"
  export QM_PG_HOST=127.0.0.1 QM_PG_PORT=$port QM_PG_SOCKET_DIR=$PG_DIR QM_PG_CAFILE=$PG_DIR/server.crt
  export QM_PG_ADMIN_USER=qm_admin QM_PG_PASSFILE=$PG_DIR/admin.pgpass
  export QM_PG_ADMIN="host=127.0.0.1 port=$port user=qm_admin dbname=postgres sslmode=require passfile=$PG_DIR/admin.pgpass"
  QM_PG_CTL="$bin/pg_ctl -D $PG_DIR/data -l $PG_DIR/server.log -w -t 30"
  [ ${#owner[@]} -eq 0 ] || QM_PG_CTL="runuser -u postgres -- $QM_PG_CTL"
  export QM_PG_CTL
  psql "$QM_PG_ADMIN" -Atqc "select 'postgres.sh: PostgreSQL ' || current_setting('server_version') || ' on port $port, ssl ' || current_setting('ssl')"
}

pg_stop() {
  [ -n "${PG_DIR:-}" ] || return 0
  if [ -f "$PG_DIR/data/postmaster.pid" ]; then
    $QM_PG_CTL stop -m fast >/dev/null 2>&1 || true
  fi
  # The server's log stays under build/ for reading after the run.
  { mkdir -p "$(dirname "$PG_LOG")"; cp "$PG_DIR/server.log" "$PG_LOG"; } 2>/dev/null || true
  rm -rf "$PG_DIR"
  PG_DIR=
  unset QM_PG_HOST QM_PG_PORT QM_PG_SOCKET_DIR QM_PG_CAFILE QM_PG_ADMIN_USER QM_PG_PASSFILE QM_PG_ADMIN QM_PG_CTL
}
