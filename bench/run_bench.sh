#!/bin/bash
# run_bench.sh: times the whole program on generated grids, side by side with
#   - the tree before a change (BEFORE: another build's plyconv), on the same files;
#   - the peer a user would pick instead (assimp export, STL only), on the face files;
#   - the design's I/O floor: dd writing as many bytes as the run writes (the three final files
#     and the two temporary texts), reading the temporary bytes back and deleting them;
# with the peak resident memory of each, and the bytes of each run that reached the disk.
#
# Usage: bench/run_bench.sh [BUILD_FOLDER]     (default: build; a Release build is meant)
# Environment: BEFORE (a plyconv to compare with; none by default), REPEAT (rounds, default 7;
# medians are shown), SIZES (grid sizes, default "500 1000 2000"), BENCH_DIR (where the meshes
# and outputs go, default a new folder under ${TMPDIR:-/tmp}; dd writes there too, so that all
# meet the same file system).
#
# Every round runs every program on every file one after another, so that a machine that slows
# down or speeds up on the way meets them all alike, and each ratio is the median of the ratios
# of runs made side by side. Then the targets, from the 1000 x 1000 grids.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
repeat=${REPEAT:-7}
sizes=${SIZES:-500 1000 2000}
before=${BEFORE:-}
if [ -n "$before" ] && [ ! -x "$before" ]; then
    echo "BEFORE=$before is no program" >&2
    exit 1
fi

# The tools the figures need, installed when missing (Debian names).
install_missing() { # command package
    command -v "$1" >/dev/null 2>&1 && return 0
    echo "installing $2 for $1"
    if ! { apt-get install -y "$2" >/dev/null 2>&1 ||
           { apt-get update >/dev/null 2>&1 && apt-get install -y "$2" >/dev/null 2>&1; }; }; then
        echo "cannot install $2: run as root, or install it by hand" >&2
        return 1
    fi
}
install_missing /usr/bin/time time
peer_found=1
install_missing assimp assimp-utils || peer_found=0

plyconv=$build/plyconv
make_mesh=$build/tools/make_mesh
if [ ! -x "$plyconv" ] || [ ! -x "$make_mesh" ]; then
    cmake --build "$build" --target plyconv make_mesh >/dev/null
fi

dir=${BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/plyconv_bench.XXXXXX")}
mkdir -p "$dir"
cleanup() { [ -n "${BENCH_DIR:-}" ] || rm -rf "$dir"; }
trap cleanup EXIT
# Relative names resolve in the folder of the program, so each stands beside the meshes.
cp "$plyconv" "$dir/after"
[ -n "$before" ] && cp "$before" "$dir/before"
cd "$dir"

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
megabytes() { awk -v b="$1" 'BEGIN {printf "%.1f", b / 1e6}'; }
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN {print (v <= limit) ? "met" : "NOT met"}'; }

# Runs "$@" once after sync, outputs removed first so that every run creates its files, as a
# user's would; prints "seconds peak_KiB".
time_once() { # outputs_glob command...
    local outputs=$1
    shift
    rm -f $outputs
    sync
    local start=$EPOCHREALTIME
    /usr/bin/time -f '%M' -o time.out "$@" >run.out 2>&1
    local end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" -v m="$(cat time.out)" 'BEGIN {printf "%.3f %s", b - a, m}'
}

# One run of a plyconv on a mesh, held at its final key wait to read its /proc/PID/io; prints
# "written disk": the bytes it wrote, temporary texts included, and of those the bytes that
# reach the disk (write_bytes less cancelled_write_bytes: the deleted texts' pages that were
# still in the cache are never written).
io_of_run() { # program mesh
    rm -f out.wrl out.iv out.stl keys transcript
    mkfifo keys
    sync
    "./$1" <keys >transcript &
    local pid=$!
    exec 3>keys
    printf '%s\nout\n' "$2" >&3
    until grep -q 'Press any key to continue' transcript; do
        kill -0 "$pid" 2>/dev/null || { echo "$1 did not convert $2" >&2; exit 1; }
        sleep 0.05
    done
    awk '/^write_bytes/ {w = $2} /^cancelled_write_bytes/ {c = $2} END {print w, w - c}' \
        "/proc/$pid/io"
    printf '\n' >&3
    exec 3>&-
    wait "$pid"
    rm -f keys transcript
}

final_bytes() { echo $(($(stat -c %s out.wrl) + $(stat -c %s out.iv) + $(stat -c %s out.stl))); }

# The meshes, and one run of each plyconv on each, outside the timing: the bytes written and
# the bytes on the disk, the size of the final files, and the outputs compared.
declare -A written disk final
for n in $sizes; do
    for layout in face strip; do
        mesh=$layout$n.ply
        "$make_mesh" --layout "$layout" --grid "$n" "$n" --seed 1 "$mesh" >/dev/null
        for program in after ${before:+before}; do
            read -r bytes_written bytes_on_disk <<<"$(io_of_run "$program" "$mesh")"
            written[$n $layout $program]=$bytes_written
            disk[$n $layout $program]=$bytes_on_disk
            final[$n $layout]=$(final_bytes)
            [ "$program" = after ] && mkdir -p reference && mv out.wrl out.iv out.stl reference/
        done
        if [ -n "$before" ]; then
            for file in out.wrl out.iv out.stl; do
                cmp -s "$file" "reference/$file" || echo "note: before and after differ in $file of $mesh"
            done
        fi
        rm -rf reference out.wrl out.iv out.stl
    done
done

declare -A results peer_bytes
for _ in $(seq "$repeat"); do
    for n in $sizes; do
        for layout in face strip; do
            for program in after ${before:+before}; do
                results[$n $layout $program]+="$(time_once 'out.wrl out.iv out.stl' \
                    sh -c "printf '$layout$n.ply\nout\n\n' | ./$program")"$'\n'
                if ! grep -q 'Press any key to continue' run.out || [ ! -s out.stl ]; then
                    echo "$program did not convert the $n x $n $layout file:" >&2
                    cat run.out >&2
                    exit 1
                fi
                rm -f out.wrl out.iv out.stl
            done
        done
        if [ "$peer_found" = 1 ]; then
            results[$n peer]+="$(time_once peer.stl assimp export "face$n.ply" peer.stl -fstlb)"$'\n'
            peer_bytes[$n]=$(stat -c %s peer.stl)
            rm -f peer.stl
        fi
        # The floor of the face run: its temporary bytes written, its final bytes written, the
        # temporary bytes read back, the temporary file deleted.
        temporary=$((written[$n face after] - final[$n face]))
        results[$n floor]+="$(time_once 'floor.*' sh -c "
            dd if=/dev/zero of=floor.tmp bs=1M count=$temporary iflag=count_bytes 2>/dev/null &&
            dd if=/dev/zero of=floor.out bs=1M count=${final[$n face]} iflag=count_bytes 2>/dev/null &&
            dd if=floor.tmp of=/dev/null bs=1M 2>/dev/null && rm floor.tmp")"$'\n'
        rm -f floor.*
    done
done

seconds_of() { printf '%s' "${results[$1]}" | awk 'NF {print $1}' | median; }
peak_of() { printf '%s' "${results[$1]}" | awk 'NF {print $2}' | sort -n | tail -1; }
# The median of the ratios of the runs of a and b made in the same round.
ratio_of() { # key_a key_b
    paste <(printf '%s' "${results[$1]}" | awk 'NF {print $1}') \
        <(printf '%s' "${results[$2]}" | awk 'NF {print $1}') |
        awk '{print $1 / $2}' | median | awk '{printf "%.2f", $1}'
}

printf '%-10s %-13s %9s %8s %8s %10s %9s %9s\n' grid run seconds ns/tri MB/s written_MB disk_MB peak_KiB
worst_kib=0
declare -A per_triangle
for n in $sizes; do
    triangles=$((2 * n * n))
    row() { # name seconds bytes written disk peak
        printf '%-10s %-13s %9s %8s %8s %10s %9s %9s\n' "${n}x$n" "$1" "$2" \
            "$(awk -v s="$2" -v t="$triangles" 'BEGIN {printf "%.0f", s / t * 1e9}')" \
            "$(awk -v b="$3" -v s="$2" 'BEGIN {printf "%.0f", b / s / 1e6}')" "$4" "$5" "$6"
    }
    for layout in face strip; do
        for program in after ${before:+before}; do
            key="$n $layout $program"
            peak_kib=$(peak_of "$key")
            [ "$program" = after ] && [ "$peak_kib" -gt "$worst_kib" ] && worst_kib=$peak_kib
            row "$layout $program" "$(seconds_of "$key")" "${final[$n $layout]}" \
                "$(megabytes "${written[$key]}")" "$(megabytes "${disk[$key]}")" "$peak_kib"
        done
        per_triangle[$n $layout]=$(awk -v s="$(seconds_of "$n $layout after")" -v t="$triangles" \
            'BEGIN {print s / t * 1e9}')
    done
    if [ "$peer_found" = 1 ]; then
        row "peer" "$(seconds_of "$n peer")" "${peer_bytes[$n]}" "$(megabytes "${peer_bytes[$n]}")" - \
            "$(peak_of "$n peer")"
    fi
    row "floor" "$(seconds_of "$n floor")" "${written[$n face after]}" \
        "$(megabytes "${written[$n face after]}")" - -
done

echo
echo "side by side (medians of the ratios of $repeat rounds), and the targets:"
if [ -n "${results[1000 face after]:-}" ]; then
    for layout in face strip; do
        [ -n "$before" ] &&
            echo "  1000x1000 $layout, after / before:  $(ratio_of "1000 $layout after" "1000 $layout before") (<= 0.6: $(verdict "$(ratio_of "1000 $layout after" "1000 $layout before")" 0.6))"
    done
    [ "$peer_found" = 1 ] &&
        echo "  1000x1000 face, after / peer:      $(ratio_of '1000 face after' '1000 peer') (<= 0.9: $(verdict "$(ratio_of '1000 face after' '1000 peer')" 0.9)); peer peak $(peak_of '1000 peer') KiB"
    echo "  1000x1000 face, after / I/O floor: $(ratio_of '1000 face after' '1000 floor') (<= 3: $(verdict "$(ratio_of '1000 face after' '1000 floor')" 3))"
    for layout in face strip; do
        limit=$(awk -v f="${final[1000 $layout]}" 'BEGIN {print f * 1.05}')
        echo "  1000x1000 $layout, bytes on the disk: $(megabytes "${disk[1000 $layout after]}") MB of $(megabytes "${final[1000 $layout]}") MB final (<= +5 %: $(verdict "${disk[1000 $layout after]}" "$limit"))"
    done
fi
echo "  peak memory at every size:         $worst_kib KiB (<= 8192: $(verdict "$worst_kib" 8192))"
for layout in face strip; do
    line="  ns a triangle, $layout:"
    for n in $sizes; do line+=" ${n}x$n $(printf '%.0f' "${per_triangle[$n $layout]}")"; done
    echo "$line (linear: the same at every size)"
done
