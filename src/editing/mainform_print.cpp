// The main window's print command and its template box.

#include "editing/mainform.h"

#include "platform/dataset/listquery.h"
#include "platform/dataset/tablecursor.h"
#include "platform/rtf/rtfengine.h"
#include "platform/text/formats.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/filenameedit.h"
#include "printing/pdfform.h"
#include "printing/print.h"
#include "store/orderdesk.h"
#include "store/zrn_dm.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QScopeGuard>

namespace zrn::editing {

void TMainForm::setUpTemplateBox()
{
    FETemplate->setDialogTitle(QStringLiteral("Шаблон для печати"));
    FETemplate->setButtonHint(QStringLiteral("Выберите файл шаблона для печати."));
    // The pale yellow of tool tips, as behind every box of the window.
    QPalette yellow = FETemplate->edit()->palette();
    const QColor info = yellow.color(QPalette::ToolTipBase);
    yellow.setColor(QPalette::Base, info.isValid() ? info : QColor(255, 255, 225));
    FETemplate->edit()->setPalette(yellow);
    connect(FETemplate, &ui::FileNameEdit::beforeDialog, this,
        [this] { command(&TMainForm::FETemplateBeforeDialog); });
    connect(FETemplate, &ui::FileNameEdit::afterDialog, this,
        [this] { command(&TMainForm::FETemplateAfterDialog); });
    connect(FETemplate, &ui::FileNameEdit::exited, this,
        [this] { command(&TMainForm::FETemplateExit); });
}

QString TMainForm::PrintTimeStamp() const
{
    return printing::printTimeStamp(QDateTime::currentDateTime());
}

void TMainForm::preparePrint()
{
    // A path still being typed into the box is the order's before it prints.
    if (FETemplate->edit()->hasFocus())
        FETemplateExit();
    m_desk->preparePrint(*m_dm.RTFzr1);
}

void TMainForm::BCprint()
{
    dataset::ListQuery *list = m_dm.TAll;
    dataset::TableCursor *print = m_dm.tTmp;
    rtf::RtfReport &report = *m_dm.RTFzr1;
    // Closed again at the end, as the copy command leaves it, so that another
    // copy of the program can empty it.
    auto closePrint = qScopeGuard([print] { print->close(); });
    preparePrint();
    // The folder the program was started in: the template box keeps it as
    // the current folder, but a dialog may have moved it meanwhile.
    QString missing;
    const QString templateFile = printing::printTemplateFile(
        FETemplate->fileName(), StartDir.isEmpty() ? QDir::currentPath() : StartDir, &missing);
    if (templateFile.isEmpty()) {
        warn(missing);
        return;
    }
    report.setTemplateFile(templateFile);
    report.setOutputFile(printing::newOutputPath(
        StartDir, printing::printFileName(list->asText(u"ndoc"), PrintTimeStamp())));
    report.execute(printing::recordFields(*print));
    openPrint(report.outputFile());
}

void TMainForm::openPrint(const QString &file)
{
    const QString shown = QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
    SBprint->setText(QStringLiteral("Файл печати: ") + shown);
    SBprint->setToolTip(shown);
    // Without a viewer the print is still there: the clerk is told where.
    const QPointer<TMainForm> self(this);
    auto tell = [self, shown](const QString &why) {
        ui::dialogs().error(self, QStringLiteral("Файл печати записан: ") + shown + u'\n' + why);
    };
    rtf::Opener &opener = m_dm.RTFzr1->opener();
    opener.setFailureHandler([tell](const QString &, const QString &reason) {
        tell(QStringLiteral("Открыть его не удалось: ") + reason + u'.');
    });
    try {
        opener.open(file);
    } catch (const Error &e) {
        tell(e.text());
    }
}

void TMainForm::BCprintPdf()
{
    dataset::ListQuery *list = m_dm.TAll;
    dataset::TableCursor *print = m_dm.tTmp;
    rtf::RtfReport &report = *m_dm.RTFzr1;
    auto closePrint = qScopeGuard([print] { print->close(); });
    preparePrint();
    // The same record and variables as the template print, drawn on the form.
    const QByteArray pdf = printing::paymentOrderPdf(printing::recordFields(*print),
        [&report](const QString &name) { return report.variable(name); });
    // Like the template print, a second one within the minute gets "_2".
    const QString output = printing::newOutputPath(
        StartDir, printing::pdfFileName(list->asText(u"ndoc"), PrintTimeStamp()));
    rtf::writeNewOutput(output, pdf);
    openPrint(output);
}

void TMainForm::FETemplateBeforeDialog()
{
    // The dialog starts from the stored path, not from half-typed text.
    FreshData();
}

void TMainForm::FETemplateAfterDialog()
{
    // The table folders and relative template paths depend on it.
    if (!StartDir.isEmpty())
        QDir::setCurrent(StartDir);
    // A template chosen is the order's at once, as one typed is when the box
    // is left: no later refresh of the box may take it back.
    const dataset::ListQuery *list = m_dm.TAll;
    if (list->isOpen() && list->currentRow() >= 0
        && FETemplate->fileName() != m_desk->templatePath())
        FETemplateExit();
}

void TMainForm::FETemplateExit()
{
    // No refresh may overwrite the box while its path is being stored.
    FreshOnRecNo = false;
    auto done = qScopeGuard([this] {
        if (!StartDir.isEmpty())
            QDir::setCurrent(StartDir);
        FreshOnRecNo = true;
    });
    m_desk->setTemplatePath(FETemplate->fileName());
}

} // namespace zrn::editing
