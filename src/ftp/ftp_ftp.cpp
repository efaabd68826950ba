#include "ftp/ftp_ftp.h"

#include "platform/error.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/directoryedit.h"
#include "platform/ui/formstorage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zrn::ftp {

namespace {

// The four frames and the transfer-type choice carry their captions in lime.
const QString LimeCaption = QStringLiteral("QGroupBox { color: #00ff00; }");

QLineEdit *lineEdit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &caption)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QGroupBox *groupBox(QWidget *parent, const char *name, const QString &caption)
{
    auto *box = new QGroupBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setStyleSheet(LimeCaption);
    return box;
}

// A grey box has the background of buttons; a normal one that of input.
void setGrey(QLineEdit *edit, bool grey)
{
    QPalette p = edit->palette();
    const QPalette standard = edit->style()->standardPalette();
    p.setColor(
        QPalette::Base, grey ? standard.color(QPalette::Button) : standard.color(QPalette::Base));
    edit->setPalette(p);
}

} // namespace

TFFtpOption::TFFtpOption(settings::OptionsRecord &options, QWidget *parent)
    : QDialog(parent)
    , m_options(options)
    , m_profiles(options)
{
    setObjectName(QStringLiteral("FFtpOption"));
    setWindowTitle(QStringLiteral("FTP настройки"));
    buildControls();
    connectControls();
    buildStorage();
    showRecord();
}

TFFtpOption::~TFFtpOption() = default;

void TFFtpOption::buildStorage()
{
    stateFile = [file = QDir::current().absoluteFilePath(QStringLiteral("zrn_main.ini"))] {
        return file;
    };
    m_storage = std::make_unique<ui::FormStorage>(this, QStringLiteral("FTP Options"), 0,
        [this] { return stateFile ? stateFile() : QStringLiteral("zrn_main.ini"); });
    ui::FormStorage &s = *m_storage;
    settings::OptionsRecord &o = m_options;
    // The check boxes react as when clicked: CheckBox1 fills empty proxy
    // fields, CheckBox2 empties the start-up file, which is restored after.
    s.addFlag(
        QStringLiteral("CheckBox1_Checked"), [&o] { return o.CheckBox1; },
        [&o](bool on) { o.setCheckBox1(on); });
    s.addFlag(
        QStringLiteral("CheckBox2_Checked"), [&o] { return o.CheckBox2; },
        [&o](bool on) { o.setCheckBox2(on); });
    s.addFlag(
        QStringLiteral("CheckBox3_Checked"), [&o] { return o.CheckBox3; },
        [&o](bool on) { o.CheckBox3 = on; });
    s.addFlag(
        QStringLiteral("CheckBox4_Checked"), [&o] { return o.CheckBox4; },
        [&o](bool on) { o.CheckBox4 = on; });
    // Host, port, folder and user are saved but never restored over the
    // loaded profile's: the state file holds the last window's, perhaps of
    // another profile, and beside this profile's password they would send it
    // to another server.
    auto savedOnly = [](const QString &) {};
    s.addText(
        QStringLiteral("EditDir_Text"), [&o] { return o.EditDir; }, savedOnly);
    s.addText(
        QStringLiteral("EditFileStart_Text"), [&o] { return o.EditFileStart; },
        [&o](const QString &t) { o.EditFileStart = t; });
    s.addText(
        QStringLiteral("EditHost_Text"), [&o] { return o.EditHost; }, savedOnly);
    s.addText(
        QStringLiteral("EditLocalDir__Text"), [&o] { return o.EditLocalDir_; },
        [&o](const QString &t) { o.EditLocalDir_ = t; });
    s.addText(
        QStringLiteral("EditPort_Text"), [&o] { return o.EditPort; }, savedOnly);
    s.addText(
        QStringLiteral("EditProxy_Text"), [&o] { return o.EditProxy; },
        [&o](const QString &t) { o.EditProxy = t; });
    s.addText(
        QStringLiteral("EditProxyPort_Text"), [&o] { return o.EditProxyPort; },
        [&o](const QString &t) { o.EditProxyPort = t; });
    s.addText(
        QStringLiteral("EditUser_Text"), [&o] { return o.EditUser; }, savedOnly);
    s.addText(
        QStringLiteral("SavedQueryCombo_Name"), [this] { return SavedQueryCombo->objectName(); },
        savedOnly);
}

void TFFtpOption::buildControls()
{
    auto *layout = new QVBoxLayout(this);

    GroupBox3 = groupBox(this, "GroupBox3", QStringLiteral("Server"));
    auto *server = new QFormLayout(GroupBox3);
    EditHost = lineEdit(GroupBox3, "EditHost");
    EditPort = lineEdit(GroupBox3, "EditPort");
    EditDir = lineEdit(GroupBox3, "EditDir");
    EditUser = lineEdit(GroupBox3, "EditUser");
    EditPassword = lineEdit(GroupBox3, "EditPassword");
    EditPassword->setEchoMode(QLineEdit::Password);
    EditPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    CheckBoxPassive = checkBox(
        GroupBox3, "CheckBoxPassive", QStringLiteral("Пассивный режим (за маршрутизатором)"));
    CheckBoxTLS
        = checkBox(GroupBox3, "CheckBoxTLS", QStringLiteral("Защищённое соединение (FTPS, TLS)"));
    CheckBox1 = checkBox(GroupBox3, "CheckBox1", QStringLiteral("Use Proxy"));
    EditProxy = lineEdit(GroupBox3, "EditProxy");
    EditProxyPort = lineEdit(GroupBox3, "EditProxyPort");
    server->addRow(QStringLiteral("HOST"), EditHost);
    server->addRow(QStringLiteral("Port"), EditPort);
    server->addRow(QStringLiteral("DIR"), EditDir);
    server->addRow(QStringLiteral("User"), EditUser);
    server->addRow(QStringLiteral("Password"), EditPassword);
    server->addRow(CheckBoxPassive);
    server->addRow(CheckBoxTLS);
    server->addRow(CheckBox1);
    server->addRow(QStringLiteral("Proxy"), EditProxy);
    server->addRow(QStringLiteral("Proxy Port"), EditProxyPort);
    layout->addWidget(GroupBox3);

    GroupBox4 = groupBox(this, "GroupBox4", QStringLiteral("Client"));
    auto *client = new QFormLayout(GroupBox4);
    EditLocalDir_ = lineEdit(GroupBox4, "EditLocalDir_");
    EditLocalDir = new ui::DirectoryEdit(GroupBox4);
    EditLocalDir->setObjectName(QStringLiteral("EditLocalDir"));
    // One box, the one downloads use, carries the label; the second folder
    // text is kept in the window-state file only and shown nowhere.
    client->addRow(QStringLiteral("Dir"), EditLocalDir);
    EditLocalDir_->hide();
    layout->addWidget(GroupBox4);

    GroupBox2 = groupBox(this, "GroupBox2", QStringLiteral("Локальные настройки"));
    auto *local = new QVBoxLayout(GroupBox2);
    CheckBox4 = checkBox(GroupBox2, "CheckBox4", QStringLiteral("Запрашивать пароль при входе"));
    CheckBox2 = checkBox(GroupBox2, "CheckBox2", QStringLiteral("Скачивать файл при запуске "));
    EditFileStart = lineEdit(GroupBox2, "EditFileStart");
    CheckBox3 = checkBox(
        GroupBox2, "CheckBox3", QStringLiteral("Запускать графическую оболочку при копировании"));
    local->addWidget(CheckBox4);
    local->addWidget(CheckBox2);
    local->addWidget(EditFileStart);
    local->addWidget(CheckBox3);
    layout->addWidget(GroupBox2);

    RadioGroupModeTrans = groupBox(this, "RadioGroupModeTrans", QStringLiteral("Режим записи"));
    auto *modes = new QHBoxLayout(RadioGroupModeTrans);
    RadioAscii = new QRadioButton(QStringLiteral("ASCII"), RadioGroupModeTrans);
    RadioAscii->setObjectName(QStringLiteral("RadioAscii"));
    RadioBinary = new QRadioButton(QStringLiteral("Binary"), RadioGroupModeTrans);
    RadioBinary->setObjectName(QStringLiteral("RadioBinary"));
    modes->addWidget(RadioAscii);
    modes->addWidget(RadioBinary);
    layout->addWidget(RadioGroupModeTrans);

    GroupBox1 = groupBox(this, "GroupBox1", QStringLiteral("Сохранить настройки"));
    auto *save = new QHBoxLayout(GroupBox1);
    SavedQueryCombo = new QComboBox(GroupBox1);
    SavedQueryCombo->setObjectName(QStringLiteral("SavedQueryCombo"));
    SavedQueryCombo->setEditable(true);
    // A name is loaded when it is picked or typed whole, never completed
    // half-way; Enter adds nothing to the list.
    SavedQueryCombo->setCompleter(nullptr);
    SavedQueryCombo->setInsertPolicy(QComboBox::NoInsert);
    Button1 = new QPushButton(QStringLiteral("Сохранить"), GroupBox1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("Выход"), GroupBox1);
    Button2->setObjectName(QStringLiteral("Button2"));
    // Enter in a box must not save by surprise.
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);
    save->addWidget(SavedQueryCombo, 1);
    save->addWidget(Button1);
    save->addWidget(Button2);
    layout->addWidget(GroupBox1);
}

void TFFtpOption::connectControls()
{
    auto text = [this](QLineEdit *edit, QString settings::OptionsRecord::*field) {
        connect(edit, &QLineEdit::textChanged, this, [this, field](const QString &t) {
            if (!m_filling)
                m_options.*field = t;
        });
    };
    text(EditHost, &settings::OptionsRecord::EditHost);
    text(EditPort, &settings::OptionsRecord::EditPort);
    text(EditDir, &settings::OptionsRecord::EditDir);
    text(EditUser, &settings::OptionsRecord::EditUser);
    text(EditPassword, &settings::OptionsRecord::EditPassword);
    text(EditProxy, &settings::OptionsRecord::EditProxy);
    text(EditProxyPort, &settings::OptionsRecord::EditProxyPort);
    text(EditLocalDir_, &settings::OptionsRecord::EditLocalDir_);
    text(EditFileStart, &settings::OptionsRecord::EditFileStart);
    connect(EditLocalDir, &ui::DirectoryEdit::textChanged, this, [this](const QString &t) {
        if (!m_filling)
            m_options.EditLocalDir = t;
    });

    auto flag = [this](QCheckBox *box, bool settings::OptionsRecord::*field) {
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
            if (!m_filling)
                m_options.*field = on;
        });
    };
    flag(CheckBoxPassive, &settings::OptionsRecord::CheckBoxPassive);
    flag(CheckBoxTLS, &settings::OptionsRecord::CheckBoxTLS);
    flag(CheckBox4, &settings::OptionsRecord::CheckBox4);
    flag(CheckBox3, &settings::OptionsRecord::CheckBox3);
    connect(CheckBox1, &QCheckBox::toggled, this, [this] {
        if (!m_filling)
            CheckBox1Click();
    });
    connect(CheckBox2, &QCheckBox::toggled, this, [this] {
        if (!m_filling)
            CheckBox2Click();
    });
    connect(RadioAscii, &QRadioButton::toggled, this, [this](bool on) {
        if (!m_filling)
            m_options.RadioGroupModeTrans = on ? settings::TransferAscii : settings::TransferBinary;
    });

    connect(SavedQueryCombo, &QComboBox::currentTextChanged, this, [this](const QString &t) {
        if (!m_filling)
            SavedQueryComboChange(t);
    });
    connect(Button1, &QPushButton::clicked, this, &TFFtpOption::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFFtpOption::Button2Click);
}

void TFFtpOption::FormCreate(TFFtpWindow *)
{
    // The record holds the start values until the load, which may throw
    // (another account's file): what it did load is shown either way.
    try {
        m_profiles.load();
    } catch (...) {
        showRecord();
        throw;
    }
    showRecord();
}

void TFFtpOption::ReadQuery()
{
    m_profiles.ReadQuery();
    showRecord();
}

void TFFtpOption::SaveQuery()
{
    try {
        m_profiles.SaveQuery();
    } catch (...) {
        showProfiles();
        throw;
    }
    showProfiles();
}

int TFFtpOption::showModal()
{
    return exec();
}

void TFFtpOption::showRecord()
{
    const settings::OptionsRecord &o = m_options;
    m_filling = true;
    EditHost->setText(o.EditHost);
    EditPort->setText(o.EditPort);
    EditDir->setText(o.EditDir);
    EditUser->setText(o.EditUser);
    EditPassword->setText(o.EditPassword);
    CheckBoxPassive->setChecked(o.CheckBoxPassive);
    CheckBoxTLS->setChecked(o.CheckBoxTLS);
    CheckBox1->setChecked(o.CheckBox1);
    EditProxy->setText(o.EditProxy);
    EditProxyPort->setText(o.EditProxyPort);
    EditLocalDir_->setText(o.EditLocalDir_);
    EditLocalDir->setText(o.EditLocalDir);
    CheckBox4->setChecked(o.CheckBox4);
    CheckBox2->setChecked(o.CheckBox2);
    EditFileStart->setText(o.EditFileStart);
    CheckBox3->setChecked(o.CheckBox3);
    RadioAscii->setChecked(o.RadioGroupModeTrans == settings::TransferAscii);
    RadioBinary->setChecked(o.RadioGroupModeTrans != settings::TransferAscii);
    m_filling = false;
    showProfiles();
    showReactions();
}

void TFFtpOption::showProfiles()
{
    m_filling = true;
    if (SavedQueryCombo->count() != m_profiles.names().size() || [&] {
            for (int i = 0; i < SavedQueryCombo->count(); ++i) {
                if (SavedQueryCombo->itemText(i) != m_profiles.names()[i])
                    return true;
            }
            return false;
        }()) {
        SavedQueryCombo->clear();
        SavedQueryCombo->addItems(m_profiles.names());
    }
    SavedQueryCombo->setCurrentIndex(m_profiles.currentIndex());
    SavedQueryCombo->setEditText(m_profiles.currentText());
    m_filling = false;
}

// The check boxes' reactions as they show: the proxy fields editable only
// with "Use Proxy", the start-up file greyed while its box is off.
void TFFtpOption::showReactions()
{
    EditProxy->setEnabled(m_options.CheckBox1);
    EditProxyPort->setEnabled(m_options.CheckBox1);
    setGrey(EditProxy, !m_options.CheckBox1);
    setGrey(EditProxyPort, !m_options.CheckBox1);
    setGrey(EditFileStart, !m_options.CheckBox2);
}

void TFFtpOption::SavedQueryComboChange(const QString &text)
{
    m_profiles.setCurrentText(text);
    if (m_profiles.currentIndex() < 0)
        return;
    // The box keeps what the clerk typed or picked while the record follows.
    m_profiles.ReadQuery();
    const int cursor
        = SavedQueryCombo->lineEdit() ? SavedQueryCombo->lineEdit()->cursorPosition() : 0;
    showRecord();
    if (SavedQueryCombo->lineEdit())
        SavedQueryCombo->lineEdit()->setCursorPosition(cursor);
}

void TFFtpOption::Button1Click()
{
    try {
        SaveQuery();
    } catch (const IoError &e) {
        // The system refused the write: said, and the window closes as
        // after any save.
        ui::dialogs().error(this, e.text());
    } catch (const Error &e) {
        // A name or a password that would not read back: nothing was
        // written, and the clerk can mend it here.
        ui::dialogs().error(this, e.text());
        return;
    }
    accept();
}

void TFFtpOption::Button2Click()
{
    reject();
}

void TFFtpOption::CheckBox1Click()
{
    m_options.setCheckBox1(CheckBox1->isChecked());
    showRecord();
}

void TFFtpOption::CheckBox2Click()
{
    m_options.setCheckBox2(CheckBox2->isChecked());
    showRecord();
}

void TFFtpOption::FormActivate()
{
    m_savedDir = QDir::currentPath();
}

void TFFtpOption::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
    QDialog::changeEvent(event);
}

void TFFtpOption::showEvent(QShowEvent *event)
{
    // The record may have changed since the last showing (a profile loaded by
    // the options dialog, the copy of the FTP window).
    m_storage->restore();
    showRecord();
    // Shown is about to be active; the activation itself may come late or,
    // on some desktops, not at all.
    FormActivate();
    QDialog::showEvent(event);
}

void TFFtpOption::hideEvent(QHideEvent *event)
{
    // A refused write is shown; the window is closed all the same.
    ui::guard(parentWidget(), [this] { m_storage->save(); });
    if (!m_savedDir.isEmpty())
        QDir::setCurrent(m_savedDir);
    QDialog::hideEvent(event);
}

} // namespace zrn::ftp
