#pragma once
// When the frame queues' waits for the other program end early.
//
// A queue can tell by itself only that the other side's process has ended. The main program
// learns sooner, and in more ways, that its engine is lost (the engine's pipe ended unasked, or its
// process ended) and says so here. From then on every wait of a queue for the other side (a free
// item, an item, a slot the other side still reads or writes, a flush) ends at once, as it would
// on finding that process dead. Any thread.

// The other side is lost: waits for it end from now on.
void MarkFrameQueuePeerLost();
// A new connection to a new other side: waits wait again.
void ClearFrameQueuePeerLost();
bool FrameQueuePeerLost();
