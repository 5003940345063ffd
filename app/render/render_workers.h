#pragma once
// The helper threads of the render thread's work on the CPU: the views made on the CPU, the lens
// passes of frames with gyro samples and the optical-flow seam's flow all spread their rows over one
// pool, which the first of them starts, instead of each keeping idle threads of its own.
#include "common/base/worker_pool.h"

// The number of cores a software view should use: LP_NUM_THREADS (which Mesa's rasteriser obeys
// too) when set, else every core (at most 16).
unsigned SoftwareRenderThreads();

// SoftwareRenderThreads() - 1 helpers, made on the first call. One job at a time: a caller that finds
// the pool busy (another thread's job, or a job run from inside one) does its work alone
// (WorkerPool::TryRun, TryRunShared).
WorkerPool& RenderWorkers();
