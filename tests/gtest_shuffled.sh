#!/usr/bin/env bash
# gtest_shuffled.sh <test program> [arguments...]: runs a GoogleTest program
# three times over, its tests in a new shuffled order each time, so a test
# that leans on what another left behind fails. The seed is taken from
# PROGNOVIK_SHUFFLE_SEED or drawn at random, and printed first with the
# command that replays the run.
set -u
seed=${PROGNOVIK_SHUFFLE_SEED:-$(( (RANDOM * 32768 + RANDOM) % 99999 + 1 ))}
echo "Shuffle seed $seed; replay with: $* --gtest_shuffle --gtest_repeat=3 --gtest_random_seed=$seed"
exec "$@" --gtest_shuffle --gtest_repeat=3 --gtest_random_seed="$seed"
