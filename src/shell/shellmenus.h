#pragma once

#include <QList>

#include <functional>

#include "shell/shellcomponent.h"

class QMenu;
class QMenuBar;

// Builds the main menus from the components' entries: "Подключение", "Вид",
// "Карта", the components' own menus, "Помощь", each filled section by
// section (MenuSection order, separators where the menus have them) and,
// within a section, by the components in the order given.
namespace ShellMenus {

// own adds the window's own entries (login and exit) to their sections.
void build(QMenuBar *bar, const QList<ShellComponent *> &components,
           const std::function<void(MenuSection, QMenu *)> &own);

}
