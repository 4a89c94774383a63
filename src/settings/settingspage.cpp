/*
 * Gives the settings pages their common base: a vertical layout of groups, helpers that touch the
 * settings only on a real change, and factories for uniform widgets. A derived constructor adds
 * its groups through sections(), and its save() passes each value to writeChanged() with the
 * default its load() used.
 */
#include "settings/settingspage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

SettingsPage::SettingsPage(const QString &objectName, QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(objectName);
    SettingsWidgets::tighten(m_layout);
}

bool SettingsPage::isRestartRequired(const QSettings &settings) const
{
    Q_UNUSED(settings)
    return false;
}

// An absent key reads as readerDefault. With the default false, an unticked box therefore adds no
// key, while a ticked one writes true.
void SettingsPage::writeChanged(QSettings &settings, const QString &key, const QVariant &value,
                                const QVariant &readerDefault)
{
    // Compared as the readers take it: "true" in the file is a set box.
    QVariant stored = settings.value(key, readerDefault);
    // Values from an ini file come back as text, so the stored one is brought to the type of the
    // new value before they are compared.
    stored.convert(value.userType());
    if (stored != value)
        settings.setValue(key, value);
}

void SettingsPage::removeKey(QSettings &settings, const QString &key)
{
    if (settings.contains(key))
        settings.remove(key);
}

// The index counts the items in the layout at this moment: a section put at 2 pushes the group
// that stood there to 3, which matters when several are inserted.
void SettingsPage::insertSection(int index, QWidget *section, int stretch)
{
    section->setParent(this);
    // A page set into another has its own margins already.
    if (section->layout())
        section->layout()->setContentsMargins(0, 0, 0, 0);
    m_layout->insertWidget(index, section, stretch);
}

namespace SettingsWidgets {

void tighten(QLayout *layout)
{
    layout->setSpacing(4);
    layout->setContentsMargins(3, 3, 3, 3);
}

QCheckBox *checkBox(const char *objectName, const QString &text, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(objectName));
    return box;
}

QLineEdit *lineEdit(const char *objectName, const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(objectName));
    edit->setPlaceholderText(placeholder);
    return edit;
}

QPushButton *button(const char *objectName, const QString &text, QWidget *parent)
{
    auto *btn = new QPushButton(text, parent);
    btn->setObjectName(QLatin1String(objectName));
    btn->setAutoDefault(false);
    return btn;
}

QGroupBox *group(const QString &title, QWidget *parent)
{
    return new QGroupBox(title, parent);
}

QLabel *rightLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace SettingsWidgets
