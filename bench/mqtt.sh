#!/usr/bin/env bash
# What publishing costs `kestovan read`: the same run with and without --mqtt, side by side, and
# what reaches the broker.
#
#   bench/mqtt.sh [build folder] [seconds] [qos]
#
# `kestovan read -o /dev/null` and `kestovan read -o /dev/null --mqtt URL` at the same time, each
# on a t417sim of its own, with the settings of bench/headless.sh (9600 baud, 24-bit words,
# bipolar, channel 3, about 1027 Hz, averaging 1), over [seconds] (default 30): readings per
# second (the conversions each t417sim served, counted on SIGUSR1), CPU per reading (time on a
# processor of all the process's threads, /proc/PID/task/*/schedstat, over the readings), and
# their ratios. The broker is Debian's mosquitto on a free port of 127.0.0.1 with a configuration
# of this script's own; a subscriber counts the messages and the bytes (topic and payload) that
# reach it, per topic, and the broker's own CPU over the same window. [qos] is --mqtt-qos
# (default 1).
set -euo pipefail
build=${1:-build}
seconds=${2:-30}
qos=${3:-1}
source "$(dirname "$0")/lib.sh"

work="$E2E_DIR/mqtt"
mkdir -p "$work"
printf '0,128,19,3,0,0\r\n0,0,"COM1:",512,1,0,1,1027,128\r\n0,0,0,0,0,0\r\n0\r\n0,0,0,1,0,0\r\n' \
    >"$work/KESTOVAN.CFG"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nuser root\nallow_anonymous true\nlog_dest none\n' "$port" \
    >"$work/broker.conf"
"$(command -v mosquitto || echo /usr/sbin/mosquitto)" -c "$work/broker.conf" 2>/dev/null &
broker_pid=$!
started+=("$broker_pid")
broker_up() { python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null; }
E2E_WAIT=10 e2e_poll broker_up || {
    echo "mosquitto did not start" >&2
    exit 1
}
# One line per message: the seconds since the epoch, the bytes of topic and payload, the topic.
mosquitto_sub -h 127.0.0.1 -p "$port" -q 1 -t 'kestovan/#' -F '@s.@N %l %t' >"$work/messages" &
started+=("$!")

start_read() {  # name device option...
    local name=$1 device=$2
    shift 2
    (cd "$work" && exec env -u TERM "$kestovan" read --port "$device" --quiet -o /dev/null "$@" \
        </dev/null 2>"$work/$name.err") &
    started+=("$!")
    printf -v "${name}_pid" '%s' "$!"
}
must_run() {  # pid name
    kill -0 "$1" 2>/dev/null && return 0
    echo "kestovan read ($2) ended early:" >&2
    cat "$work/$2.err" >&2
    exit 1
}
# Every thread's time on a processor, in nanoseconds.
threads_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ n += $1 } END { printf "%d\n", n }'; }
us_per_reading() { echo "scale=2; $1 / 1000 / $2" | bc; }

echo "$(date -u +%Y-%m-%d), $(nproc) cores, load average $(cut -d ' ' -f 1-3 /proc/loadavg)," \
    "${seconds} s, --mqtt-qos $qos, no terminal"

start_sim plain
start_sim published
start_read plain "$plain_device"
start_read published "$published_device" --mqtt "mqtt://127.0.0.1:$port" --mqtt-id bench \
    --mqtt-qos "$qos"
E2E_WAIT=20 e2e_poll sim_serving $plain_sim || must_run "$plain_pid" plain
E2E_WAIT=20 e2e_poll sim_serving $published_sim || must_run "$published_pid" published
sleep 2  # past the calibration

w0=$(now)
bn0=$(threads_ns "$broker_pid")
pc0=$(sim_count $plain_sim) pn0=$(threads_ns "$plain_pid")
qc0=$(sim_count $published_sim) qn0=$(threads_ns "$published_pid")
sleep "$seconds"
pc1=$(sim_count $plain_sim) pn1=$(threads_ns "$plain_pid")
qc1=$(sim_count $published_sim) qn1=$(threads_ns "$published_pid")
bn1=$(threads_ns "$broker_pid")
w1=$(now)
must_run "$plain_pid" plain
must_run "$published_pid" published
wall=$(echo "$w1 - $w0" | bc)
p_readings=$((pc1 - pc0)) q_readings=$((qc1 - qc0))
p_rate=$(echo "scale=4; $p_readings / $wall" | bc)
q_rate=$(echo "scale=4; $q_readings / $wall" | bc)
p_us=$(us_per_reading $((pn1 - pn0)) "$p_readings")
q_us=$(us_per_reading $((qn1 - qn0)) "$q_readings")
printf '%-34s %8.2f readings/s (%d in %.2f s), %6.1f us CPU per reading\n' \
    "kestovan read -o /dev/null" "$p_rate" "$p_readings" "$wall" "$p_us"
printf '%-34s %8.2f readings/s (%d in %.2f s), %6.1f us CPU per reading\n' \
    "the same with --mqtt" "$q_rate" "$q_readings" "$wall" "$q_us"
printf '%-34s %8.4f of the rate without (goal >= 0.99)\n' "with --mqtt" \
    "$(echo "scale=6; $q_rate / $p_rate" | bc)"
printf '%-34s %8.4f times the CPU per reading without (goal <= 1.2)\n' "with --mqtt" \
    "$(echo "scale=6; $q_us / $p_us" | bc)"
# What reached the broker in the same window, per topic.
awk -v from="$w0" -v to="$w1" -v wall="$wall" '
    $1 >= from && $1 < to { n[$3]++; b[$3] += $2 + length($3); all_n++; all_b += $2 + length($3) }
    END {
        for (t in n) printf "%-34s %8.2f messages/s, %9.0f bytes/s\n", t, n[t] / wall, b[t] / wall
        printf "%-34s %8.2f messages/s, %9.0f bytes/s (topic and payload)\n", "to the broker, all",
            all_n / wall, all_b / wall
    }' "$work/messages"
printf '%-34s %8.3f %% CPU (its one publisher and one subscriber)\n' "the broker" \
    "$(echo "scale=6; 100 * ($bn1 - $bn0) / 1000000000 / $wall" | bc)"
stop_started
for name in plain published; do
    [ ! -s "$work/$name.err" ] || cat "$work/$name.err" >&2
done
