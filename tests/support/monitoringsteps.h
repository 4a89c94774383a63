#pragma once

#include <QString>

class MainWindow;
class ReportsTab;

// Steps of the window tests that work in the monitoring dock as the operator
// does.
namespace MonitoringSteps {

// The object list has ended its reload and shows at least one object.
bool treeLoaded(const MainWindow *window);

// Makes current the first object that lies in a group inside another group
// (the favourites left out) and returns its id once the list has ended its
// reload with it current and its events page can be opened; 0 when none came
// within 10 s (the groups may come in a reload of their own before the
// objects do) or it did not stay current.
int selectNestedObject(MainWindow *window);

// Makes current the object of this id, its groups opened first, as a click
// on its row does, and waits as selectNestedObject does; false when the tree
// does not hold it within 10 s or it did not stay current.
bool selectObject(MainWindow *window, int idDev);

// Runs the entry of this text in the objects page's object menu (as
// "Свойства объекта", "SMS/GPRS команды"); false when there is none.
bool runObjectMenuEntry(MainWindow *window, const QString &text);

// The reports page in its tab, shown, with the shipped templates read from
// the program's folder and the one of this file name (as "std_trips_parkings.conf")
// chosen; null, with a warning, when the page or the template did not come.
ReportsTab *openReportsWith(MainWindow *window, const QString &templateFileName);

// Puts this many finished reports in the page's journal, as "Создать отчет"
// leaves them ("Поездки и стоянки" of "Объект 1", "Объект 2", ...); false when
// the journal refused one.
bool addFinishedReports(ReportsTab *reports, int count);

} // namespace MonitoringSteps
