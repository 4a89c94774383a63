#pragma once

class QObject;
class QWidget;

// Dialogs and message boxes size themselves by their contents, and the
// window manager cuts a title that is wider than the window ("Сохра... поиск").
// These functions widen a window so that its whole title shows in its title
// bar, never beyond the screen it is on.
namespace TitleFit {

// The width a window needs for its title, drawn in the wider of the
// desktop's font and the application's, bold, and beside it the title bar's
// icon and three buttons; 0 for an empty title.
int neededWidth(const QWidget *window);

// Widens window (a dialog, message box, input dialog or other top-level
// window) to neededWidth. Call it before show() or after the title changed;
// a window that is wide enough is left alone, and calling it again is
// harmless.
void fit(QWidget *window);

// Fits every dialog and tool window of the application when it is shown and
// when its title changes, so no creator has to remember it. Installed once,
// on the application object; returns the filter (a child of app).
QObject *install(QObject *app);

} // namespace TitleFit
