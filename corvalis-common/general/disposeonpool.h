#pragma once

#include <QThreadPool>

#include <type_traits>
#include <utility>

// Destroys value on a thread of the global pool: a container of tens of
// thousands of entries takes the window thread a good part of a second to
// free, and nothing reaches it once it was moved here. Its contents must be
// safe to destroy on another thread (implicitly shared Qt values are).
template<class T>
void disposeOnPool(T &&value)
{
    static_assert(!std::is_lvalue_reference<T>::value, "pass the value with std::move");
    // Owned by the task alone: with a shared owner here, the pool thread could
    // let go of its reference first and leave the last one to this thread.
    auto *doomed = new std::decay_t<T>(std::move(value));
    QThreadPool::globalInstance()->start([doomed]() { delete doomed; });
}
