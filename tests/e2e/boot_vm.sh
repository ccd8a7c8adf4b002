#!/usr/bin/env bash
# Boots the test's virtual machine and judges it: passes only when the
# guest prints "E2E PASS".
#
#   boot_vm.sh --kernel FILE --initrd FILE --append TEXT --log FILE
#              [--timeout SECONDS]
#
# Which accelerator runs is decided by evidence, not by the presence of
# /dev/kvm alone:
#   QUILLON_E2E_ACCEL=auto (the default): KVM when /dev/kvm is usable, else
#       software emulation (TCG). Under KVM the kernel's first line comes
#       within a few seconds; when nothing of the kernel or the test program
#       comes within QUILLON_E2E_KVM_PROBE seconds (30), or qemu ends early
#       without a result (some hosts refuse the emulated CPU's model
#       registers), qemu is stopped and the machine boots again under TCG.
#   QUILLON_E2E_ACCEL=kvm: KVM only, no fallback; fails when /dev/kvm is not
#       usable.
#   QUILLON_E2E_ACCEL=tcg: software emulation only.
# QUILLON_E2E_KVM_DEVICE names the KVM device (/dev/kvm); the test of this
# script points it at a file of its own.
set -euo pipefail

kernel= initrd= append= log= timeout=180
while [ $# -gt 0 ]; do
    case $1 in
    --kernel) kernel=$2; shift 2 ;;
    --initrd) initrd=$2; shift 2 ;;
    --append) append=$2; shift 2 ;;
    --log) log=$2; shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    *) echo "boot_vm.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done

fail() {
    echo "E2E FAIL: $*" >&2
    exit 1
}

[ -n "$kernel" ] && [ -n "$initrd" ] && [ -n "$log" ] ||
    fail "usage: boot_vm.sh --kernel FILE --initrd FILE --append TEXT --log FILE [--timeout SECONDS]"
command -v qemu-system-x86_64 >/dev/null ||
    fail "qemu-system-x86_64 not found: install the Debian package qemu-system-x86 (scripts/setup test does)"

mode=${QUILLON_E2E_ACCEL:-auto}
probe=${QUILLON_E2E_KVM_PROBE:-30}
kvm_device=${QUILLON_E2E_KVM_DEVICE:-/dev/kvm}
case $mode in
auto | kvm | tcg) ;;
*) fail "QUILLON_E2E_ACCEL=$mode: give auto, kvm or tcg" ;;
esac
[[ $probe =~ ^[1-9][0-9]*$ ]] || fail "QUILLON_E2E_KVM_PROBE=$probe: give a whole number of seconds"
kvm_usable=
[ -r "$kvm_device" ] && [ -w "$kvm_device" ] && kvm_usable=1

# The console without carriage returns and the firmware's terminal escapes.
plain_text() {
    tr -d '\r' | sed -u -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1b[A-Za-z]//g'
}

# Something of the guest has been printed: a kernel line (the distribution's
# kernels stamp each with its time) or a line of the test program. The
# firmware's lines ("SeaBIOS ...", "Booting from ROM...") do not count.
guest_spoke() {
    grep -q -E '^(\[ *[0-9]+\.[0-9]+\]|E2E )' "$log"
}

# boot SECONDS_TO_FIRST_LINE ACCEL_ARGS...: runs qemu with its console in
# $log and on standard output; sets status (qemu's, 124 on the time limit)
# and silent (1 when it was stopped for printing nothing of the guest).
boot() {
    local first_line_limit=$1
    shift
    echo "e2e: booting $(basename "$kernel") ($*), time limit ${timeout}s"
    local start=$SECONDS status_file
    status_file=$(mktemp)
    : >"$log"
    silent=
    {
        timeout -k 5 "$timeout" qemu-system-x86_64 \
            -machine pc "$@" -cpu max -smp 1 -m 512M \
            -kernel "$kernel" -initrd "$initrd" -append "$append" \
            -nographic -vga none -no-reboot -nic none </dev/null 2>&1 &
        local qemu=$!
        echo "$qemu" >"$status_file.pid"
        wait "$qemu" && echo 0 >"$status_file" || echo $? >"$status_file"
    } | plain_text | tee "$log" &
    local console=$!
    if [ "$first_line_limit" -gt 0 ]; then
        while kill -0 "$console" 2>/dev/null; do
            if guest_spoke; then
                break
            fi
            if [ $((SECONDS - start)) -ge "$first_line_limit" ] && [ -s "$status_file.pid" ]; then
                silent=1
                # timeout passes the signal on to qemu.
                kill "$(cat "$status_file.pid")" 2>/dev/null || true
                break
            fi
            sleep 0.5
        done
    fi
    wait "$console" || true
    status=$(cat "$status_file")
    rm -f "$status_file" "$status_file.pid"
    if [ -n "$silent" ]; then
        echo "e2e: qemu stopped after $((SECONDS - start))s: the guest printed nothing"
    else
        echo "e2e: qemu ended after $((SECONDS - start))s with status $status"
    fi
}

tcg_reason=
case $mode in
tcg) tcg_reason="QUILLON_E2E_ACCEL=tcg" ;;
kvm)
    [ -n "$kvm_usable" ] || fail "QUILLON_E2E_ACCEL=kvm, but $kvm_device is not usable (read and write)"
    echo "e2e: accelerator kvm (QUILLON_E2E_ACCEL=kvm: no fallback)"
    boot 0 -accel kvm
    ;;
auto)
    if [ -z "$kvm_usable" ]; then
        tcg_reason="$kvm_device is not usable (read and write)"
    else
        echo "e2e: accelerator kvm ($kvm_device is usable; software emulation if the guest prints nothing within ${probe}s)"
        boot "$probe" -accel kvm
        if [ -n "$silent" ]; then
            tcg_reason="under KVM the guest printed nothing within ${probe}s"
        elif [ "$status" -ne 0 ] && [ "$status" -ne 124 ] && [ "$status" -ne 137 ] &&
            ! grep -q 'E2E ' "$log"; then
            tcg_reason="qemu could not run under KVM (status $status before the test began)"
        fi
    fi
    ;;
esac
if [ -n "$tcg_reason" ]; then
    echo "e2e: accelerator tcg, software emulation ($tcg_reason)"
    boot 0 -accel tcg
fi

[ "$status" -ne 124 ] && [ "$status" -ne 137 ] || fail "no result within ${timeout}s"
grep -q 'E2E FAIL' "$log" && fail "a check failed (see above)"
grep -q 'E2E PASS' "$log" || fail "the virtual machine ended without a result (status $status)"
echo "e2e: passed"
