// The worker thread: one pass every 10 ms (stream step, mix step, output
// refresh, mailbox command).
#pragma once
#include <cstdint>

namespace qpz {

// Thread entry; arg is the WorkerEvent's NamedEvent.
uint32_t WorkerMain(void* arg);
// One pass of the loop (step 2), exceptions swallowed. Tests drive it.
void WorkerPass();
// Starts the worker thread if none runs; stops it (StopFlag, event, 2 s join).
void StartWorker();
void StopWorker();

}  // namespace qpz
