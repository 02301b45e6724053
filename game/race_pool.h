// The race tick's worker pool: a fixed set of threads that run the tasks of
// a stage of the tick together with the race thread, which hands the stage
// out and waits for all of it, or goes on and waits for it later. Started
// on first use and kept for the run; tasks take their indices in any order,
// so a stage must not depend on which thread runs which task or when.
#pragma once

#include <atomic>

// Threads a stage runs on when nothing chose: the cores less one, at most 8.
int race_pool_default_threads();
// Sets the threads a stage runs on, the race thread counted (0..64): 0 and 1
// run every task on the race thread (0 tells the caller to keep to its
// single-thread code). The workers are started again on a change.
void race_pool_set_threads(int threads);
// The threads set (the default ones on first use).
int race_pool_threads();
// The worker threads besides the race thread (the threads set less one).
int race_pool_workers();
// Runs fn(task, arg) for task 0..count-1 and returns when all have run; a
// single task runs on the race thread alone.
void race_pool_run(int count, void (*fn)(int task, void *arg), void *arg);
// Wakes the sleeping workers for a stage about to come, so that waking
// them overlaps the work before it.
void race_pool_wake();
// A stage is expected in about `us` microseconds: one sleeping worker wakes
// by itself shortly before, so that the race thread finds it looking.
void race_pool_expect(double us);
// A stage in the background: hands fn's tasks to the workers and returns at
// once, so the race thread can go on with work of its own (stages run
// included) that neither touches nor needs what the tasks do.
// race_pool_finish runs what no worker took and returns when all have run;
// without workers every task runs there. The next stage begun, or a change
// of threads, finishes it first.
void race_pool_begin(int count, void (*fn)(int task, void *arg), void *arg);
void race_pool_finish();
// Returns once flag, which task of the stage begun sets when it is done, is
// 0 or more; meanwhile the stage's tasks up to that one that no other thread
// has taken run here.
void race_pool_wait_task(int task, const std::atomic<int> &flag);
// A stage fed task by task beside the others: race_pool_feed(n) hands out
// tasks up to n - 1 (n only grows, below 2^20), race_pool_feed_wait runs what no worker
// took and waits for all fed so far, race_pool_feed_finish does so and ends
// the stage. Without workers every task runs at a wait or the finish. The
// next stage fed, or a change of threads, finishes it first.
void race_pool_feed_begin(void (*fn)(int task, void *arg), void *arg);
void race_pool_feed(int count);
void race_pool_feed_wait();
// As race_pool_wait_task, for a task of the stage fed.
void race_pool_feed_wait_task(int task, const std::atomic<int> &flag);
void race_pool_feed_finish();
