// bench_floatingplacement [ROUNDS]
// What deciding where the important-notice window stands costs the window
// thread, each the median and the longest of ROUNDS (default 200):
// 1. FloatingPlacement::stand over the scene of a guard console on a
//    1280x720 screen with every dock open: 12 alarm rows' links and buttons,
//    the object tree's rows, the crew tasks, the docks' title buttons, the
//    status bar (about 140 parts), no place free of them;
// 2. the same with a free place (the crew tasks' empty part);
// 3. ShownParts::workingParts and leadingParts read off a main window of five
//    docks holding 600 buttons and fields and four tables of 40 rows.
// Runs offscreen unless the environment says otherwise.
#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "shell/floatingplacement.h"
#include "shell/shownparts.h"

namespace {

void report(const char *what, std::vector<qint64> &micros)
{
    std::sort(micros.begin(), micros.end());
    std::printf("%-58s median %7.3f ms, longest %7.3f ms\n", what, micros[micros.size() / 2] / 1000.0,
                micros.back() / 1000.0);
}

std::vector<qint64> timed(int rounds, const std::function<void()> &run)
{
    std::vector<qint64> micros;
    QElapsedTimer timer;
    for (int i = 0; i < rounds; ++i) {
        timer.start();
        run();
        micros.push_back(timer.nsecsElapsed() / 1000);
    }
    return micros;
}

FloatingPlacement::Scene guardConsole(bool free)
{
    FloatingPlacement::Scene scene;
    scene.mapArea = QRect(528, 320, 230, 370);
    scene.mainWindow = QRect(0, 0, 1280, 720);
    scene.screen = scene.mainWindow;
    scene.marker = QRect(631, 493, 127, 24);
    scene.leading = {QRect(0, 44, 521, 22), QRect(528, 44, 752, 22), QRect(760, 320, 520, 22)};
    // Docks' title buttons, the tabs, the search field and the status bar's buttons.
    for (int dock = 0; dock < 5; ++dock) {
        scene.working << QRect(480 + dock * 150, 46, 16, 16) << QRect(500 + dock * 150, 46, 16, 16);
    }
    scene.working << QRect(4, 70, 280, 24) << QRect(4, 98, 370, 26) << QRect(380, 98, 130, 26);
    for (int button = 0; button < 8; ++button)
        scene.working << QRect(4 + button * 40, 694, 36, 24) << QRect(1000 + button * 34, 694, 30, 24);
    // The tree's rows fill its list.
    for (int row = 0; row < 14; ++row)
        scene.working << QRect(4, 130 + row * 40, 510, 38);
    // Twelve alarm rows, scrolled: the three in view with their links and buttons.
    for (int row = 0; row < 3; ++row) {
        const int top = 66 + row * 84;
        scene.working << QRect(528, top, 170, 80) << QRect(700, top, 160, 80);
        for (int link = 0; link < 3; ++link)
            scene.working << QRect(866, top + link * 26, 120, 22) << QRect(990, top + link * 26, 40, 22);
        scene.working << QRect(1040, top, 110, 24) << QRect(1150, top, 120, 24) << QRect(1040, top + 28, 120, 24);
    }
    scene.working << QRect(1264, 66, 16, 250);
    // The crew tasks: their header, a row, "Снять задачу"; full or not.
    scene.working << QRect(760, 342, 520, 50) << QRect(1150, 660, 120, 26);
    if (!free)
        scene.working << QRect(760, 392, 520, 268);
    return scene;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 200;
    const QSize frame(382, 226);

    const FloatingPlacement::Scene crowded = guardConsole(false);
    std::printf("scene: %d parts the operator acts on\n", int(crowded.working.size()));
    std::vector<qint64> run = timed(rounds, [&] { FloatingPlacement::stand(crowded, frame); });
    report("stand, 1280x720 guard console, no place free", run);
    const FloatingPlacement::Scene free = guardConsole(true);
    run = timed(rounds, [&] { FloatingPlacement::stand(free, frame); });
    report("stand, 1280x720 guard console, crew tasks empty", run);

    QMainWindow window;
    auto *map = new QWidget;
    window.setCentralWidget(map);
    for (int d = 0; d < 5; ++d) {
        auto *dock = new QDockWidget(QStringLiteral("Док %1").arg(d), &window);
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        if (d < 4) {
            auto *table = new QTableWidget(40, 4);
            layout->addWidget(table);
        }
        for (int b = 0; b < 120; ++b)
            layout->addWidget(new QPushButton(QStringLiteral("Кнопка %1").arg(b)));
        dock->setWidget(content);
        window.addDockWidget(d % 2 ? Qt::RightDockWidgetArea : Qt::LeftDockWidgetArea, dock);
    }
    window.resize(1600, 1000);
    window.show();
    app.processEvents();
    run = timed(rounds, [&] { ShownParts::workingParts({&window}, map, nullptr); });
    report("workingParts, 5 docks, 600 buttons, 4 tables of 40 rows", run);
    run = timed(rounds, [&] { ShownParts::leadingParts({&window}, map, nullptr); });
    report("leadingParts, the same window", run);
    return 0;
}
