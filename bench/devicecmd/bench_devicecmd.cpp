#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTextDocument>

#include <cstdio>

#include "devicecmd/smslog.h"
#include "modem.pb.h"

namespace {

PBSMS message(int id, int status)
{
    PBSMS sms;
    sms.set_id(id);
    sms.set_iddev(1 + id % 50);
    sms.set_phone("+79171000001");
    sms.set_message(QStringLiteral("STATUS %1").arg(id).toStdString());
    sms.set_deliverystatus(status);
    sms.set_time(1700000000u + quint32(id));
    return sms;
}

}

// Fills the log in steps up to 20,000 lines; after each step, 1,000 status
// pushes for random earlier lines replace them in place. The time per push
// should not grow with the log.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTextDocument document;
    SmsLog log(&document);
    const QString object = SmsLog::objectLink(1, QStringLiteral("УАЗ С939АВ16"));
    int lines = 0;
    std::printf("%8s %16s %16s\n", "lines", "append us/line", "push us/push");
    for (int target : {1000, 5000, 10000, 20000}) {
        QElapsedTimer timer;
        timer.start();
        const int before = lines;
        while (lines < target)
            log.append(message(++lines, 0), true, object);
        const double appendUs = double(timer.nsecsElapsed()) / 1000.0 / qMax(1, lines - before);
        timer.restart();
        constexpr int Pushes = 1000;
        for (int i = 0; i < Pushes; ++i)
            log.append(message(1 + int(QRandomGenerator::global()->bounded(lines)), 2), true, object);
        const double pushUs = double(timer.nsecsElapsed()) / 1000.0 / Pushes;
        std::printf("%8d %16.1f %16.1f\n", lines, appendUs, pushUs);
    }
    return document.blockCount() == lines ? 0 : 1;
}
