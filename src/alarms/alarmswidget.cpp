/*
 * Holds the list of alarms in a dock and runs the modal cancel dialog without blocking the caller.
 * showDialogReport() builds the dialog and stores the object's id on it as a property; accepting
 * checks the input and emits cancelAlarm with that id and the report, and finishing stores the
 * tick and frees the form. m_dialog and m_form are shared by these steps: m_form ends at once on
 * finishing, m_dialog only when the event loop deletes the dialog.
 */
#include "alarms/alarmswidget.h"

#include <QGuiApplication>
#include <QScreen>

#include <QCloseEvent>
#include <QDebug>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include "ui_dialogalarmreport.h"
#include "widgets/titlefit.h"

const QString AlarmsWidget::NoChoiceText = QStringLiteral("Выберите...");

namespace {

const QString UseReportKey = QStringLiteral("ModSecurity/UseReportForm");
const QString SolutionsKey = QStringLiteral("ModSecurity/Solutions");
const QString OperatorsKey = QStringLiteral("ModSecurity/Operators");

QStringList defaultSolutions()
{
    return {QStringLiteral("Ложная тревога"), QStringLiteral("Реагирование ГБР"), QStringLiteral("Контроль")};
}

QStringList defaultOperators()
{
    return {QStringLiteral("Оператор 1"), QStringLiteral("Оператор 2"), QStringLiteral("Оператор 3")};
}

// A box that does not block: it deletes itself once answered.
void showWarning(QWidget *parent, const QString &title, const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}

// A screen with 1280 available pixels gives min(885, 640) = 640, one with 1920 gives min(885, 960)
// = 885. With no screen at all the width stays 885.
int AlarmsWidget::minimumDockWidth(const QScreen *screen)
{
    const QScreen *shown = screen ? screen : QGuiApplication::primaryScreen();
    return shown ? qMin(885, shown->availableGeometry().width() / 2) : 885;
}

AlarmsWidget::AlarmsWidget(QWidget *window, QSettings *settings)
    : QDockWidget(window, Qt::WindowFlags())
    , m_settings(settings)
{
    setObjectName(QStringLiteral("AlarmsWidget"));
    setMinimumHeight(200);
    // 885 pixels, but never more than half the screen: on a 1280 pixels wide
    // screen beside the monitoring dock it would push the window past the
    // screen's edge (the rows wrap their texts to any width).
    setMinimumWidth(minimumDockWidth(window ? window->screen() : nullptr));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setWindowTitle(QStringLiteral("Активные тревоги"));
}

AlarmsWidget::~AlarmsWidget()
{
    qDebug().noquote() << Q_FUNC_INFO;
    // The list belongs to the alarms manager and outlives the dock.
    if (QWidget *content = widget()) {
        setWidget(nullptr);
        // Taken out of the dock's layout, the content can still be its child, and QWidget deletes
        // its children; clearing the parent prevents that.
        content->setParent(nullptr);
    }
    delete m_form;
    m_form = nullptr;
    delete m_dialog.data();
}

QDialog *AlarmsWidget::dialog() const
{
    return m_dialog;
}

Ui::DialogAlarmReport *AlarmsWidget::form() const
{
    return m_form;
}

// A request made while a dialog exists is dropped, not queued, and the first dialog keeps its
// object.
void AlarmsWidget::showDialogReport(int idDev, const QString &question)
{
    if (m_dialog) {
        qWarning().noquote() << Q_FUNC_INFO << "Alarm dialog report already exists";
        return;
    }
    m_dialog = new QDialog(this);
    m_dialog->setModal(true);
    // Frees a form left behind if an earlier dialog was destroyed without finishing.
    delete m_form;
    m_form = new Ui::DialogAlarmReport;
    m_form->setupUi(m_dialog);
    TitleFit::fit(m_dialog);
    m_dialog->setProperty("idDev", idDev);
    m_form->lbQuestion->setText(question);

    // Connected before the stored tick is applied, so that a change made by setChecked() also
    // switches the report fields.
    connect(m_form->chBoxReport, &QCheckBox::toggled, m_form->formReport, &QWidget::setEnabled);
    m_form->chBoxReport->setChecked(m_settings && m_settings->value(UseReportKey, false).toBool());

    m_form->cmBoxResult->addItems(m_settings ? m_settings->value(SolutionsKey, defaultSolutions()).toStringList()
                                             : defaultSolutions());
    // Set as edit text, not added as an item; onDialogReportAccepted() recognises it by exact
    // comparison.
    m_form->cmBoxResult->setEditText(NoChoiceText);
    m_form->cmBoxOperator->addItems(m_settings ? m_settings->value(OperatorsKey, defaultOperators()).toStringList()
                                               : defaultOperators());
    m_form->cmBoxOperator->setEditText(NoChoiceText);

    connect(m_form->btnBox, &QDialogButtonBox::rejected, m_dialog, &QDialog::reject);
    // Goes to the check instead of straight to accept(), so a missing solution can leave the
    // dialog open.
    connect(m_form->btnBox, &QDialogButtonBox::accepted, this, &AlarmsWidget::onDialogReportAccepted);
    connect(m_dialog, &QDialog::finished, this, &AlarmsWidget::onDialogReportFinished);
    m_dialog->show();
}

void AlarmsWidget::onDialogReportAccepted()
{
    if (!m_dialog || !m_form)
        return;
    QJsonObject report;
    if (m_form->chBoxReport->isChecked()) {
        const QString solution = m_form->cmBoxResult->currentText().trimmed();
        // Trimmed first: " Контроль " is reported as "Контроль", while blanks alone or the
        // untouched initial text stop here, before anything is emitted.
        if (solution.isEmpty() || solution == NoChoiceText) {
            showWarning(this, QStringLiteral("Рапорт"), QStringLiteral("Необходимо указать решение"));
            m_form->cmBoxResult->setFocus(Qt::OtherFocusReason);
            return;
        }
        report.insert(QStringLiteral("solution"), solution);
        const QString operatorName = m_form->cmBoxOperator->currentText().trimmed();
        if (!operatorName.isEmpty() && operatorName != NoChoiceText)
            report.insert(QStringLiteral("operator"), operatorName);
        const QString comment = m_form->edComment->text();
        if (!comment.isEmpty())
            report.insert(QStringLiteral("comment"), comment);
    }
    // Without the tick the report goes out empty; with it, "solution" is present, while operator
    // and comment are added only when given.
    emit cancelAlarm(m_dialog->property("idDev").toInt(), report);
    QPointer<QDialog> dialog = m_dialog;
    // Closing waits for the event loop, after the receivers have run. The dialog is the timer's
    // context, so nothing is called if it has been deleted meanwhile.
    QTimer::singleShot(1, dialog, [dialog] {
        if (dialog)
            dialog->accept();
    });
}

// Runs after accepting and rejecting alike, so the tick is remembered even when the operator backs
// out.
void AlarmsWidget::onDialogReportFinished(int res)
{
    Q_UNUSED(res)
    if (m_form && m_settings)
        m_settings->setValue(UseReportKey, m_form->chBoxReport->isChecked());
    delete m_form;
    m_form = nullptr;
    // Deferred because the dialog is still emitting finished() when this slot runs.
    if (m_dialog)
        m_dialog->deleteLater();
}

// Refuses every close request; deleting the dock sends no close event and so is not held up here.
void AlarmsWidget::closeEvent(QCloseEvent *event)
{
    showWarning(this, QStringLiteral("Невозможно закрыть окно"), QStringLiteral("Есть активные тревоги!"));
    event->ignore();
}
