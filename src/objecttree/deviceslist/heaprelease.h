#pragma once

// Gives the pages that the heap holds free back to the system. The C library
// keeps memory freed in the middle of its arenas mapped, so that after a tree
// of 20,000 rows is replaced or a burst of pushes is written the program
// would stay at its peak size; where the library offers it, a trim returns
// them. A trim is not free: it walks every arena under its lock, and every
// page it returns is faulted in again when the heap grows back, which under a
// steady stream of pushes costs more than the memory is worth. So trims run
// on the global thread pool, one at a time and at least MinIntervalMs apart:
// a request made sooner, or while a trim runs, is served by one trim when the
// interval has passed (a timer on the application's thread).
namespace HeapRelease {

constexpr int MinIntervalMs = 10000;

// Any thread.
void request();

// The trims run so far; meant for tests.
int trimCount();
// Sets the least time between two trims; meant for tests.
void setMinInterval(int ms);

}
