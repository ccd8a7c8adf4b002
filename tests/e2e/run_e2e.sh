#!/usr/bin/env bash
# Boots the distribution's standard kernel under qemu with an initramfs that
# holds the adapter library, quillon-list, the test program (as /init) and
# the modules it needs, and passes only when the test program prints
# "E2E PASS".
#
#   run_e2e.sh --work DIR --init FILE --mkinitramfs FILE --library FILE
#              --list FILE [--timeout SECONDS] [--verbose] [--hidraw]
#
# --hidraw boots without the CP2112, MCP2221 and FT260 drivers: hid-generic
# binds the bridges, and the library drives them through /dev/hidrawN; then
# the test program loads the drivers and checks the same bridges through
# i2c-dev. Its initramfs and console log are DIR/initramfs-hidraw and
# DIR/console-hidraw.log.
#
# The kernel package (linux-image-<version>-amd64, the one the
# linux-image-amd64 metapackage depends on) is downloaded with apt-get once
# and kept in DIR/kernel, so later runs need no network. Set
# QUILLON_E2E_KERNEL_DEB to a kernel .deb to use that one instead.
# boot_vm.sh boots it and chooses the accelerator (QUILLON_E2E_ACCEL).
set -euo pipefail

work= init= mkinitramfs= library= list_program= timeout=180 verbose= hidraw=
while [ $# -gt 0 ]; do
    case $1 in
    --work) work=$2; shift 2 ;;
    --init) init=$2; shift 2 ;;
    --mkinitramfs) mkinitramfs=$2; shift 2 ;;
    --library) library=$2; shift 2 ;;
    --list) list_program=$2; shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    --verbose) verbose=1; shift ;;
    --hidraw) hidraw=1; shift ;;
    *) echo "run_e2e.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done

fail() {
    echo "E2E FAIL: $*" >&2
    exit 1
}

[ -n "$work" ] && [ -n "$init" ] && [ -n "$mkinitramfs" ] && [ -n "$library" ] &&
    [ -n "$list_program" ] ||
    fail "usage: run_e2e.sh --work DIR --init FILE --mkinitramfs FILE --library FILE --list FILE"
[ -x "$init" ] || fail "test program $init is not built"
[ -x "$mkinitramfs" ] || fail "initramfs writer $mkinitramfs is not built"
[ -f "$library" ] || fail "the Linux adapter library $library is not built (target quillon_linux)"
[ -x "$list_program" ] || fail "$list_program is not built (target quillon-list)"
command -v qemu-system-x86_64 >/dev/null ||
    fail "qemu-system-x86_64 not found: install the Debian package qemu-system-x86 (scripts/setup test does)"
for tool in dpkg-deb objcopy ldd timeout; do
    command -v $tool >/dev/null || fail "$tool not found"
done
arch=$(dpkg --print-architecture)
[ "$arch" = amd64 ] || fail "the end-to-end test boots an amd64 kernel; this machine is $arch"

kernels=$work/kernel
mkdir -p "$kernels"

# --- The kernel package ------------------------------------------------------
if [ -n "${QUILLON_E2E_KERNEL_DEB:-}" ]; then
    deb=$QUILLON_E2E_KERNEL_DEB
    [ -f "$deb" ] || fail "QUILLON_E2E_KERNEL_DEB=$deb does not exist"
else
    package=$(apt-cache depends linux-image-amd64 2>/dev/null |
        sed -n 's/^ *Depends: \(linux-image-[0-9].*-amd64\)$/\1/p' | head -n 1)
    if [ -z "$package" ]; then
        # apt knows no package lists (no apt-get update yet): a kernel fetched
        # before still does.
        deb=$(ls -t "$kernels"/linux-image-*.deb 2>/dev/null | head -n 1 || true)
        [ -n "$deb" ] || fail "apt knows no linux-image-amd64 package (run apt-get update) and no kernel is cached in $kernels"
    else
        version=$(apt-cache show --no-all-versions "$package" 2>/dev/null |
            sed -n 's/^Version: //p' | head -n 1)
        [ -n "$version" ] || fail "apt knows no version of $package"
        deb=$kernels/${package}_${version//:/%3a}_amd64.deb
        if [ ! -f "$deb" ]; then
            echo "e2e: downloading $package $version"
            (cd "$kernels" && apt-get download -q "$package=$version") ||
                fail "could not download $package $version with apt-get"
            [ -f "$deb" ] || fail "apt-get download did not leave $deb"
            # Keep only the kernel in use.
            find "$kernels" -maxdepth 1 -name 'linux-image-*.deb' ! -path "$deb" -delete
        fi
    fi
fi

# --- vmlinuz and the modules, unpacked once per package -----------------------
# Wanted modules by name; the ones they depend on are added. i2c_stub is
# loaded later, by the test program itself.
boot_modules=(hid uhid hid_cp2112 hid_mcp2221 usb_common usbcore usbip_core vhci_hcd usbhid
    hid_ft260 i2c_tiny_usb i2c_dev i2c_piix4)
late_modules=(i2c_stub hid_generic)
# Left out of the boot with --hidraw, and loaded later by the test program.
hid_drivers=(hid_cp2112 hid_mcp2221 hid_ft260)
# The unpacked kernel is ready for these module lists; other lists unpack again.
wanted="${boot_modules[*]} / ${late_modules[*]}"

kernel_dir=$kernels/$(basename "$deb" .deb)
if [ ! -f "$kernel_dir/ready" ] || [ "$(cat "$kernel_dir/ready")" != "$wanted" ]; then
    echo "e2e: unpacking $(basename "$deb")"
    rm -rf "$kernel_dir" "$kernel_dir.tmp"
    mkdir -p "$kernel_dir.tmp/root"
    dpkg-deb -x "$deb" "$kernel_dir.tmp/root" || fail "could not unpack $deb"
    root=$kernel_dir.tmp/root
    vmlinuz=$(ls "$root"/boot/vmlinuz-* 2>/dev/null | head -n 1)
    [ -n "$vmlinuz" ] || fail "$deb holds no boot/vmlinuz-*"
    modules_root=$(ls -d "$root"/lib/modules/*/ 2>/dev/null | head -n 1)
    [ -n "$modules_root" ] || fail "$deb holds no lib/modules"

    declare -A module_file=()
    while IFS= read -r ko; do
        name=${ko##*/}
        name=${name%.ko}
        module_file[${name//-/_}]=$ko
    done < <(find "$modules_root" -name '*.ko')
    builtin=$(sed 's|.*/||; s|\.ko$||; s|-|_|g' "$modules_root/modules.builtin" 2>/dev/null || true)

    declare -A done_module=()
    order=()
    resolve() { # name: adds its dependencies, then itself, to order
        local name=${1//-/_}
        [ -z "${done_module[$name]:-}" ] || return 0
        done_module[$name]=1
        if grep -qx "$name" <<<"$builtin"; then
            return 0
        fi
        local file=${module_file[$name]:-}
        [ -n "$file" ] || fail "kernel module $name is neither in $deb nor built in"
        local deps
        deps=$(objcopy -O binary --only-section=.modinfo "$file" /dev/stdout |
            tr '\0' '\n' | sed -n 's/^depends=//p' | tr ',' ' ')
        for dep in $deps; do
            resolve "$dep"
        done
        order+=("$name")
    }
    for m in "${boot_modules[@]}"; do resolve "$m"; done
    boot_order=("${order[@]}")
    order=()
    for m in "${late_modules[@]}"; do resolve "$m"; done
    [ ${#order[@]} -eq ${#late_modules[@]} ] ||
        fail "${late_modules[*]} depend on modules the boot list lacks: ${order[*]}"

    mkdir -p "$kernel_dir.tmp/modules"
    cp "$vmlinuz" "$kernel_dir.tmp/vmlinuz"
    : >"$kernel_dir.tmp/boot-modules"
    for m in "${boot_order[@]}"; do
        cp "${module_file[$m]}" "$kernel_dir.tmp/modules/"
        basename "${module_file[$m]}" >>"$kernel_dir.tmp/boot-modules"
    done
    for m in "${late_modules[@]}"; do
        cp "${module_file[$m]}" "$kernel_dir.tmp/modules/"
    done
    basename "$modules_root" >"$kernel_dir.tmp/release"
    rm -rf "$root"
    mv "$kernel_dir.tmp" "$kernel_dir"
    echo "$wanted" >"$kernel_dir/ready"
fi
release=$(cat "$kernel_dir/release")

# --- The initramfs --------------------------------------------------------------
image=$work/initramfs${hidraw:+-hidraw}
rm -rf "$image"
mkdir -p "$image"
list=$image/list
{
    echo "dir /dev 0755 0 0"
    echo "nod /dev/console 0600 0 0 c 5 1"
    echo "dir /proc 0755 0 0"
    echo "dir /sys 0755 0 0"
    echo "dir /tmp 1777 0 0"
    echo "file /init $init 0755 0 0"
    echo "file /lib/lnc-tools/hw/libquillon.so.1 $library 0755 0 0"
    # The same library again, for the checks that load it afresh with a setting.
    echo "file /lib/lnc-tools/named/libquillon.so.1 $library 0755 0 0"
    echo "file /bin/quillon-list $list_program 0755 0 0"
    for ko in "$kernel_dir"/modules/*.ko; do
        echo "file /lib/modules/quillon-e2e/$(basename "$ko") $ko 0644 0 0"
    done
    echo "file /etc/quillon-e2e/modules $image/modules 0644 0 0"
    # Shared libraries of the test program, the adapter library and
    # quillon-list, at the paths the dynamic loader looks for them.
    for elf in "$init" "$library" "$list_program"; do ldd "$elf"; done | awk '
        / => not found/ { print "missing " $1; next }
        $2 == "=>" && $3 ~ /^\// { print $3; next }
        $1 ~ /^\// { print $1 }' | sort -u | while read -r lib; do
        case $lib in
        missing*) echo "$lib" ;;
        *) echo "file $lib $(readlink -f "$lib") 0755 0 0" ;;
        esac
    done
} >"$list"
if grep -q '^missing' "$list"; then
    fail "shared libraries not found: $(sed -n 's/^missing //p' "$list" | tr '\n' ' ')"
fi
boot_list=$(cat "$kernel_dir/boot-modules")
if [ -n "$hidraw" ]; then
    for m in "${hid_drivers[@]}"; do
        boot_list=$(grep -v -x "${m//_/-}.ko" <<<"$boot_list")
    done
fi
sed 's|^|/lib/modules/quillon-e2e/|' <<<"$boot_list" >"$image/modules"
"$mkinitramfs" "$list" "$image/initramfs.cpio" || fail "could not write the initramfs"

# --- Boot ---------------------------------------------------------------------
# no_timer_check: under software emulation on a loaded host the kernel's
# check that the timer interrupt arrives through the IO-APIC can miss it and
# panic ("IO-APIC + timer doesn't work!") before anything of the test runs.
append="console=ttyS0 panic=-1 quiet no_timer_check"
[ -z "$verbose" ] || append="$append quillon.e2e.verbose"
[ -z "$hidraw" ] || append="$append quillon.e2e.hidraw"
echo "e2e: kernel $release"
exec bash "$(dirname "$0")/boot_vm.sh" --kernel "$kernel_dir/vmlinuz" --initrd "$image/initramfs.cpio" \
    --append "$append" --log "$work/console${hidraw:+-hidraw}.log" --timeout "$timeout"
