#!/usr/bin/env bash
# What the Python module costs, each part against a t417sim of its own on a pseudo-terminal, with
# the settings of the readout's benchmark (9600 baud, 24-bit words, bipolar, channel 3, gain 1,
# about 1027 Hz, averaging 1) from a KESTOVAN.CFG:
#
#   bench/python.sh [build folder] [read seconds] [sweeps]
#
# 1. m.read(1000) back to back (bench/python_bench.py read) and bench/reference_reader, at the
#    same time: readings per second (the conversions each t417sim served, counted on SIGUSR1) and
#    CPU per reading (/proc/PID/schedstat over the readings) over [read seconds] (default 30), and
#    the ratios of the two.
# 2. The 50-point sweep, [sweeps] times (default 3): DAC A set, then 20 readings, at each of 50
#    steps over 0-5 V, once in one Python session (python_bench.py sweep) and once as the shell
#    loop of `kestovan dac` and `kestovan read --count 20` a script writes today. Against the
#    module's own reading time: 1000 readings at the reference reader's rate of part 1.
set -euo pipefail
build=${1:-build}
read_seconds=${2:-30}
sweeps=${3:-3}
source "$(dirname "$0")/lib.sh"
reference_reader=$(realpath "$build/bench/reference_reader")
bench_script=$(realpath "$(dirname "$0")/python_bench.py")
export PYTHONPATH
PYTHONPATH=$(realpath "$build/python")

work="$E2E_DIR/python"
mkdir -p "$work"
config=$work/KESTOVAN.CFG
printf '0,128,19,3,0,0\r\n0,0,"COM1:",512,1,0,1,1027,128\r\n0,0,0,0,0,0\r\n0\r\n0,0,0,1,0,0\r\n' \
    >"$config"

us_per_reading() { echo "scale=2; $1 / 1000 / $2" | bc; }

echo "$(date -u +%Y-%m-%d), $(nproc) cores, load average $(cut -d ' ' -f 1-3 /proc/loadavg)," \
    "read ${read_seconds} s, ${sweeps} sweeps"

# 1. Both readers at once, so the machine's other load falls on both alike.
start_sim reference
"$reference_reader" "$reference_device" 100000 >/dev/null &
reference_pid=$!
started+=("$reference_pid")
start_sim reading
/usr/bin/python3 "$bench_script" read "$reading_device" "$config" >"$work/read.out" \
    2>"$work/read.err" &
python_pid=$!
started+=("$python_pid")
reading() { grep -q '^reading' "$work/read.out"; }
E2E_WAIT=20 e2e_poll sim_serving $reference_sim || {
    echo "the reference reader did not start" >&2
    exit 1
}
E2E_WAIT=30 e2e_poll reading || {
    echo "python_bench.py read did not start:" >&2
    cat "$work/read.err" >&2
    exit 1
}
sleep 1

w0=$(now)
rc0=$(sim_count $reference_sim) rn0=$(cpu_ns "$reference_pid")
pc0=$(sim_count $reading_sim) pn0=$(cpu_ns "$python_pid")
sleep "$read_seconds"
rc1=$(sim_count $reference_sim) rn1=$(cpu_ns "$reference_pid")
pc1=$(sim_count $reading_sim) pn1=$(cpu_ns "$python_pid")
w1=$(now)
wall=$(echo "$w1 - $w0" | bc)
r_readings=$((rc1 - rc0)) p_readings=$((pc1 - pc0))
r_rate=$(echo "scale=4; $r_readings / $wall" | bc)
p_rate=$(echo "scale=4; $p_readings / $wall" | bc)
r_us=$(us_per_reading $((rn1 - rn0)) "$r_readings")
p_us=$(us_per_reading $((pn1 - pn0)) "$p_readings")
printf '%-28s %8.2f readings/s (%d in %.2f s), %6.1f us CPU per reading\n' \
    "reference reader" "$r_rate" "$r_readings" "$wall" "$r_us"
printf '%-28s %8.2f readings/s (%d in %.2f s), %6.1f us CPU per reading\n' \
    "m.read(1000), back to back" "$p_rate" "$p_readings" "$wall" "$p_us"
printf '%-28s %8.4f of the reference rate (goal >= 0.995)\n' "m.read" \
    "$(echo "scale=6; $p_rate / $r_rate" | bc)"
printf '%-28s %8.4f times the reference CPU per reading (goal <= 1.3)\n' "m.read" \
    "$(echo "scale=6; $p_us / $r_us" | bc)"
stop_started

# 2. The sweep: the module's reading time is what no program can save.
module_time=$(echo "scale=4; 1000 / $r_rate" | bc)
start_sim sweeping
for ((i = 1; i <= sweeps; i++)); do
    python=$(/usr/bin/python3 "$bench_script" sweep "$sweeping_device" "$config" | cut -d ' ' -f 2)
    start=$(now)
    for step in $(seq 0 49); do
        volts=$(echo "scale=6; 5 * $step / 49" | bc)
        "$kestovan" dac --port "$sweeping_device" --config "$config" --quiet --a "$volts" \
            >/dev/null
        "$kestovan" read --port "$sweeping_device" --config "$config" --quiet --count 20 \
            --dac on -o /dev/null
    done
    shell=$(echo "$(now) - $start" | bc)
    printf 'sweep %d: module reading time %.2f s; Python %.2f s (%.3f of it, goal <= 1.2);' \
        "$i" "$module_time" "$python" "$(echo "scale=6; $python / $module_time" | bc)"
    printf ' shell loop %.1f s (%.1f times the Python sweep)\n' "$shell" \
        "$(echo "scale=4; $shell / $python" | bc)"
done
