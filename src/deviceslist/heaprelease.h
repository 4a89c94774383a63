#pragma once

// Gives the pages that the heap holds free back to the system. The C library
// keeps memory freed in the middle of its arenas mapped, so that after a tree
// of 20,000 rows is replaced or a burst of pushes is written the program
// would stay at its peak size; where the library offers it, a trim returns
// them. Requests run on the global thread pool, one at a time: a request
// made while a trim is waiting or running asks for one more trim after it.
namespace HeapRelease {

void request();

}
