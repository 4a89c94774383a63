/*
 * Runs the demo server as a process: it reads the command line, loads the account fixture, adds
 * the demo pictures, opens the HTTP and WebSocket ports, sets up the simulation and stays in the
 * event loop until it is told to quit. With --generate it prints a fixture and ends without a
 * server. The order matters: the fixture comes before whatever reads the account, seed and speed
 * come before the simulation starts, and the port file comes last, once both ports are known.
 */
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTimer>

#include <cstdio>

#include "general/numericlocale.h"
#include "general/runtimefolder.h"
#include "general/terminationsignals.h"
#include "alarmhandlers.h"
#include "demofilestore.h"
#include "demopushlog.h"
#include "demoserver.h"
#include "demosimulation.h"
#include "demoupdates.h"
#include "mediahandlers.h"
#include "noticehandlers.h"
#include "wireschema.h"

// Returns 0 after help or a generated fixture, 2 for a command line it cannot use, 1 when a set-up
// step fails, and otherwise the event loop's own code.
int main(int argc, char *argv[])
{
    // A signal that comes before the event loop runs waits for it.
    TerminationSignals::catchEarly();
    registerWireSchema();
    DemoFileStore::keepTransferBuffers();
    // The map tiles are drawn with fonts, which need a GUI application; it
    // never opens a window, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Where the session has no runtime folder, a private one that goes with the server.
    const RuntimeFolder runtime(QStringLiteral("demoserver"));
    // The platform plugin is chosen in this constructor, so QT_QPA_PLATFORM has to be set above
    // it. A value that the caller has set is kept.
    QGuiApplication app(argc, argv);
    // SIGTERM and SIGINT leave the event loop, so that the server and what it
    // owns (its folders in the temporary folder) are torn down and removed.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &app, &QCoreApplication::quit);
    // On Unix the application object switches the C library to the user's locale, so this call has
    // to come after it.
    NumericLocale::useCNumbers();
    QCoreApplication::setApplicationName(QStringLiteral("demoserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Stand-in monitoring server on 127.0.0.1.\n"
        "  demoserver --port N --fixture FILE [--tls CERT KEY] [--speed X] [--seed S] [--updates DIR]\n"
        "             [--report-every N] [--push-log FILE] [--alarm-notices P] [--notices-file FILE]\n"
        "             [--alarm-steps N] [--alarm-limit N]\n"
        "  demoserver --generate N --seed S > FILE"));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption portOption("port", "WebSocket port (0: a free one).", "N", "0");
    const QCommandLineOption httpPortOption("http-port", "HTTP port (0: a free one).", "N", "0");
    const QCommandLineOption fixtureOption("fixture", "Account fixture (JSON).", "FILE",
                                           QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"));
    // The option itself takes one value. The key file is left over as a positional argument and is
    // picked up where the certificate is loaded.
    const QCommandLineOption tlsOption("tls", "Serve wss:// with this certificate; the key file follows.", "CERT");
    const QCommandLineOption speedOption("speed", "Seconds of simulated time per step.", "X", "1");
    const QCommandLineOption seedOption("seed", "Seed of the simulation and of --generate.", "S", "1");
    const QCommandLineOption wwwOption("www", "Folder served over HTTP.", "DIR", QStringLiteral(DEMOSERVER_WWW_DIR));
    const QCommandLineOption pingOption("ping", "Ping the clients every this many seconds (0: never).", "S", "30");
    const QCommandLineOption portFileOption("port-file", "Write \"<ws port> <http port>\" here once listening.", "FILE");
    const QCommandLineOption alarmsOption("alarm-steps", "Raise an alarm every this many simulation steps (0: never).",
                                          "N", "600");
    const QCommandLineOption alarmLimitOption("alarm-limit",
                                              "The simulation raises at most this many alarms (0: no limit).", "N", "0");
    const QCommandLineOption updatesOption(
        "updates", "Serve this folder of signed packages and feed.json (tools/updater/make-feed) and offer it to "
                   "every client that logs in.", "DIR");
    const QCommandLineOption reportOption(
        "report-every", "Every online object reports once every N simulation steps, moving or parked (0: a moving "
                        "object every step, a parked one every 30).", "N", "0");
    const QCommandLineOption pushLogOption(
        "push-log", "Append a line per object per state push: \"push <idDev> <event time> <counter> <ms>\".", "FILE");
    const QCommandLineOption alarmNoticesOption(
        "alarm-notices", "Chance that a reported state raises an alarm notice (important: a pop-up in the client).",
        "P", "0.0005");
    const QCommandLineOption noticesFileOption(
        "notices-file", "Keep the notices and their counters in FILE, so that a restarted server goes on where it "
                        "stopped (a client resumes its notices from the counters it holds).", "FILE");
    const QCommandLineOption clockOption(
        "clock-offset", "Report a server clock this many seconds off at login (the client warns beyond 120 s).", "S",
        "0");
    const QCommandLineOption generateOption("generate", "Print a generated fixture of N objects and exit.", "N");
    parser.addOptions({alarmsOption, alarmLimitOption, portOption, httpPortOption, fixtureOption, tlsOption, speedOption, seedOption, wwwOption,
                       pingOption, portFileOption, updatesOption, generateOption, reportOption, pushLogOption,
                       alarmNoticesOption, noticesFileOption, clockOption});
    // Returned from, never exit()ed: the runtime folder goes on every end.
    const auto usage = [&parser](int code) {
        // Help that was asked for is the program's output; after a mistake it goes to stderr, so
        // that "--generate x > FILE" does not fill FILE with help text.
        std::fputs(qPrintable(parser.helpText()), code == 0 ? stdout : stderr);
        return code;
    };
    // parse() hands errors back, where process() would print them and call exit() itself, skipping
    // the destructors. For the same reason --help is tested by hand below.
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        return usage(2);
    }
    if (parser.isSet(helpOption))
        return usage(0);

    bool ok = false;
    // Read ahead of the --generate branch because the generator and the simulation both take it. A
    // negative number or plain text ends with the usage.
    const quint32 seed = parser.value(seedOption).toUInt(&ok);
    if (!ok)
        return usage(2);

    if (parser.isSet(generateOption)) {
        const int count = parser.value(generateOption).toInt(&ok);
        // 0 is allowed and asks for a fixture of no objects.
        if (!ok || count < 0 || count > 1000000)
            return usage(2);
        QFile out;
        out.open(stdout, QIODevice::WriteOnly);
        out.write(QJsonDocument(DemoAccount::generate(count, seed)).toJson(QJsonDocument::Indented));
        return 0;
    }

    // Kept as a full uint until the range is checked: cast straight to 16 bits, 65537 would
    // quietly become port 1.
    const uint port = parser.value(portOption).toUInt(&ok);
    const uint httpPort = parser.value(httpPortOption).toUInt();
    if (!ok || port > 65535 || httpPort > 65535)
        return usage(2);

    DemoServer server;
    QString error;
    // The steps below read the account, so nothing else is done with the server until the fixture
    // has loaded.
    if (!server.loadFixture(parser.value(fixtureOption), &error)) {
        qCritical("[DemoServer] %s", qPrintable(error));
        return 1;
    }
    // The pictures belong to the operator the run script logs in as, the
    // account's administrator; the first user when there is none.
    int pictureOwner = 0;
    for (const DemoUser &user : server.account().users) {
        if (user.isAdmin) {
            pictureOwner = user.idUser;
            break;
        }
    }
    // Done before the server listens, so that the first client to log in already finds the
    // pictures.
    MediaHandlers::addDemoPictures(server, pictureOwner);
    if (parser.isSet(tlsOption)) {
        // With "--tls cert.pem key.pem" the list holds just key.pem. None, or more than one, is a
        // command line error and gives 2, while files that cannot be used give 1.
        if (parser.positionalArguments().size() != 1) {
            qCritical("[DemoServer] --tls needs a certificate and a key file");
            return 2;
        }
        if (!server.setTls(parser.value(tlsOption), parser.positionalArguments().constFirst(), &error)) {
            qCritical("[DemoServer] %s", qPrintable(error));
            return 1;
        }
    }
    // TLS is settled by now, before the first connection. HTTP goes first, and if it fails the
    // WebSocket port is not opened at all.
    if (!server.startHttp(parser.value(wwwOption), quint16(httpPort)) || !server.listen(quint16(port)))
        return 1;

    DemoUpdates updates(server);
    if (parser.isSet(updatesOption)) {
        // A folder that cannot be served ends the program, so clients are not offered an update
        // that the server does not have.
        if (!updates.serveFolder(parser.value(updatesOption), &error)) {
            qCritical("[DemoServer] --updates: %s", qPrintable(error));
            return 1;
        }
        updates.offerOnLogin();
    }

    // Seed, speed and report interval are set before start(), so that the first step already runs
    // with them.
    server.simulation()->setSeed(seed);
    server.simulation()->setSpeed(parser.value(speedOption).toDouble());
    server.simulation()->setReportSteps(parser.value(reportOption).toInt());
    server.setClockOffset(parser.value(clockOption).toLongLong());
    if (DemoNotices *notices = DemoNotices::of(server)) {
        // The value is a probability, so it is held within 0 and 1: 3 becomes 1, an alarm for
        // every state observed, and text that is no number reads as 0, no alarms.
        notices->setAlarmChance(qBound(0.0, parser.value(alarmNoticesOption).toDouble(), 1.0));
        // Read before the simulation starts, so that notices from its first step are numbered
        // above the counters restored from the file.
        if (parser.isSet(noticesFileOption) && !notices->setStateFile(parser.value(noticesFileOption), &error)) {
            qCritical("[DemoServer] --notices-file: %s", qPrintable(error));
            return 1;
        }
    }
    if (parser.isSet(pushLogOption) && !server.pushLog().open(parser.value(pushLogOption), &error)) {
        qCritical("[DemoServer] %s", qPrintable(error));
        return 1;
    }
    server.simulation()->start();
    AlarmHandlers::setSimulatedAlarmSteps(server, parser.value(alarmsOption).toInt());
    AlarmHandlers::setSimulatedAlarmLimit(server, parser.value(alarmLimitOption).toInt());

    const int pingSeconds = parser.value(pingOption).toInt();
    QTimer pingTimer;
    // With 0 or less the timer is never started; the default 30 gives a ping every 30000 ms.
    if (pingSeconds > 0) {
        QObject::connect(&pingTimer, &QTimer::timeout, &server, &DemoServer::pingClients);
        pingTimer.start(pingSeconds * 1000);
    }

    if (parser.isSet(portFileOption)) {
        // Written after both ports are open, so a script that waits for the file can connect as
        // soon as it has read it.
        QFile file(parser.value(portFileOption));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qCritical("[DemoServer] Cannot write %s", qPrintable(file.fileName()));
            return 1;
        }
        // These are the ports in use, not the ones asked for, which is how a caller that passed 0
        // learns them. The file is closed at the end of this block, before the event loop begins.
        file.write(QByteArray::number(server.port()) + ' ' + QByteArray::number(server.httpPort()) + '\n');
    }
    // When the loop ends, the locals above are destroyed in reverse order: the timer and the
    // updates before the server, the application and the runtime folder after it.
    return app.exec();
}
