#pragma once

#include <QSemaphore>
#include <QThreadPool>

// Holds the program's global thread pool at one thread, kept busy until the
// gate opens: whatever is queued on the pool meanwhile waits (a cache being
// prepared, say). Going out of scope, it opens, waits for what the pool holds
// and gives the pool back its thread count.
class PoolGate
{
public:
    PoolGate()
        : m_pool(QThreadPool::globalInstance())
        , m_threads(m_pool->maxThreadCount())
    {
        m_pool->setMaxThreadCount(1);
        m_pool->start([this] { m_gate.acquire(); });
    }

    ~PoolGate()
    {
        openAndWait();
        m_pool->setMaxThreadCount(m_threads);
    }

    PoolGate(const PoolGate &) = delete;
    PoolGate &operator=(const PoolGate &) = delete;

    // What was queued runs now, in its own time.
    void open()
    {
        if (!m_open)
            m_gate.release();
        m_open = true;
    }

    // Opens and waits (up to 5 s) until the pool has run all it held.
    void openAndWait()
    {
        open();
        m_pool->waitForDone(5000);
    }

private:
    QThreadPool *m_pool;
    int m_threads;
    QSemaphore m_gate;
    bool m_open = false;
};
