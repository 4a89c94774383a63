/*
 * Fills a menu bar from a fixed table whose rows give a title and an ordered list of sections and
 * separators. Each section is offered first to the caller's callback and then to the components in
 * list order, so that order decides where entries appear. A row without a title stands for menus
 * the components create themselves.
 */
#include "shell/shellmenus.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>

#include <optional>

namespace {

// A separator between two sections.
using Slot = std::optional<MenuSection>;
constexpr std::nullopt_t Separator = std::nullopt;

struct MenuLayout
{
    const char *title;
    QList<Slot> sections;
};

const QList<MenuLayout> &layout()
{
    static const QList<MenuLayout> menus{
        {QT_TRANSLATE_NOOP("MainWindow", "Подключение"),
         {MenuSection::ConnectionLogin, Separator, MenuSection::ConnectionSettings, Separator,
          MenuSection::ConnectionExit}},
        {QT_TRANSLATE_NOOP("MainWindow", "Вид"),
         {MenuSection::ViewMonitoring, MenuSection::ViewGeozones, MenuSection::ViewNotices,
          MenuSection::ViewObjectList}},
        {QT_TRANSLATE_NOOP("MainWindow", "Карта"),
         {MenuSection::MapGeozones, MenuSection::MapLayers, Separator, MenuSection::MapHomeView,
          MenuSection::MapScreenshot}},
        {nullptr, {MenuSection::TopLevelMenus}},
        {QT_TRANSLATE_NOOP("MainWindow", "Помощь"),
         {MenuSection::HelpPages, Separator, MenuSection::HelpUpdates, MenuSection::HelpInformation}},
    };
    return menus;
}

void fill(MenuSection section, QMenu *menu, const QList<ShellComponent *> &components,
          const std::function<void(MenuSection, QMenu *)> &own)
{
    // Calling an empty std::function throws, so this test lets a caller without entries pass none.
    if (own)
        own(section, menu);
    for (ShellComponent *component : components)
        component->addMenuEntries(section, menu);
}

}

void ShellMenus::build(QMenuBar *bar, const QList<ShellComponent *> &components,
                       const std::function<void(MenuSection, QMenu *)> &own)
{
    for (const MenuLayout &entry : layout()) {
        if (!entry.title) {
            // The components add their menus to a holder; the bar takes them over.
            QMenu holder;
            // Slots are dereferenced unchecked here, so a row without a title must not contain a
            // Separator.
            for (const Slot &slot : entry.sections)
                fill(*slot, &holder, components, own);
            bar->addActions(holder.actions());
            continue;
        }
        // The table only marks its titles for extraction; the lookup happens here, so a translator
        // has to be installed before build() runs.
        QMenu *menu = bar->addMenu(QCoreApplication::translate("MainWindow", entry.title));
        for (const Slot &slot : entry.sections) {
            if (slot)
                fill(*slot, menu, components, own);
            else
                menu->addSeparator();
        }
    }
}
