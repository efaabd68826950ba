// The real dialogs service: the boxes show their texts, which carry values
// from tables and files, as plain text, never as markup.

#include "platform/ui/dialogs.h"
#include "platform/ui/translations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

using namespace zrn;

// Drives the real modal boxes of ui::dialogs() without a user. Each test queues a zero-delay timer
// and then opens a box, whose own event loop runs the timer's lambda while the call is still
// blocked. The lambda finds the box as the active modal widget, copies what it shows into locals
// and rejects it, which lets the call return so that the locals can be compared.
class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void boxesShowPlainText_data();
    void boxesShowPlainText();
    void standardTextsAreRussian();
};

void TestDialogs::boxesShowPlainText_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("question") << "question";
    QTest::newRow("message") << "message";
    QTest::newRow("error") << "error";
}

void TestDialogs::boxesShowPlainText()
{
    QFETCH(QString, kind);
    const QString text = QStringLiteral("<b>ООО &laquo;Альфа&raquo;</b>");
    // Starts as AutoText, not the expected PlainText, so the test fails if the lambda never reads
    // a box.
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    // Must be queued before the box opens, since the calls below do not return until the box
    // closes.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        format = box->textFormat();
        shown = box->text();
        box->reject();
    });
    if (kind == "question")
        ui::dialogs().question(nullptr, QStringLiteral("Добавить? "), text);
    else if (kind == "message")
        ui::dialogs().message(
            nullptr, QStringLiteral("Предупреждение"), text, ui::Dialogs::Icon::Question);
    else
        ui::dialogs().error(nullptr, text);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shown, text);
}

// Qt's own texts, whatever language the system is set to (the suite runs
// under C.UTF-8): the buttons of a question and of the file dialog.
void TestDialogs::standardTextsAreRussian()
{
    QVERIFY(ui::installQtTranslations(*QCoreApplication::instance()));
    QStringList buttons;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        for (QAbstractButton *b : box->buttons())
            buttons << b->text().remove(u'&');
        box->reject();
    });
    ui::dialogs().question(nullptr, QStringLiteral("Добавить? "), QStringLiteral("Текст"));
    // Sorted, because the order of buttons depends on the platform's layout.
    buttons.sort();
    QCOMPARE(buttons, QStringList({ "Да", "Нет", "Отмена" }));

    QFileDialog dialog;
    // A native dialog would have no Qt buttons for findChildren() to reach.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QStringList texts;
    for (QAbstractButton *b : dialog.findChildren<QAbstractButton *>())
        texts << b->text().remove(u'&');
    QVERIFY2(texts.contains(QStringLiteral("Отмена")), qPrintable(texts.join(u'|')));
    QVERIFY2(!texts.contains(QStringLiteral("Cancel")), qPrintable(texts.join(u'|')));
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
