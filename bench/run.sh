#!/usr/bin/env bash
# The benchmark: builds in Release and reports, side by side in one run,
#  - start-up: 300 processes of `modpeek samples/HELLO.OBJ` against 300 of
#    `cat samples/HELLO.OBJ`, and against 300 of bench/copy_baseline.c (a
#    static C program that opens, reads and writes the file), to /dev/null,
#    with the minor page faults per process; MODPEEK_BEFORE=PATH adds another
#    modpeek binary (an earlier build) to the rounds of the second;
#  - the corpus (../shared/corpus, when it is there) listed one process per
#    file, against `cat` over the same files;
#  - a 5 MB and a 50 MB object file (bench/make_big_obj) listed in full, with
#    /d and with /w, against the hex-dump baseline, to /dev/null and to a
#    file, with the output bytes per input byte, the cost per input byte and
#    the peak resident memory;
#  - the benchmark's modules as an object file and as a library (--library),
#    and the full listing with and without --check;
#  - with MODPEEK_BEFORE=PATH, that earlier build against this one on the
#    5 MB and 50 MB inputs: full, /w, /d, --check and --library, to /dev/null
#    and to a file;
#  - with ../shared/floor: the full listing of its 50 MB input against
#    floor_hex (to /dev/null) and floor_hex_aligned (to a file), start-up
#    against startup_c, and --check against the plain listing on objects of
#    2 and 6 million publics.
# Every comparison runs its commands in turn (A B A B ..., after a warm-up);
# each ratio is the median of the ratios of the rounds, and the times are
# medians.
#     [MODPEEK_BEFORE=PATH] bench/run.sh [RUNS]        (RUNS defaults to 5)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=build-bench
cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release -DMODPEEK_TESTS=OFF -DMODPEEK_BENCH=ON >/dev/null
cmake --build $build -j "$(nproc)" >/dev/null
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
modpeek=$PWD/$build/modpeek
bin=$PWD/$build/bench
median() { sort -g | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; print m}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {print a / b}'; }
echo "modpeek benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $runs rounds"

# Process loops: LIST holds one file name a line. spawn_compare TITLE LIST
# LABEL=COMMAND... runs each command over the list in turn (A B C ..., after a
# warm-up) and reports each one's time per process and minor page faults per
# process, and the median ratio of each over the last command.
spawn_compare() {
    local title=$1 list=$2 count; shift 2
    local labels=() commands=() k
    for pair in "$@"; do labels+=("${pair%%=*}"); commands+=("${pair#*=}"); done
    count=$(wc -l < "$list")
    for ((k = 0; k < ${#commands[@]}; k++)); do
        "$bin/spawn_each" /dev/null "$list" "${commands[$k]}" >/dev/null
        : > "$work/st.$k"; : > "$work/sf.$k"; : > "$work/sr.$k"
    done
    local last=$((${#commands[@]} - 1)) t f tl
    for ((i = 0; i < runs; i++)); do
        declare -A took=()
        for ((k = 0; k < ${#commands[@]}; k++)); do
            read -r t f < <("$bin/spawn_each" /dev/null "$list" "${commands[$k]}")
            echo "$t" >> "$work/st.$k"; echo "$f" >> "$work/sf.$k"; took[$k]=$t
        done
        tl=${took[$last]}
        for ((k = 0; k < last; k++)); do ratio "${took[$k]}" "$tl" >> "$work/sr.$k"; done
    done
    local line
    line=$(printf "%-28s" "$title")
    for ((k = 0; k < ${#commands[@]}; k++)); do
        line+=$(awk -v l="${labels[$k]}" -v n="$count" -v t="$(median < "$work/st.$k")" -v f="$(median < "$work/sf.$k")" \
            'BEGIN { printf " %s %.3f ms (%.0f faults)", l, 1000 * t / n, f }')
        if [ $k -lt $last ]; then
            line+=$(printf ", over %s %.2f;" "${labels[$last]}" "$(median < "$work/sr.$k")")
        fi
    done
    echo "$line"
}

for ((i = 0; i < 300; i++)); do echo "$PWD/samples/HELLO.OBJ"; done > "$work/hello.list"
spawn_compare "start-up, 300 x HELLO.OBJ:" "$work/hello.list" "modpeek=$modpeek" "cat=cat"
# Against a static C program that opens, reads and writes the file; with
# MODPEEK_BEFORE=PATH another modpeek binary (an earlier build) runs in the
# same rounds.
startup=("modpeek=$modpeek")
[ -n "${MODPEEK_BEFORE:-}" ] && startup+=("before=$MODPEEK_BEFORE")
spawn_compare "start-up, 300 x HELLO.OBJ:" "$work/hello.list" "${startup[@]}" "C-program=$bin/copy_baseline"
if [ -d ../shared/corpus ]; then
    (cd ../shared/corpus && find "$PWD" -type f \( -iname '*.obj' -o -iname '*.o' \) ! -path '*/libraries/*' | sort) \
        > "$work/corpus.list"
    spawn_compare "corpus, $(wc -l < "$work/corpus.list") files:" "$work/corpus.list" "modpeek=$modpeek" "cat=cat"
fi

# ---- The shared floors ----------------------------------------------------
# ../shared/floor, when it is there: the full listing of its 50 MB input
# (make_input.py) against floor_hex to /dev/null and against
# floor_hex_aligned to a regular file, and start-up against startup_c (300
# processes on HELLO.OBJ); then --check against the plain listing on objects
# of 2 and 6 million publics (make_big_obj --publics), to /dev/null, with the
# peak resident memory of each. Each pair in turn (A B A B ..., after a
# warm-up), the median of the pairs' ratios.
floor_dir=../shared/floor
# pair_floor TITLE TARGET A-COMMAND B-COMMAND: the median of A over B.
pair_floor() {
    local title=$1 target=$2 a=$3 b=$4 out=/dev/null ta tb ra rb
    [ "$target" = file ] && out=$work/floor-listing.txt
    # shellcheck disable=SC2086
    "$bin/measure" "$out" $a >/dev/null || true
    # shellcheck disable=SC2086
    "$bin/measure" "$out" $b >/dev/null || true
    : > "$work/fa"; : > "$work/fb"; : > "$work/fr"; : > "$work/fma"; : > "$work/fmb"
    for ((i = 0; i < runs; i++)); do
        [ "$target" = file ] && rm -f "$out"
        # shellcheck disable=SC2086
        read -r ta ra < <("$bin/measure" "$out" $a || true)
        [ "$target" = file ] && rm -f "$out"
        # shellcheck disable=SC2086
        read -r tb rb < <("$bin/measure" "$out" $b || true)
        echo "$ta" >> "$work/fa"; echo "$tb" >> "$work/fb"; ratio "$ta" "$tb" >> "$work/fr"
        echo "$ra" >> "$work/fma"; echo "$rb" >> "$work/fmb"
    done
    awk -v l="$title" -v ta="$(median < "$work/fa")" -v tb="$(median < "$work/fb")" -v r="$(median < "$work/fr")" \
        -v lo="$(sort -g "$work/fr" | head -1)" -v hi="$(sort -g "$work/fr" | tail -1)" \
        -v ma="$(sort -n "$work/fma" | tail -1)" -v mb="$(sort -n "$work/fmb" | tail -1)" 'BEGIN {
        printf "  %-44s %.3f s over %.3f s: %.2f (rounds %.2f to %.2f); peak RSS %.1f / %.1f MB\n",
            l, ta, tb, r, lo, hi, ma / 1024, mb / 1024 }'
}
if [ -d "$floor_dir" ]; then
    gcc -O2 -o "$work/floor_hex" "$floor_dir/floor_hex.c"
    gcc -O2 -DALIGNED -o "$work/floor_hex_aligned" "$floor_dir/floor_hex.c"
    gcc -O2 -static -o "$work/startup_c" "$floor_dir/startup_c.c"
    python3 "$floor_dir/make_input.py" -o "$work/floor50.obj" >/dev/null
    echo "== shared floors ($floor_dir; input $(stat -c %s "$work/floor50.obj") bytes, md5 $(md5sum < "$work/floor50.obj" | cut -c1-32))"
    pair_floor "full listing to /dev/null over floor_hex:" /dev/null "$modpeek $work/floor50.obj" "$work/floor_hex $work/floor50.obj"
    pair_floor "full listing to a file over floor_hex_aligned:" file "$modpeek $work/floor50.obj" \
        "$work/floor_hex_aligned $work/floor50.obj"
    floor_startup=("modpeek=$modpeek")
    [ -n "${MODPEEK_BEFORE:-}" ] && floor_startup+=("before=$MODPEEK_BEFORE")
    spawn_compare "  start-up over startup_c:" "$work/hello.list" "${floor_startup[@]}" "startup_c=$work/startup_c"
    for count in 2000000 6000000; do
        "$bin/make_big_obj" "$work/publics.obj" 0 --publics $count
        pair_floor "--check over plain, $((count / 1000000)) M publics:" /dev/null "$modpeek $work/publics.obj --check" \
            "$modpeek $work/publics.obj"
    done
    rm -f "$work/publics.obj" "$work/floor-listing.txt"
fi

# The large inputs: the baseline (b), the full listing (f), /d and /w, in
# turn in every round.
variants=(b f d w)
command_of() {
    case $1 in
        b) echo "$bin/hexdump_baseline $2" ;;
        f) echo "$modpeek $2" ;;
        d) echo "$modpeek $2 /d" ;;
        w) echo "$modpeek $2 /w" ;;
    esac
}
for mb in 5 50; do
    input=$work/BIG$mb.OBJ
    "$bin/make_big_obj" "$input" $mb
    size=$(stat -c %s "$input")
    echo "== ${mb} MB input ($size bytes)"
    for target in /dev/null file; do
        out=/dev/null; [ "$target" = file ] && out=$work/listing.txt
        for v in "${variants[@]}"; do
            # shellcheck disable=SC2046
            "$bin/measure" "$out" $(command_of $v "$input") >/dev/null || true
            : > "$work/t.$v"; : > "$work/rss.$v"; : > "$work/r.$v"
        done
        : > "$work/r.wf"
        declare -A took
        for ((i = 0; i < runs; i++)); do
            for v in "${variants[@]}"; do
                # The listing file of the last command is removed untimed,
                # so that no command pays for truncating another's output.
                [ "$target" = file ] && rm -f "$out"
                # shellcheck disable=SC2046
                read -r t rss < <("$bin/measure" "$out" $(command_of $v "$input") || true)
                echo "$t" >> "$work/t.$v"; echo "$rss" >> "$work/rss.$v"
                took[$v]=$t
            done
            for v in f d w; do ratio "${took[$v]}" "${took[b]}" >> "$work/r.$v"; done
            ratio "${took[w]}" "${took[f]}" >> "$work/r.wf"
        done
        tb=$(median < "$work/t.b")
        printf "  to %-9s baseline %.3f s\n" "$target" "$tb"
        for v in f d w; do
            # shellcheck disable=SC2046
            bytes=$($(command_of $v "$input") | wc -c)
            label=full; [ $v = d ] && label=/d; [ $v = w ] && label=/w
            extra=""
            [ $v = w ] && extra=$(printf ", /w over full %.2f" "$(median < "$work/r.wf")")
            awk -v l="$label" -v t="$(median < "$work/t.$v")" -v r="$(median < "$work/r.$v")" -v o="$bytes" \
                -v s="$size" -v rss="$(sort -n "$work/rss.$v" | tail -1)" -v x="$extra" 'BEGIN {
                printf "    %-4s %.3f s, over baseline %.2f%s; %.2f output bytes/input byte; %.2f ns/input byte; peak RSS %.1f MB (input %.1f MB)\n",
                    l, t, r, x, o / s, 1e9 * t / s, rss / 1024, s / 1048576 }'
        done
    done
done

# ---- Libraries (--library) -------------------------------------------------
# The benchmark's modules as an object file and packed into an OMF library
# (make_big_obj --library), listed in turn (A B A B ..., after a warm-up) to
# /dev/null: the time per input byte of each and, pair by pair, the median of
# the library's over the object file's.
for mb in 5 50; do
  obj=$work/LIBMODS$mb.OBJ; lib=$work/BIG$mb.LIB
  $build/bench/make_big_obj "$obj" $mb
  $build/bench/make_big_obj "$lib" $mb --library
  so=$(stat -c %s "$obj"); sl=$(stat -c %s "$lib")
  echo "== ${mb} MB of modules: object file $so bytes, library $sl bytes"
  $build/bench/measure /dev/null $build/modpeek "$obj" >/dev/null || true
  $build/bench/measure /dev/null $build/modpeek "$lib" --library >/dev/null || true
  : > "$work/lo"; : > "$work/ll"; : > "$work/lr"
  for ((i = 0; i < runs; i++)); do
    read -r to _ < <($build/bench/measure /dev/null $build/modpeek "$obj" || true)
    read -r tl _ < <($build/bench/measure /dev/null $build/modpeek "$lib" --library || true)
    echo "$to" >> "$work/lo"; echo "$tl" >> "$work/ll"
    awk -v a="$tl" -v b="$to" -v sa="$sl" -v sb="$so" 'BEGIN {print (a / sa) / (b / sb)}' >> "$work/lr"
  done
  awk -v to="$(median < "$work/lo")" -v tl="$(median < "$work/ll")" -v r="$(median < "$work/lr")" \
      -v so="$so" -v sl="$sl" 'BEGIN {
    printf "  object file %.2f ns/input byte, library %.2f ns/input byte, ratio %.2f\n", to / so * 1e9, tl / sl * 1e9, r }'
done

# ---- --check ---------------------------------------------------------------
# The full listing and the same with --check, in turn (A B A B ..., after a
# warm-up), to /dev/null and to a file: on the benchmark's 50 MB input, whose
# modules number their definitions on from the previous module's (so --check
# finds an index fault at most references and writes those lines too), and on
# the same modules each numbering its own from 1 (make_big_obj --per-module), a
# sound file with no findings. The median of the pairs' ratios, --check over
# plain.
for kind in bench per-module; do
  input=$work/CHECK-$kind.OBJ
  if [ "$kind" = bench ]; then $build/bench/make_big_obj "$input" 50; else $build/bench/make_big_obj "$input" 50 --per-module; fi
  echo "== --check, 50 MB, $kind numbering ($(stat -c %s "$input") bytes)"
  for target in /dev/null file; do
    out=/dev/null; [ "$target" = file ] && out=$work/listing.txt
    $build/bench/measure "$out" $build/modpeek "$input" >/dev/null || true
    $build/bench/measure "$out" $build/modpeek "$input" --check >/dev/null || true
    : > "$work/cp"; : > "$work/cc"; : > "$work/cr"
    for ((i = 0; i < runs; i++)); do
      read -r tp _ < <($build/bench/measure "$out" $build/modpeek "$input" || true)
      read -r tc _ < <($build/bench/measure "$out" $build/modpeek "$input" --check || true)
      echo "$tp" >> "$work/cp"; echo "$tc" >> "$work/cc"
      awk -v a="$tc" -v b="$tp" 'BEGIN {print a / b}' >> "$work/cr"
    done
    awk -v t="$target" -v tp="$(median < "$work/cp")" -v tc="$(median < "$work/cc")" -v r="$(median < "$work/cr")" 'BEGIN {
      printf "  to %-9s plain %.3f s, --check %.3f s, --check over plain %.2f\n", t, tp, tc, r }'
  done
done

# ---- Before and after ------------------------------------------------------
# With MODPEEK_BEFORE=PATH: that binary (an earlier build) and this one, in
# turn (A B A B ..., after a warm-up), on the 5 MB and 50 MB inputs, to
# /dev/null and to a file, with each option set and the library: the median
# of the pairs' ratios, this build's time over the earlier one's, and the peak
# resident memory of each.
if [ -n "${MODPEEK_BEFORE:-}" ]; then
  for mb in 5 50; do
    input=$work/PAIR$mb.OBJ; lib=$work/PAIR$mb.LIB
    $build/bench/make_big_obj "$input" $mb
    $build/bench/make_big_obj "$lib" $mb --library
    echo "== before and after, $mb MB ($(stat -c %s "$input") bytes; library $(stat -c %s "$lib") bytes)"
    for target in /dev/null file; do
      out=/dev/null; [ "$target" = file ] && out=$work/listing.txt
      for opts in "" "/w" "/d" "--check" "--library"; do
        file=$input; [ "$opts" = --library ] && file=$lib
        # shellcheck disable=SC2086
        "$bin/measure" "$out" "$MODPEEK_BEFORE" "$file" $opts >/dev/null || true
        # shellcheck disable=SC2086
        "$bin/measure" "$out" "$modpeek" "$file" $opts >/dev/null || true
        : > "$work/pb"; : > "$work/pa"; : > "$work/pr"; : > "$work/pbm"; : > "$work/pam"
        for ((i = 0; i < runs; i++)); do
          [ "$target" = file ] && rm -f "$out"
          # shellcheck disable=SC2086
          read -r tb mb_rss < <("$bin/measure" "$out" "$MODPEEK_BEFORE" "$file" $opts || true)
          [ "$target" = file ] && rm -f "$out"
          # shellcheck disable=SC2086
          read -r ta ma_rss < <("$bin/measure" "$out" "$modpeek" "$file" $opts || true)
          echo "$tb" >> "$work/pb"; echo "$ta" >> "$work/pa"
          echo "$mb_rss" >> "$work/pbm"; echo "$ma_rss" >> "$work/pam"
          ratio "$ta" "$tb" >> "$work/pr"
        done
        awk -v t="$target" -v o="${opts:-full}" -v tb="$(median < "$work/pb")" -v ta="$(median < "$work/pa")" \
            -v r="$(median < "$work/pr")" -v rb="$(sort -n "$work/pbm" | tail -1)" -v ra="$(sort -n "$work/pam" | tail -1)" 'BEGIN {
          printf "  to %-9s %-9s before %.3f s, after %.3f s, after over before %.2f; peak RSS %.1f / %.1f MB\n",
              t, o, tb, ta, r, rb / 1024, ra / 1024 }'
      done
    done
  done
fi
bench/views.sh "$modpeek" "$bin" "$runs"
bench/json.sh "$modpeek" "$bin" "$runs"
bench/undefined.sh "$modpeek" "$bin" "$runs"
bench/disasm.sh "$PWD/$build" "$runs"
