#pragma once

#include <QTest>

// How long a test watches for something that must NOT happen: no packet sent,
// no second signal, no late reply applied, no row moved. What must happen is
// waited for with QTRY_* or QSignalSpy::wait, never with these.
namespace Quiet {

// Queued signals and events inside the program: what a click or a call sets off.
constexpr int events = 50;
// A round trip over loopback to the in-process demo server, a worker
// thread's pass or a page script's answer, many times over.
constexpr int settle = 100;
// Fades, rows growing in and hints appearing last no longer than this; a
// picture taken for a person to look at waits them out.
constexpr int animations = 300;

// Lets the time pass with the event loop running.
inline void wait(int ms = settle)
{
    QTest::qWait(ms);
}

}
