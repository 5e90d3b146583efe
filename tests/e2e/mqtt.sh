#!/usr/bin/env bash
# `kestovan read|scan --mqtt` against a real broker: Debian's mosquitto, started here on a free
# port of 127.0.0.1 with a configuration of this test's own, and mosquitto_sub keeping every
# message. What is published equals the CSV rows of the same run, over TCP and over TLS with a CA
# of the test's own; with --mqtt alone nothing goes to standard output; a clean end leaves
# offline, SIGKILL leaves it as the Last Will; a wrong password or a refused certificate ends the
# run with status 1 before the module hears a byte; a password file that cannot be read is a
# usage error.
# Usage: mqtt.sh KESTOVAN T417SIM
source "$(dirname "$0")/lib.sh"
kestovan=$(realpath "$1")
t417sim=$2
check_published=$(realpath "$(dirname "$0")/check_published.py")

broker_pid=
subscriber_pid=
reader=
mqtt_cleanup() {
    for pid in $reader $subscriber_pid $broker_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    e2e_cleanup
}
trap mqtt_cleanup EXIT

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port=$(free_port)
tls_port=$(free_port)
mosquitto=$(command -v mosquitto || echo /usr/sbin/mosquitto)
mosquitto_passwd -c -b "$E2E_DIR/passwords" lab s3cret >/dev/null 2>&1
# A CA of the test's own, and the broker's certificate for 127.0.0.1 signed by it.
(
    cd "$E2E_DIR"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 \
        -subj /CN=kestovan-e2e-ca
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1
    printf 'subjectAltName=IP:127.0.0.1\n' >server.ext
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt \
        -days 2 -extfile server.ext
) >/dev/null 2>&1 || e2e_fail "openssl could not make the certificates"
cat >"$E2E_DIR/broker.conf" <<CONF
per_listener_settings false
user root
allow_anonymous false
password_file $E2E_DIR/passwords
log_dest file $E2E_DIR/broker.log
listener $port 127.0.0.1
listener $tls_port 127.0.0.1
cafile $E2E_DIR/ca.crt
certfile $E2E_DIR/server.crt
keyfile $E2E_DIR/server.key
CONF
"$mosquitto" -c "$E2E_DIR/broker.conf" 2>/dev/null &
broker_pid=$!
broker_up() { python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null; }
E2E_WAIT=10 e2e_poll broker_up || e2e_fail "mosquitto did not start: $(cat "$E2E_DIR/broker.log")"

messages="$E2E_DIR/messages"
subscribe() {
    if [ -n "$subscriber_pid" ]; then kill "$subscriber_pid" 2>/dev/null || true; fi
    : >"$messages"
    mosquitto_sub -h 127.0.0.1 -p "$port" -u lab -P s3cret -q 1 -t 'kestovan/#' -F '%j' \
        >"$messages" &
    subscriber_pid=$!
    sleep 0.5
}
# The JSON line of the last message on a topic.
last_on() { grep -F "\"topic\":\"$1\"" "$messages" | tail -n 1; }
shows_last() { last_on "$1" | grep -qF "\"payload\":\"$2\""; }
published_on() { [ -n "$(last_on "$1")" ]; }

cd "$E2E_WORK"
url="mqtt://lab@127.0.0.1:$port"
echo s3cret >"$E2E_DIR/password"

# 300 readings at the fastest rate, written to a file and published: the same rows, once each,
# in order. The run ends with offline.
subscribe
headless_run "$kestovan" read --simulate --channel 2 --rate 1027.96 --count 300 \
    -o "$E2E_DIR/read.csv" --mqtt "$url" --mqtt-id bench-1 --mqtt-password-file "$E2E_DIR/password"
[ "$status" = 0 ] || e2e_fail "read --mqtt: status $status: $(cat "$E2E_DIR/err")"
E2E_WAIT=5 e2e_poll shows_last kestovan/bench-1/status offline ||
    e2e_fail "no offline at the end: $(last_on kestovan/bench-1/status)"
python3 "$check_published" readout "$E2E_DIR/read.csv" "$messages" bench-1
last_on kestovan/bench-1/info | grep -qF '\"command\": \"read\"' ||
    e2e_fail "no info: $(last_on kestovan/bench-1/info)"

# With --mqtt alone nothing goes to standard output; KESTOVAN_MQTT_PASSWORD is the password.
subscribe
KESTOVAN_MQTT_PASSWORD=s3cret headless_run "$kestovan" read --simulate --count 5 --mqtt "$url" \
    --mqtt-id only-published
[ "$status" = 0 ] || e2e_fail "read --mqtt alone: status $status: $(cat "$E2E_DIR/err")"
[ ! -s "$E2E_DIR/out" ] || e2e_fail "read --mqtt alone wrote to standard output"
E2E_WAIT=5 e2e_poll shows_last kestovan/only-published/status offline ||
    e2e_fail "read --mqtt alone: no offline"

# Three Normal scans: one message each, the rows of the file.
subscribe
headless_run "$kestovan" scan --simulate --rate 1027.96 --type normal --codes 0=0-3 \
    --codes 2=5-6 --interval 0.5 --scans 3 -o "$E2E_DIR/scan.csv" --mqtt "$url" --mqtt-id scan-1 \
    --mqtt-password-file "$E2E_DIR/password"
[ "$status" = 0 ] || e2e_fail "scan --mqtt: status $status: $(cat "$E2E_DIR/err")"
E2E_WAIT=5 e2e_poll shows_last kestovan/scan-1/status offline || e2e_fail "scan: no offline"
python3 "$check_published" scan "$E2E_DIR/scan.csv" "$messages" scan-1
[ "$(grep -cF '"topic":"kestovan/scan-1/scans"' "$messages")" = 3 ] ||
    e2e_fail "not one message per scan"

# SIGKILL leaves no time for offline: the broker gives the Last Will.
subscribe
env -u TERM "$kestovan" read --simulate --rate 1027.96 --mqtt "$url" --mqtt-id killed \
    --mqtt-password-file "$E2E_DIR/password" </dev/null >/dev/null 2>"$E2E_DIR/err" &
reader=$!
E2E_WAIT=10 e2e_poll published_on kestovan/killed/readings ||
    e2e_fail "the run published no readings: $(cat "$E2E_DIR/err")"
shows_last kestovan/killed/status online || e2e_fail "not online: $(last_on kestovan/killed/status)"
kill -KILL "$reader"
wait "$reader" 2>/dev/null || true
reader=
E2E_WAIT=5 e2e_poll shows_last kestovan/killed/status offline ||
    e2e_fail "no Last Will after SIGKILL: $(last_on kestovan/killed/status)"

# Over TLS, with the test's CA: the rows arrive as over plain TCP.
subscribe
tls_url="mqtts://lab@127.0.0.1:$tls_port"
headless_run "$kestovan" read --simulate --count 20 -o "$E2E_DIR/tls.csv" --mqtt "$tls_url" \
    --mqtt-id tls-1 --mqtt-ca "$E2E_DIR/ca.crt" --mqtt-password-file "$E2E_DIR/password"
[ "$status" = 0 ] || e2e_fail "read over TLS: status $status: $(cat "$E2E_DIR/err")"
E2E_WAIT=5 e2e_poll shows_last kestovan/tls-1/status offline || e2e_fail "TLS: no offline"
python3 "$check_published" readout "$E2E_DIR/tls.csv" "$messages" tls-1

# A wrong password: status 1 at once, naming the broker and the reason; the module hears nothing.
sim_start "$t417sim" --trace-sent "$E2E_DIR/sent"
echo wrong >"$E2E_DIR/wrong"
started=$SECONDS
headless_run "$kestovan" read --port "$device" --count 5 --mqtt "$tls_url" \
    --mqtt-ca "$E2E_DIR/ca.crt" --mqtt-password-file "$E2E_DIR/wrong"
[ "$status" = 1 ] || e2e_fail "a wrong password: status $status"
grep -qF "kestovan: mqtts://127.0.0.1:$tls_port: Connection Refused: not authorised." \
    "$E2E_DIR/err" || e2e_fail "a wrong password: $(cat "$E2E_DIR/err")"
[ $((SECONDS - started)) -le 3 ] || e2e_fail "a wrong password took $((SECONDS - started)) s"
[ "$(sim_sent_count)" = 0 ] || e2e_fail "a wrong password: the module was sent $(sim_sent_count) bytes"

# A broker whose certificate the system's CAs do not vouch for is refused the same way.
headless_run "$kestovan" read --port "$device" --count 5 --mqtt "$tls_url" \
    --mqtt-password-file "$E2E_DIR/password"
[ "$status" = 1 ] || e2e_fail "a refused certificate: status $status"
grep -qF "kestovan: mqtts://127.0.0.1:$tls_port: TLS: certificate verify failed" "$E2E_DIR/err" ||
    e2e_fail "a refused certificate: $(cat "$E2E_DIR/err")"
[ "$(sim_sent_count)" = 0 ] || e2e_fail "a refused certificate: the module heard a byte"

# A password file that cannot be read is a usage error.
headless_run "$kestovan" read --port "$device" --count 5 --mqtt "$url" \
    --mqtt-password-file "$E2E_DIR/none"
[ "$status" = 2 ] || e2e_fail "a missing password file: status $status"
grep -qF "$E2E_DIR/none cannot be read" "$E2E_DIR/err" ||
    e2e_fail "a missing password file: $(cat "$E2E_DIR/err")"
echo "mqtt: ok"
