/*
 * Drives the FTP options window with real key presses and mouse clicks, then checks the widgets,
 * the options record behind them and the files zrn.ini and zrn_main.ini. Before each case a new
 * temporary folder becomes the current one and a window is set up over a new record, so cases
 * share no files or values. Cases that run the window modally queue their clicks on a zero timer
 * first, because showModal returns only once a button has closed the window. Typing reaches the
 * record at once, while zrn.ini changes only on saving, and many checks rest on that difference.
 */
#include "editing/mainform.h"
#include "ftp/connection.h"
#include "ftp/ftp_ftp.h"
#include "platform/text/codepage.h"
#include "platform/ui/directoryedit.h"
#include "start/program.h"

#include "runningprogram.h"
#include "unprivileged.h"
#include "workfolder.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <QDir>
#include <QScopeGuard>

#include <functional>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace zrn;
using zrn::ftp::TFFtpOption;
using zrn::settings::OptionsRecord;

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so comparing before
// and after shows only that the bytes are equal, not that the file exists.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole text of a box as a clerk does: select all, then type.
void retype(QWidget *box, const QString &text)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    // Deleting is a step of its own so that an empty text really leaves the box empty; the "empty"
    // row of unreadableNameKeepsWindowOpen depends on it.
    QTest::keyClick(box, Qt::Key_Delete);
    test::typeText(box, text);
}

// A click on the box itself, as a clerk aims: a wide check box takes clicks
// on its square and its caption only.
void tick(QAbstractButton *box)
{
    // Six pixels from the left edge aims at the square in a left-to-right layout, and half the
    // height keeps the click on its middle.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Compares the box's background with the button colour of the style's standard palette. It tells
// the look only, not whether the box takes input: startDownloadBox types into a grey box.
bool grey(QLineEdit *edit)
{
    return edit->palette().color(QPalette::Base)
        == edit->style()->standardPalette().color(QPalette::Button);
}

// A folder dialog that, like the system's on Windows, leaves the folder it
// browsed to as the current one.
class BrowsingDialogs : public test::ScriptedDialogs
{
public:
    // Both the folder the dialog answers with and the one it leaves current. A case must set it
    // before it clicks the browse button.
    QString browseTo;
    QString folderName(QWidget *parent, const QString &caption, const QString &folder) override
    {
        // The base class's answer is dropped; the result is browseTo.
        test::ScriptedDialogs::folderName(parent, caption, folder);
        QDir::setCurrent(browseTo);
        return browseTo;
    }
};

} // namespace

// Qt Test runs init and cleanup around each case and around each row of a data table, so the three
// rows of unreadableNameKeepsWindowOpen get three fresh windows.
class TstFtpOption : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Read before the folder changes, since cleanup has to return there.
        m_previous = QDir::currentPath();
        m_start = std::make_unique<QTemporaryDir>();
        // Must come before FormCreate, which creates zrn.ini in the folder current at that moment.
        QVERIFY(QDir::setCurrent(m_start->path()));
        m_dialogs = std::make_unique<BrowsingDialogs>();
        m_options = std::make_unique<OptionsRecord>();
        // The window writes what is typed straight into this record, so the record has to outlive
        // it.
        m_window = std::make_unique<TFFtpOption>(*m_options);
        // Called by hand, as the constructor alone does not load the profiles. It can throw:
        // otherAccountsProfilesFile catches an IoError from it.
        m_window->FormCreate(nullptr);
    }

    // Takes things down in reverse order: the window before the record it writes to, and the
    // current folder put back before the temporary one is deleted, because Windows will not remove
    // a folder that is current. Resetting a window that a case has already dropped does nothing.
    void cleanup()
    {
        m_window.reset();
        m_options.reset();
        m_dialogs.reset();
        QDir::setCurrent(m_previous);
        m_start.reset();
    }

    void controlsAndDefaultProfile()
    {
        TFFtpOption &w = *m_window;
        QCOMPARE(w.windowTitle(), QStringLiteral("FTP настройки"));
        QCOMPARE(w.GroupBox3->title(), QStringLiteral("Server"));
        QCOMPARE(w.GroupBox4->title(), QStringLiteral("Client"));
        QCOMPARE(w.GroupBox2->title(), QStringLiteral("Локальные настройки"));
        QCOMPARE(w.GroupBox1->title(), QStringLiteral("Сохранить настройки"));
        QCOMPARE(w.RadioGroupModeTrans->title(), QStringLiteral("Режим записи"));
        QCOMPARE(w.CheckBox1->text(), QStringLiteral("Use Proxy"));
        QCOMPARE(w.CheckBox2->text(), QStringLiteral("Скачивать файл при запуске "));
        QCOMPARE(
            w.CheckBox3->text(), QStringLiteral("Запускать графическую оболочку при копировании"));
        QCOMPARE(w.CheckBox4->text(), QStringLiteral("Запрашивать пароль при входе"));
        QCOMPARE(w.Button1->text(), QStringLiteral("Сохранить"));
        QCOMPARE(w.Button2->text(), QStringLiteral("Выход"));
        QCOMPARE(w.EditPassword->echoMode(), QLineEdit::Password);
        // Style sheets take effect on polishing, which otherwise waits until the widget is shown.
        // Without this call the hint below could be asked of a style that does not know the sheet
        // yet.
        w.EditPassword->ensurePolished();
        // The hint is the character code of the mask, hence the comparison with an int.
        QCOMPARE(w.EditPassword->style()->styleHint(
                     QStyle::SH_LineEdit_PasswordCharacter, nullptr, w.EditPassword),
            int('*'));
        // Widgets are looked up by object name, at any depth. The name is also the failure
        // message, so a missing widget is reported by name.
        for (const char *name :
            { "EditHost", "EditPort", "EditDir", "EditUser", "EditPassword", "CheckBox1",
                "EditProxy", "EditProxyPort", "EditLocalDir_", "EditLocalDir", "CheckBox2",
                "CheckBox3", "CheckBox4", "EditFileStart", "RadioGroupModeTrans", "SavedQueryCombo",
                "Button1", "Button2", "GroupBox1", "GroupBox2", "GroupBox3", "GroupBox4" }) {
            QVERIFY2(w.findChild<QWidget *>(QString::fromLatin1(name)), name);
        }
        for (QGroupBox *g :
            { w.GroupBox1, w.GroupBox2, w.GroupBox3, w.GroupBox4, w.RadioGroupModeTrans }) {
            QVERIFY(g->styleSheet().contains(QStringLiteral("#00ff00")));
        }

        // A fresh installation: the default profile, its values shown.
        QCOMPARE(w.SavedQueryCombo->count(), 1);
        QCOMPARE(w.SavedQueryCombo->currentText(), QStringLiteral("Settings for default"));
        QCOMPARE(w.EditHost->text(), QStringLiteral("ftp.bank.invalid"));
        QCOMPARE(w.EditPort->text(), QStringLiteral("21"));
        QCOMPARE(w.EditDir->text(), QStringLiteral("/disk1/tmp"));
        QCOMPARE(w.EditUser->text(), QString());
        QCOMPARE(w.EditLocalDir->text(), QStringLiteral("c:\\temp"));
        QVERIFY(w.RadioAscii->isChecked());
        QVERIFY(!w.CheckBox1->isChecked());
        QVERIFY(!w.EditProxy->isEnabled());
        QVERIFY(QFile::exists(m_start->filePath(QStringLiteral("zrn.ini"))));

        // Typing changes the record at once; picking the profile reads it back.
        retype(w.EditDir, QStringLiteral("/elsewhere"));
        tick(w.RadioBinary);
        // Turned off in the record by hand, so that finding it on again below proves that loading
        // the profile set it.
        m_options->CBopt_iconv = false;
        QCOMPARE(m_options->EditDir, QStringLiteral("/elsewhere"));
        QCOMPARE(m_options->RadioGroupModeTrans, int(settings::TransferBinary));
        // The name is the one already shown, but retype empties the box first, so typing it counts
        // as a change and loads the profile: the folder goes from /elsewhere back to /disk1/tmp.
        retype(w.SavedQueryCombo->lineEdit(), QStringLiteral("Settings for default"));
        QCOMPARE(w.EditDir->text(), QStringLiteral("/disk1/tmp"));
        QCOMPARE(m_options->EditDir, QStringLiteral("/disk1/tmp"));
        QVERIFY(w.RadioAscii->isChecked());
        QVERIFY(m_options->CBopt_iconv);
        QVERIFY(m_options->CBSprConvert);
    }

    void newProfileName()
    {
        TFFtpOption &w = *m_window;
        const QString ini = m_start->filePath(QStringLiteral("zrn.ini"));
        const QByteArray before = readBytes(ini);
        // Queued before showModal, whose own event loop then runs it. Capturing locals by
        // reference works because showModal returns before they go out of scope.
        QTimer::singleShot(0, &w, [&] {
            retype(w.SavedQueryCombo->lineEdit(), QStringLiteral("Рабочий"));
            // Typing a name not in the list loads nothing.
            QCOMPARE(w.EditHost->text(), QStringLiteral("ftp.bank.invalid"));
            retype(w.EditHost, QStringLiteral("files.bank.ru"));
            retype(w.EditUser, QStringLiteral("clerk"));
            QTest::mouseClick(w.Button1, Qt::LeftButton);
        });
        QCOMPARE(w.showModal(), int(QDialog::Accepted));
        const QByteArray after = readBytes(ini);
        // Saving under a new name adds to the file: the bytes that were there stay in front,
        // unchanged.
        QVERIFY(after.startsWith(before));
        // The section name is stored in code page 1251 and lines end in CR LF, so the expected
        // bytes are built the same way and not as UTF-8.
        QVERIFY(after.contains(
            "[" + text::toCp1251(QStringLiteral("Рабочий")) + "]\r\nHost=files.bank.ru\r\n"));
        // The list offers the new profile at once.
        QCOMPARE(w.SavedQueryCombo->count(), 2);
        QCOMPARE(w.SavedQueryCombo->itemText(1), QStringLiteral("Рабочий"));
        QCOMPARE(w.SavedQueryCombo->currentIndex(), 1);
    }

    // A profile's name stands between square brackets as a section header in zrn.ini. These rows
    // try a blank at its end, brackets within it and no name at all.
    void unreadableNameKeepsWindowOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("blank after") << "Банк ";
        QTest::newRow("bracket") << "[Банк]";
        QTest::newRow("empty") << "";
    }

    void unreadableNameKeepsWindowOpen()
    {
        QFETCH(QString, name);
        TFFtpOption &w = *m_window;
        const QString ini = m_start->filePath(QStringLiteral("zrn.ini"));
        const QByteArray before = readBytes(ini);
        // Noted between the two clicks, because after showModal the window is closed in any case.
        // The second click is needed to end the modal loop once saving has been refused.
        bool stillOpen = false;
        QTimer::singleShot(0, &w, [&] {
            retype(w.SavedQueryCombo->lineEdit(), name);
            QTest::mouseClick(w.Button1, Qt::LeftButton);
            stillOpen = w.isVisible();
            QTest::mouseClick(w.Button2, Qt::LeftButton);
        });
        // Rejected shows that Button2 closed the window and that the click on Button1 did not.
        QCOMPARE(w.showModal(), int(QDialog::Rejected));
        QVERIFY(stillOpen);
        QCOMPARE(m_dialogs->errors().size(), 1);
        QVERIFY2(m_dialogs->errors().first().startsWith(QStringLiteral("Профиль «")),
            qPrintable(m_dialogs->errors().first()));
        // A refused name leaves no trace: neither the file nor the list of profiles has changed.
        QCOMPARE(readBytes(ini), before);
        QCOMPARE(w.SavedQueryCombo->count(), 1);
    }

    void proxyBox()
    {
        TFFtpOption &w = *m_window;
        w.show();
        // The window is shown without a modal loop here, so the case waits until it is on screen
        // before clicking.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        tick(w.CheckBox1);
        QVERIFY(m_options->CheckBox1);
        QVERIFY(w.EditProxy->isEnabled() && w.EditProxyPort->isEnabled());
        QVERIFY(!grey(w.EditProxy));
        QCOMPARE(w.EditProxy->text(), QStringLiteral("proxy.bank.invalid"));
        QCOMPARE(w.EditProxyPort->text(), QStringLiteral("8080"));
        retype(w.EditProxy, QStringLiteral("10.1.1.1"));
        retype(w.EditProxyPort, QStringLiteral("3128"));

        // Unticking disables both boxes but does not clear them; the typed address is still there.
        tick(w.CheckBox1);
        QVERIFY(!m_options->CheckBox1);
        QVERIFY(!w.EditProxy->isEnabled() && !w.EditProxyPort->isEnabled());
        QCOMPARE(w.EditProxy->text(), QStringLiteral("10.1.1.1"));

        // Ticked again: what was typed stays.
        tick(w.CheckBox1);
        QVERIFY(w.EditProxy->isEnabled());
        QCOMPARE(w.EditProxy->text(), QStringLiteral("10.1.1.1"));
        QCOMPARE(w.EditProxyPort->text(), QStringLiteral("3128"));

        // The next connection goes through it.
        m_options->EditUser = QStringLiteral("u");
        // Built from the record, not from the widgets. The port is text in the record and a number
        // in the settings: "3128" becomes 3128.
        const ftpclient::Settings s = ftp::connectionSettings(*m_options);
        QVERIFY(s.useProxy);
        QCOMPARE(s.proxyHost, QStringLiteral("10.1.1.1"));
        QCOMPARE(s.proxyPort, 3128);
    }

    void startDownloadBox()
    {
        TFFtpOption &w = *m_window;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(grey(w.EditFileStart));
        // Editable whatever the box says.
        retype(w.EditFileStart, QStringLiteral("day.txt"));
        QCOMPARE(m_options->EditFileStart, QStringLiteral("day.txt"));
        tick(w.CheckBox2);
        QVERIFY(m_options->CheckBox2);
        // Ticking empties the box, so day.txt is gone from it. Unticking only turns it grey, and
        // night.txt stays.
        QCOMPARE(w.EditFileStart->text(), QString());
        QVERIFY(!grey(w.EditFileStart));
        retype(w.EditFileStart, QStringLiteral("night.txt"));
        tick(w.CheckBox2);
        QVERIFY(grey(w.EditFileStart));
        QCOMPARE(w.EditFileStart->text(), QStringLiteral("night.txt"));

        // The program turns it on (the FTP window's copy): the same reaction
        // shows.
        m_options->setCheckBox2(true);
        // The record was changed behind the window's back, and showRecord brings the widgets into
        // line. The box goes from night.txt to empty, just as it does on a click.
        w.showRecord();
        QVERIFY(w.CheckBox2->isChecked());
        QCOMPARE(w.EditFileStart->text(), QString());
        QVERIFY(!grey(w.EditFileStart));
    }

    // Leaving with Button2 is not an undo: zrn.ini keeps its bytes, but the record keeps the typed
    // host for the rest of the run.
    void hostChangedAndLeftWithExit()
    {
        TFFtpOption &w = *m_window;
        const QString ini = m_start->filePath(QStringLiteral("zrn.ini"));
        const QByteArray before = readBytes(ini);
        QTimer::singleShot(0, &w, [&] {
            retype(w.EditHost, QStringLiteral("new.host"));
            QTest::mouseClick(w.Button2, Qt::LeftButton);
        });
        QCOMPARE(w.showModal(), int(QDialog::Rejected));
        QCOMPARE(readBytes(ini), before);
        // The next connection of this run goes to the new host.
        m_options->EditUser = QStringLiteral("u");
        QCOMPARE(ftp::connectionSettings(*m_options).host, QStringLiteral("new.host"));
        // And the next showing shows it again.
        QString shown;
        // The same window object is shown a second time, so this also checks that showing it does
        // not load the profile's host over the typed one.
        QTimer::singleShot(0, &w, [&] {
            shown = w.EditHost->text();
            QTest::mouseClick(w.Button2, Qt::LeftButton);
        });
        w.showModal();
        QCOMPARE(shown, QStringLiteral("new.host"));
    }

    // The box under the label "Dir" is the folder downloads use, and it is
    // the only folder box the clerk sees.
    void labelledFolderBoxIsTheDownloadFolder()
    {
        TFFtpOption &w = *m_window;
        // Set while the window is open and checked after it has closed. It stays null if no row
        // has the label "Dir".
        QWidget *labelled = nullptr;
        QStringList shownBoxes;
        QTimer::singleShot(0, &w, [&] {
            auto *form = qobject_cast<QFormLayout *>(w.GroupBox4->layout());
            // With another kind of layout form is null and the loop does not run; the check on
            // labelled then fails instead of the cast crashing.
            for (int row = 0; form && row < form->rowCount(); ++row) {
                // itemAt gives null for a cell with nothing in it, so the item is tested before
                // its widget is asked for.
                auto *label = qobject_cast<QLabel *>(
                    form->itemAt(row, QFormLayout::LabelRole)
                        ? form->itemAt(row, QFormLayout::LabelRole)->widget()
                        : nullptr);
                QLayoutItem *field = form->itemAt(row, QFormLayout::FieldRole);
                if (label && label->text() == QStringLiteral("Dir") && field)
                    labelled = field->widget();
            }
            for (QLineEdit *e : w.GroupBox4->findChildren<QLineEdit *>()) {
                // findChildren returns hidden boxes too. Visibility has to be read in here, as
                // nothing is visible once the window has closed.
                if (e->isVisible())
                    shownBoxes << e->objectName();
            }
            // The folder box is a composite widget, so the line edit that takes the keys is looked
            // up inside it.
            QLineEdit *edit = labelled ? labelled->findChild<QLineEdit *>() : nullptr;
            if (edit) {
                QTest::mouseClick(edit, Qt::LeftButton);
                retype(edit, QStringLiteral("/srv/bank/in"));
            }
            QTest::mouseClick(w.Button2, Qt::LeftButton);
        });
        w.showModal();
        QVERIFY(labelled);
        // QCOMPARE wants both sides of one type, hence the cast to the base class.
        QCOMPARE(labelled, static_cast<QWidget *>(w.EditLocalDir));
        QCOMPARE(shownBoxes.size(), 1);
        QCOMPARE(m_options->EditLocalDir, QStringLiteral("/srv/bank/in"));
    }

    void filesStayInStartFolderAfterBrowsing()
    {
        TFFtpOption &w = *m_window;
        QTemporaryDir elsewhere;
        m_dialogs->browseTo = elsewhere.path();
        QTimer::singleShot(0, &w, [&] {
            retype(w.EditPassword, QStringLiteral("abc"));
            // This click ends in BrowsingDialogs::folderName, which moves the current folder of
            // the whole process. The save that follows must still write to the start folder.
            QTest::mouseClick(w.EditLocalDir->button(), Qt::LeftButton);
            QTest::mouseClick(w.Button1, Qt::LeftButton);
        });
        QCOMPARE(w.showModal(), int(QDialog::Accepted));
        QCOMPARE(m_options->EditLocalDir, QDir::toNativeSeparators(elsewhere.path()));
        QVERIFY(!QFile::exists(QDir(elsewhere.path()).filePath(QStringLiteral("zrn.ini"))));
        const QByteArray saved = readBytes(m_start->filePath(QStringLiteral("zrn.ini")));
        // The password is not stored as typed: abc ends up as these three bytes.
        QVERIFY(saved.contains("Password=\x9E\x9D\x9C\r\n"));
        QVERIFY(saved.contains("LDir=" + QDir::toNativeSeparators(elsewhere.path()).toUtf8()));
        // Closing made the folder found at activation current again.
        QCOMPARE(QDir::currentPath(), QDir(m_start->path()).canonicalPath());
    }

    void askForPassword()
    {
        TFFtpOption &w = *m_window;
        QTimer::singleShot(0, &w, [&] {
            retype(w.EditUser, QStringLiteral("clerk"));
            retype(w.EditPassword, QStringLiteral("abc"));
            tick(w.CheckBox4);
            QTest::mouseClick(w.Button1, Qt::LeftButton);
        });
        w.showModal();
        const QByteArray saved = readBytes(m_start->filePath(QStringLiteral("zrn.ini")));
        // With CheckBox4 ticked the key is still written, but without a value, although abc was
        // typed and the profile saved.
        QVERIFY(saved.contains("Password=\r\n"));
        QVERIFY(!saved.contains("\x9E\x9D\x9C"));
        // The connection takes the password the clerk types, not the record's.
        ftpclient::Settings current;
        // The settings passed in carry their own password, and that one must win over the abc
        // still typed in the window.
        current.password = QStringLiteral("typed before");
        QCOMPARE(
            ftp::connectionSettings(*m_options, current).password, QStringLiteral("typed before"));
        m_dialogs->passwords << QStringLiteral("typed now");
        QCOMPARE(ftp::askPassword(nullptr, *m_options), std::optional<QString>("typed now"));
        QCOMPARE(m_dialogs->asked.last().kind, QStringLiteral("password"));
        // The one queued answer was used up by the call above. Getting none comes back as no
        // value, which a caller can tell apart from an empty password.
        QVERIFY(!ftp::askPassword(nullptr, *m_options).has_value());
    }

    void passiveAndTlsReachTheClient()
    {
        TFFtpOption &w = *m_window;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        tick(w.CheckBoxPassive);
        tick(w.CheckBoxTLS);
        retype(w.EditPort, QStringLiteral("2121"));
        const ftpclient::Settings s = ftp::connectionSettings(*m_options);
        QVERIFY(s.passive);
        QVERIFY(s.tls);
        QCOMPARE(s.port, 2121);
        QVERIFY(!s.useProxy);
        retype(w.EditPort, QStringLiteral("21a"));
        // A port that is not wholly a number is refused with an exception, not cut down to 21.
        QVERIFY_THROWS_EXCEPTION(Error, ftp::connectionSettings(*m_options));
    }

    void stateFileNeverMixesProfiles()
    {
        const QString state = m_start->filePath(QStringLiteral("zrn_main.ini"));
        {
            // The inner block closes the file, so its bytes are on disk before the window reads
            // them.
            QFile f(state);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Each value differs from the default profile's, so what is shown later tells which
            // source it came from. init has already run FormCreate, so these values can appear
            // only if the section is read when the window is shown.
            f.write("[FTP Options]\r\nFormVersion=0\r\nCheckBox1_Checked=True\r\n"
                    "CheckBox3_Checked=False\r\nEditHost_Text=other.bank.ru\r\n"
                    "EditUser_Text=someone\r\nEditPort_Text=2121\r\nEditDir_Text=/other\r\n"
                    "EditProxy_Text=10.2.2.2\r\nEditProxyPort_Text=3128\r\n"
                    "EditLocalDir__Text=d:\\in\r\n");
        }
        TFFtpOption &w = *m_window;
        QStringList shown;
        QTimer::singleShot(0, &w, [&] {
            // The order matters: seven texts and then two check boxes, matched one by one with the
            // list below.
            shown << w.EditHost->text() << w.EditUser->text() << w.EditPort->text()
                  << w.EditDir->text() << w.EditProxy->text() << w.EditProxyPort->text()
                  << w.EditLocalDir_->text();
            shown << (w.CheckBox1->isChecked() ? "on" : "off")
                  << (w.CheckBox3->isChecked() ? "on" : "off");
            retype(w.EditHost, QStringLiteral("typed.host"));
            QTest::mouseClick(w.Button2, Qt::LeftButton);
        });
        w.showModal();
        // The loaded profile's connection fields, the stored window's others.
        QCOMPARE(shown,
            (QStringList { "ftp.bank.invalid", "", "21", "/disk1/tmp", "10.2.2.2", "3128", "d:\\in",
                "on", "off" }));
        // Closing saved the section, what was typed included.
        const QByteArray saved = readBytes(state);
        QVERIFY2(saved.contains("EditHost_Text=typed.host\r\n"), saved.constData());
        QVERIFY(saved.contains("EditProxy_Text=10.2.2.2\r\n"));
        QVERIFY(saved.contains("SavedQueryCombo_Name=SavedQueryCombo\r\n"));
        // Looks for the word anywhere in the file, so even a key for the password with no value
        // would fail.
        QVERIFY(!saved.contains("Password"));
    }

    void otherAccountsProfilesFile()
    {
        // Dropped so that the window made below is the only one working with the file.
        m_window.reset();
        const QString ini = m_start->filePath(QStringLiteral("zrn.ini"));
        {
            QFile f(ini);
            // init has already created a default zrn.ini here, and truncating makes boss the only
            // profile in it.
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("[boss]\r\nHost=secret.host\r\nUser=boss\r\n");
        }
#ifdef Q_OS_WIN
        // A file this account may not read: on Windows, one that another
        // program holds open and shares with nobody (an ACL of another
        // account's cannot be made here).
        const HANDLE held = ::CreateFileW(
            reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(ini).utf16()),
            GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(held != INVALID_HANDLE_VALUE);
        // A failed check returns early, so the handle is closed by a guard. It stays open to the
        // end of the case, which keeps the file unreadable for every step below.
        const auto release = qScopeGuard([held] { ::CloseHandle(held); });
#else
        // The modes are set first, while the process still acts as the owner. The file is closed
        // to others but its folder is opened to them, so a failure can come only from the file
        // itself.
        QVERIFY(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(QFile::setPermissions(m_start->path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ReadOther | QFileDevice::ExeOther));
        test::AsUnprivileged other;
        QVERIFY(other.ok());
#endif
        OptionsRecord o;
        TFFtpOption w(o);
        QStringList errors;
        // Caught here so that its text can be checked: exactly one error, and it names the file by
        // its full path.
        try {
            w.FormCreate(nullptr);
        } catch (const IoError &e) {
            errors << e.text();
        }
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(QDir::toNativeSeparators(ini)), qPrintable(errors.first()));
        // The window goes on with the start values, and says nothing more.
        QCOMPARE(w.EditHost->text(), QStringLiteral("ftp.bank.invalid"));
        QCOMPARE(w.SavedQueryCombo->currentText(), QStringLiteral("Settings for default"));
        // Choosing the default profile again, with the file still unreadable, must neither change
        // the values nor raise an error dialog.
        retype(w.SavedQueryCombo->lineEdit(), QStringLiteral("Settings for default"));
        QCOMPARE(w.EditHost->text(), QStringLiteral("ftp.bank.invalid"));
        QVERIFY(m_dialogs->errors().isEmpty());
    }

    void menuOpensWindow()
    {
        // The running program brings its own options window, so the one from init is not wanted.
        m_window.reset();
        test::RunningProgram running;
        QVERIFY(running.isValid());
        QVERIFY(running.startAndShow());
        TFFtpOption *w = running.main()->windows.FFtpOption;
        QVERIFY(w);
        bool shown = false;
        // trigger below returns only after the window has closed, so the click that closes it must
        // be queued beforehand.
        QTimer::singleShot(0, w, [&] {
            shown = w->isVisible();
            QTest::mouseClick(w->Button2, Qt::LeftButton);
        });
        // The menu entry is found by its object name; its caption plays no part.
        auto *action = running.main()->findChild<QAction *>(QStringLiteral("FTP2"));
        QVERIFY(action);
        action->trigger();
        QVERIFY(shown);
        QVERIFY(!w->isVisible());
    }

private:
    // The process's current folder from before the case.
    QString m_previous;
    std::unique_ptr<QTemporaryDir> m_start;
    std::unique_ptr<BrowsingDialogs> m_dialogs;
    std::unique_ptr<OptionsRecord> m_options;
    // Declared last so that it is destroyed first, ahead of the record it refers to, even where
    // cleanup has not run.
    std::unique_ptr<TFFtpOption> m_window;
};

// Supplies main with the QApplication that widgets need. The generated file is included below
// because a class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TstFtpOption)
#include "tst_ftpoption.moc"
