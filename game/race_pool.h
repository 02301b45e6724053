// The race tick's worker pool: a fixed set of threads that run the tasks of
// one stage of the tick together with the race thread, which hands the
// stage out and waits for all of it. Started on first use and kept for the
// run; tasks take their indices in any order, so a stage must not depend on
// which thread runs which task or when.
#pragma once

// Threads a stage runs on when nothing chose: the cores less one, at most 8.
int race_pool_default_threads();
// Sets the threads a stage runs on, the race thread counted (0..64): 0 and 1
// run every task on the race thread (0 tells the caller to keep to its
// single-thread code). The workers are started again on a change.
void race_pool_set_threads(int threads);
// The threads set (the default ones on first use).
int race_pool_threads();
// Runs fn(task, arg) for task 0..count-1 and returns when all have run; a
// single task runs on the race thread alone.
void race_pool_run(int count, void (*fn)(int task, void *arg), void *arg);
