#include "deviceslist/heaprelease.h"

#include <QAtomicInt>
#include <QThreadPool>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// 0 idle, 1 a trim waiting or running, 2 one more trim asked for after it.
QAtomicInt s_state;

void trimUntilNoneAsked()
{
    do {
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    } while (!s_state.testAndSetOrdered(1, 0) && s_state.fetchAndStoreOrdered(1) == 2);
}

}

namespace HeapRelease {

void request()
{
#ifdef __GLIBC__
    // Loops only while a trim ends between the two attempts.
    for (;;) {
        if (s_state.testAndSetOrdered(0, 1)) {
            QThreadPool::globalInstance()->start(trimUntilNoneAsked);
            return;
        }
        if (s_state.testAndSetOrdered(1, 2) || s_state.loadAcquire() == 2)
            return;
    }
#endif
}

}
