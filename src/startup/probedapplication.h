#pragma once

#include <QApplication>

// The program's application object: every event delivery passes the event
// loop's lag probe (logging/eventlooplagprobe.h), which times it only while
// the probe is on.
class ProbedApplication : public QApplication
{
    Q_OBJECT

public:
    ProbedApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};
