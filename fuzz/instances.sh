# shellcheck shell=bash
# What the campaign (fuzz/run-campaign.sh) and its coverage replay
# (fuzz/coverage.sh) share: where things are, the switch set of an instance,
# and how a -a instance gets a fresh pattern file for every execution.
out=fuzz/out
fresh_lib=build/fuzz-tools/fresh_pattern.so

# The builder's tools and the preloaded library, with the system's compiler.
build_tools() {
  cmake -S . -B build/fuzz-tools -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/fuzz-tools -j8 --target make_seeds >/dev/null
  g++ -std=c++20 -O2 -Wall -Wextra -shared -fPIC -o "$fresh_lib" fuzz/fresh_pattern.cpp -ldl
}

# An instance's directory, where its input is written: beside the input, the
# file that the seed thin.a names as its member.
make_instance_dir() {  # make_instance_dir DIR
  mkdir -p "$1"
  cp "$out/seeds/obj-014c.obj" "$1/a_member_with_a_long_name.obj"
}

# switch_set I: line I mod (number of lines) of fuzz/switch-sets.
switch_set() {
  local sets
  mapfile -t sets < <(grep -v -e '^#' -e '^[[:space:]]*$' fuzz/switch-sets)
  echo "${sets[$(($1 % ${#sets[@]}))]}"
}

# A complete pattern file for the -a instances to append to: the sample's.
make_fresh_pattern() {  # make_fresh_pattern TARSEL
  "$1" samples/libsample.a "$out/fresh" </dev/null >/dev/null
}

# instance_env I PRELOAD_VARIABLE [DIR]: the environment that gives instance
# I, if its switches hold -a, a fresh copy of the complete pattern file in
# DIR (its own directory by default) at every execution; nothing otherwise.
instance_env() {
  local dir=${3:-$out/f$1} sw
  read -r -a sw <"$out/f$1/switches"
  for s in "${sw[@]}"; do
    if [ "$s" = -a ]; then
      echo "$2=$PWD/$fresh_lib TARSEL_FRESH_FROM=$PWD/$out/fresh.pat TARSEL_FRESH_TO=$PWD/$dir/input.pat"
      return
    fi
  done
}
