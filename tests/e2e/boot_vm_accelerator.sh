#!/usr/bin/env bash
# How boot_vm.sh chooses between KVM and software emulation, with a stand-in
# qemu-system-x86_64 early in PATH that prints the firmware's lines and then
# behaves as the case says when it is given -accel kvm: a guest that boots, a
# machine that hangs (prints nothing more), a qemu that aborts. No real
# virtual machine runs; the KVM device is a file of the test's own.
#   boot_vm_accelerator.sh SOURCE_DIR
set -uo pipefail
boot_vm=$1/tests/e2e/boot_vm.sh
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

mkdir "$dir/bin"
cat >"$dir/bin/qemu-system-x86_64" <<'EOF'
#!/usr/bin/env bash
echo "$*" >>"$STANDIN_CALLS"
printf 'SeaBIOS (version 1.16.2-debian-1.16.2-1)\r\n\r\n\r\nBooting from ROM...\r\n'
mode=guest
case " $* " in *" -accel kvm "*) mode=$STANDIN_UNDER_KVM ;; esac
case $mode in
hang) exec sleep 600 ;;
abort)
    echo "qemu-system-x86_64: error: failed to set MSR 0x10a to 0x0" >&2
    exit 134
    ;;
guest)
    printf '[    0.412345] Run /init as init process\r\n'
    printf 'E2E start: kernel 6.1.0-stand-in\r\nok   all\r\nE2E PASS\r\n'
    ;;
esac
EOF
chmod +x "$dir/bin/qemu-system-x86_64"
touch "$dir/kernel" "$dir/initrd" "$dir/kvm"

# case: name, QUILLON_E2E_ACCEL, KVM device (usable file or missing),
# the stand-in's behaviour under KVM, the status boot_vm.sh must end with,
# the accelerators of the boots in order, a text its output must hold.
cases=(
    "kvm works|auto|$dir/kvm|guest|0|kvm|accelerator kvm ($dir/kvm is usable"
    "kvm hangs after the firmware|auto|$dir/kvm|hang|0|kvm tcg|under KVM the guest printed nothing within 2s"
    "qemu aborts under kvm|auto|$dir/kvm|abort|0|kvm tcg|qemu could not run under KVM (status 134"
    "no kvm device|auto|$dir/none|guest|0|tcg|$dir/none is not usable"
    "tcg forced|tcg|$dir/kvm|guest|0|tcg|accelerator tcg, software emulation (QUILLON_E2E_ACCEL=tcg)"
    "kvm forced|kvm|$dir/kvm|guest|0|kvm|QUILLON_E2E_ACCEL=kvm: no fallback"
    "kvm forced, no device|kvm|$dir/none|guest|1||QUILLON_E2E_ACCEL=kvm, but $dir/none is not usable"
    "kvm forced, aborts|kvm|$dir/kvm|abort|1|kvm|the virtual machine ended without a result"
    "unknown setting|fast|$dir/kvm|guest|1||QUILLON_E2E_ACCEL=fast: give auto, kvm or tcg"
)
for row in "${cases[@]}"; do
    IFS='|' read -r name accel device under_kvm want_status want_boots want_text <<<"$row"
    : >"$dir/calls"
    start=$SECONDS
    output=$(PATH="$dir/bin:$PATH" STANDIN_CALLS="$dir/calls" STANDIN_UNDER_KVM="$under_kvm" \
        QUILLON_E2E_ACCEL="$accel" QUILLON_E2E_KVM_DEVICE="$device" QUILLON_E2E_KVM_PROBE=2 \
        timeout 60 bash "$boot_vm" --kernel "$dir/kernel" --initrd "$dir/initrd" \
        --append "console=ttyS0" --log "$dir/console.log" --timeout 20 2>&1)
    status=$?
    took=$((SECONDS - start))
    boots=$(sed -n 's/.*-accel \([a-z]*\).*/\1/p' "$dir/calls" | tr '\n' ' ' | sed 's/ $//')
    problems=()
    [ "$status" = "$want_status" ] || problems+=("ended with status $status, not $want_status")
    [ "$boots" = "$want_boots" ] || problems+=("booted '$boots', not '$want_boots'")
    grep -qF -- "$want_text" <<<"$output" || problems+=("said nothing of '$want_text'")
    # A hanging KVM boot is given up after the 2 s probe, not the 20 s limit.
    [ "$took" -lt 15 ] || problems+=("took ${took}s")
    if [ ${#problems[@]} -eq 0 ]; then
        echo "ok   $name (${took}s)"
    else
        failures=$((failures + 1))
        echo "FAIL $name: ${problems[*]}"
        sed 's/^/     | /' <<<"$output"
    fi
done
[ "$failures" -eq 0 ] || exit 1
