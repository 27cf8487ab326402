#!/usr/bin/env bash
# gtest_shuffled.sh <test program> [arguments...]: runs a GoogleTest program
# three times over, its tests in a new shuffled order each time, so a test
# that leans on what another left behind fails. The seed is taken from
# PROGNOVIK_SHUFFLE_SEED or drawn at random, and printed first with the
# command that replays the run (with the shard it ran, when ctest runs the
# program in shards).
set -u
seed=${PROGNOVIK_SHUFFLE_SEED:-$(( (RANDOM * 32768 + RANDOM) % 99999 + 1 ))}
shard=${GTEST_SHARD_INDEX:+GTEST_TOTAL_SHARDS=$GTEST_TOTAL_SHARDS GTEST_SHARD_INDEX=$GTEST_SHARD_INDEX }
echo "Shuffle seed $seed; replay with: $shard$* --gtest_shuffle --gtest_repeat=3 --gtest_random_seed=$seed"
exec "$@" --gtest_shuffle --gtest_repeat=3 --gtest_random_seed="$seed"
