/*
 * Holds a stack object around each event delivery, so its lifetime spans the whole handling,
 * nested deliveries included.
 */
#include "startup/probedapplication.h"

#include "logging/eventlooplagprobe.h"

ProbedApplication::ProbedApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool ProbedApplication::notify(QObject *receiver, QEvent *event)
{
    const EventLoopLagProbe::Delivery delivery(receiver, event);
    return QApplication::notify(receiver, event);
}
