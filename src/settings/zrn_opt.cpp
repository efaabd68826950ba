/*
 * Edits a shared OptionsRecord in place: a bound widget writes its field as soon as it changes, so
 * leaving the dialog undoes nothing. The constructor builds the widgets, fills them from the
 * record and registers part of them with a FormStorage, whose restored values pass through the
 * same widgets and so reach the record too. The links that FormCreate uses must be set between
 * construction and that call. Showing the dialog reloads the record and then the storage; leaving
 * it goes through done(), which checks the separator, closes, hands on the row colours and saves
 * the storage.
 */
#include "settings/zrn_opt.h"

#include "platform/ui/dialogs.h"
#include "platform/ui/formstorage.h"
#include "settings/colors.h"
#include "settings/options.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zrn::settings {

// Starts on the value 0, which setColorValue appends if the named colours lack it. The background
// value begins as WindowColor without the palette being touched.
ColorComboBox::ColorComboBox(QWidget *parent)
    : QComboBox(parent)
    , m_boxColor(WindowColor)
{
    for (const NamedColor &c : namedColors())
        addColor(c.name, c.value);
    setColorValue(0);
}

// Finds the item by its data, not by name or position. A value that is not listed is appended once
// under its "#rrggbb" name; asking for it again finds that item, so repeats do not lengthen the
// list.
void ColorComboBox::setColorValue(quint32 value)
{
    int index = findData(value);
    if (index < 0) {
        // A colour stored by hand that the list does not name.
        addColor(toQColor(value).name(), value);
        index = count() - 1;
    }
    setCurrentIndex(index);
}

// Keeps the raw value beside the palette, so that boxColor() gives the storage exactly the number
// it was handed and no conversion back from QColor is needed.
void ColorComboBox::setBoxColor(quint32 value)
{
    m_boxColor = value;
    QPalette p = palette();
    p.setColor(QPalette::Base, toQColor(value));
    setPalette(p);
}

void ColorComboBox::addColor(const QString &name, quint32 value)
{
    QPixmap sample(16, 12);
    sample.fill(toQColor(value));
    // An outline drawn with the one-pixel pen reaches one pixel past the given size, so 15 by 11
    // frames the 16 by 12 sample exactly. The painter is a temporary and has let go of the pixmap
    // before the icon is made from it.
    QPainter(&sample).drawRect(0, 0, 15, 11);
    addItem(QIcon(sample), name, value);
}

namespace {

// The name matters beyond lookup: the constructor builds storage keys from it, CBplat being kept
// as "CBplat_Checked", so renaming a stored widget loses its saved value.
template <class W>
W *named(W *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Ties the box to a record field by reference, so the record must outlive the dialog. The parent
// is also the context of the connection, which therefore lasts as long as the dialog even after a
// layout moves the box under its group.
QCheckBox *checkBox(const QString &caption, const char *name, bool &field, QWidget *parent)
{
    auto *box = named(new QCheckBox(caption, parent), name);
    QObject::connect(box, &QCheckBox::toggled, parent, [&field](bool on) { field = on; });
    return box;
}

const QString Caption = QStringLiteral("Настройки");

} // namespace

// The order is fixed: the widgets must exist before the record fills them, and must have their
// names before the storage keys are made from them.
TZrn_optd::TZrn_optd(OptionsRecord &options, QWidget *parent)
    : QDialog(parent)
    , m_options(options)
{
    setObjectName(QStringLiteral("Zrn_optd"));
    setWindowTitle(Caption);
    build();
    fromRecord();
    // Never smaller than 430 by 300: a hint of 520 by 280 gives 520 by 300.
    setFixedSize(sizeHint().expandedTo(QSize(430, 300)));

    // The links are still empty during construction, so the file is given as a function that looks
    // at them when called, not as a name taken now.
    m_storage = std::make_unique<ui::FormStorage>(this, QStringLiteral("Table"), 0, [this] {
        return links.stateFile ? links.stateFile() : QStringLiteral("zrn_main.ini");
    });
    ui::FormStorage &s = *m_storage;
    s.setKeepsActiveControl(true);
    // The unsigned colour passes through qint32, so a value with the top bit set is stored as a
    // negative number: 4294967291 goes out as -5, and the cast to quint32 on restoring brings
    // 4294967291 back.
    for (ColorComboBox *box : {CCBoxIf1, CCBoxIf2, CCBoxIf3, CCBoxPaid})
        s.addInteger(box->objectName() + QStringLiteral("_ColorValue"),
                     [box] { return qint64(qint32(box->colorValue())); },
                     [box](qint64 v) { box->setColorValue(quint32(v)); });
    for (ColorComboBox *box : {CCBoxIf1, CCBoxIf2, CCBoxIf3, CCBoxPaid})
        s.addInteger(box->objectName() + QStringLiteral("_Color"),
                     [box] { return qint64(qint32(box->boxColor())); },
                     [box](qint64 v) { box->setBoxColor(quint32(v)); });
    // Restoring calls setChecked, whose toggled signal updates the record as a click would. The
    // table editing box, the separator and the import boxes are not registered here; they come
    // from the record alone.
    for (QCheckBox *box : {CBnazn, CBplat, CBpol, CBnaznAuto, CBplatAuto, CBpolAuto})
        s.addFlag(box->objectName() + QStringLiteral("_Checked"), [box] { return box->isChecked(); },
                  [box](bool on) { box->setChecked(on); });
    s.addText(QStringLiteral("Ends_Text"), [this] { return Ends->text(); },
              [this](const QString &t) { Ends->setText(t); });
    for (QCheckBox *box : {CBNDS, CBlengthNDS})
        s.addFlag(box->objectName() + QStringLiteral("_Checked"), [box] { return box->isChecked(); },
                  [box](bool on) { box->setChecked(on); });
    s.addNumber(QStringLiteral("RxSENDS_Value"), [this] { return double(RxSENDS->value()); },
                [this](double v) {
                    // A stored rate outside the present range is ignored rather than clamped,
                    // leaving the record's rate in place. The bounds are whole numbers, so
                    // rounding cannot leave the range: 19.5 becomes 20, while 99.6 against a
                    // maximum of 99 is refused before rounding.
                    if (v >= RxSENDS->minimum() && v <= RxSENDS->maximum())
                        RxSENDS->setValue(qRound(v));
                });
}

// Defined here because the header only declares FormStorage, and unique_ptr needs the complete
// type to delete it.
TZrn_optd::~TZrn_optd() = default;

// Creates the widgets page by page and connects them to the record. No widget is given a value
// after it is connected, so the record stays untouched until fromRecord runs. Pages made without a
// parent get one from addTab.
void TZrn_optd::build()
{
    auto *layout = new QVBoxLayout(this);
    PageControl1 = named(new QTabWidget(this), "PageControl1");
    layout->addWidget(PageControl1);

    // "Б.Д."
    TabSheet1 = named(new QWidget, "TabSheet1");
    auto *db = new QVBoxLayout(TabSheet1);
    GBopttabl = named(new QGroupBox(QStringLiteral("Таблица"), TabSheet1), "GBopttabl");
    CBoptTabl = checkBox(QStringLiteral("Разрешить редактирование в таблице списка"), "CBoptTabl",
                         m_options.CBoptTabl, this);
    (new QVBoxLayout(GBopttabl))->addWidget(CBoptTabl);
    db->addWidget(GBopttabl);

    GBSpravSave = named(new QGroupBox(QStringLiteral("Справочники"), TabSheet1), "GBSpravSave");
    auto *books = new QGridLayout(GBSpravSave);
    CBplat = checkBox(QStringLiteral("Сохранять значения в справочнике  Плательщиков"), "CBplat",
                      m_options.CBplat, this);
    CBplatAuto = checkBox(QStringLiteral("Авто/спрашивать"), "CBplatAuto", m_options.CBplatAuto, this);
    CBpol = checkBox(QStringLiteral("Сохранять значения в справочнике  Получателей"), "CBpol",
                     m_options.CBpol, this);
    CBpolAuto = checkBox(QStringLiteral("Авто/спрашивать"), "CBpolAuto", m_options.CBpolAuto, this);
    CBnazn = checkBox(QStringLiteral("Сохранять значения в справочнике  Назначений платежа"),
                      "CBnazn", m_options.CBnazn, this);
    CBnaznAuto = checkBox(QStringLiteral("Авто/спрашивать"), "CBnaznAuto", m_options.CBnaznAuto, this);
    // Made without checkBox(), so it has no record field behind it; it stays hidden and is not
    // stored.
    CheckBox4 = named(new QCheckBox(QStringLiteral("Сохранять значения в справочнике  Банков")),
                      "CheckBox4");
    CheckBox4->hide();
    books->addWidget(CBplat, 0, 0);
    books->addWidget(CBplatAuto, 0, 1);
    books->addWidget(CBpol, 1, 0);
    books->addWidget(CBpolAuto, 1, 1);
    books->addWidget(CBnazn, 2, 0);
    books->addWidget(CBnaznAuto, 2, 1);
    books->addWidget(CheckBox4, 3, 0);
    db->addWidget(GBSpravSave);

    GroupBox1 = named(new QGroupBox(QStringLiteral("НДС"), TabSheet1), "GroupBox1");
    auto *vat = new QGridLayout(GroupBox1);
    Ends = named(new QLineEdit(GroupBox1), "Ends");
    connect(Ends, &QLineEdit::textChanged, this, [this](const QString &t) { m_options.Ends = t; });
    CBNDS = checkBox(QStringLiteral("Авто подстановка "), "CBNDS", m_options.CBNDS, this);
    RxSENDS = named(new QSpinBox(GroupBox1), "RxSENDS");
    // A provisional range, in force until showEvent asks for the table's real bounds. It is set
    // before the connection, so it cannot write to the record.
    RxSENDS->setRange(-99, 999);
    connect(RxSENDS, &QSpinBox::valueChanged, this, [this](int v) { m_options.RxSENDS = v; });
    auto *rateLabel = new QLabel(QStringLiteral("Размер НДС  в %"), GroupBox1);
    rateLabel->setBuddy(RxSENDS);
    CBlengthNDS = checkBox(QStringLiteral("авто подстановка"), "CBlengthNDS", m_options.CBlengthNDS, this);
    vat->addWidget(Ends, 0, 0, 1, 2);
    vat->addWidget(CBNDS, 0, 2);
    vat->addWidget(rateLabel, 1, 0);
    vat->addWidget(RxSENDS, 1, 1);
    vat->addWidget(CBlengthNDS, 1, 2);
    db->addWidget(GroupBox1);
    db->addStretch();
    PageControl1->addTab(TabSheet1, QStringLiteral("Б.Д."));

    // "Импорт платежек"
    TabSheet3 = named(new QWidget, "TabSheet3");
    auto *orders = new QVBoxLayout(TabSheet3);
    GBopt_iconvert = named(new QGroupBox(QStringLiteral("Конвертировать данные при импорте"), TabSheet3),
                           "GBopt_iconvert");
    CBopt_iconv = checkBox(QStringLiteral("Да"), "CBopt_iconv", m_options.CBopt_iconv, this);
    CBopt_iconv->setToolTip(QStringLiteral("Конвертировать из DOS в WIN"));
    CBopt_iconv->installEventFilter(this);
    (new QVBoxLayout(GBopt_iconvert))->addWidget(CBopt_iconv);
    orders->addWidget(GBopt_iconvert);
    GroupBox2 = named(new QGroupBox(TabSheet3), "GroupBox2");
    auto *sep = new QHBoxLayout(GroupBox2);
    EOptDiv = named(new QLineEdit(GroupBox2), "EOptDiv");
    EOptDiv->setFixedWidth(40);
    // A longer separator in the record is cut to its first character when the dialog is
    // constructed, and the change signal writes the cut text back.
    EOptDiv->setMaxLength(1);
    connect(EOptDiv, &QLineEdit::textChanged, this, [this](const QString &t) { m_options.EOptDiv = t; });
    auto *sepLabel = new QLabel(QStringLiteral("Разделитель копеек"), GroupBox2);
    sepLabel->setBuddy(EOptDiv);
    sep->addWidget(sepLabel);
    sep->addWidget(EOptDiv);
    sep->addStretch();
    orders->addWidget(GroupBox2);
    orders->addStretch();
    PageControl1->addTab(TabSheet3, QStringLiteral("Импорт платежек"));

    // "Импорт справочников"
    TSoptSpr = named(new QWidget, "TSoptSpr");
    auto *banks = new QVBoxLayout(TSoptSpr);
    GBbankConvert = named(new QGroupBox(QStringLiteral("DOS/WIN"), TSoptSpr), "GBbankConvert");
    auto *conv = new QVBoxLayout(GBbankConvert);
    CBSprConvert = checkBox(QStringLiteral("Конвертировать данные"), "CBSprConvert",
                            m_options.CBSprConvert, this);
    CBsprOldDel = checkBox(QStringLiteral("Удалять старые данные"), "CBsprOldDel",
                           m_options.CBsprOldDel, this);
    conv->addWidget(CBSprConvert);
    conv->addWidget(CBsprOldDel);
    banks->addWidget(GBbankConvert);
    BstartImport = named(new QPushButton(QStringLiteral("Начать импорт"), TSoptSpr), "BstartImport");
    // The guard keeps an error thrown by the import from escaping through Qt's event loop.
    connect(BstartImport, &QPushButton::clicked, this,
            [this] { ui::guard(this, [this] { BstartImportClick(); }); });
    banks->addWidget(BstartImport, 0, Qt::AlignLeft);
    GBImport = named(new QGroupBox(TSoptSpr), "GBImport");
    auto *progress = new QVBoxLayout(GBImport);
    GbankImport = named(new QProgressBar(GBImport), "GbankImport");
    LindImport = named(new QLabel(QStringLiteral("....."), GBImport), "LindImport");
    LindImport->setTextFormat(Qt::PlainText);
    progress->addWidget(GbankImport);
    progress->addWidget(LindImport);
    // Stays hidden until an import reports its start, and is hidden again when the import reports
    // its finish.
    GBImport->hide();
    banks->addWidget(GBImport);
    banks->addStretch();
    PageControl1->addTab(TSoptSpr, QStringLiteral("Импорт справочников"));

    // "Таблица"
    TSoptTable = named(new QWidget, "TSoptTable");
    auto *colours = new QFormLayout(TSoptTable);
    CCBoxIf1 = named(new ColorComboBox(TSoptTable), "CCBoxIf1");
    CCBoxIf2 = named(new ColorComboBox(TSoptTable), "CCBoxIf2");
    CCBoxIf3 = named(new ColorComboBox(TSoptTable), "CCBoxIf3");
    colours->addRow(QStringLiteral("Цвет строки, если очередность = 3"), CCBoxIf1);
    colours->addRow(QStringLiteral("Цвет строки, если очередность = 5"), CCBoxIf2);
    // Gets no row in the form, yet it is still bound to the record and stored with the other
    // colours.
    CCBoxIf3->hide();
    CCBoxPaid = named(new ColorComboBox(TSoptTable), "CCBoxPaid");
    colours->addRow(QStringLiteral("Цвет строки оплаченного поручения (по выписке)"), CCBoxPaid);
    connect(CCBoxPaid, &QComboBox::currentIndexChanged, this,
            [this] { m_options.CCBoxPaid = CCBoxPaid->colorValue(); });
    connect(CCBoxIf1, &QComboBox::currentIndexChanged, this,
            [this] { m_options.CCBoxIf1 = CCBoxIf1->colorValue(); });
    connect(CCBoxIf2, &QComboBox::currentIndexChanged, this,
            [this] { m_options.CCBoxIf2 = CCBoxIf2->colorValue(); });
    connect(CCBoxIf3, &QComboBox::currentIndexChanged, this,
            [this] { m_options.CCBoxIf3 = CCBoxIf3->colorValue(); });
    PageControl1->addTab(TSoptTable, QStringLiteral("Таблица"));

    auto *buttons = new QHBoxLayout;
    SaveTarget = named(new QLabel(this), "SaveTarget");
    SaveTarget->setTextFormat(Qt::PlainText);
    buttons->addWidget(SaveTarget, 1);
    BoptSave = named(new QPushButton(QStringLiteral("Сохранить"), this), "BoptSave");
    Button2 = named(new QPushButton(QStringLiteral("Выход"), this), "Button2");
    // Without this, QDialog could make one of these the default button, and Enter in a field would
    // save or leave.
    BoptSave->setAutoDefault(false);
    Button2->setAutoDefault(false);
    buttons->addWidget(BoptSave);
    buttons->addWidget(Button2);
    layout->addLayout(buttons);
    connect(BoptSave, &QPushButton::clicked, this, [this] { ui::guard(this, [this] { BoptSaveClick(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    PageControl1->setCurrentWidget(TabSheet1);
}

// The change signals write the same values back, which is harmless except where a widget cannot
// hold the value: at construction a rate of 1200 becomes 999 both in the box and in the record.
void TZrn_optd::fromRecord()
{
    CBoptTabl->setChecked(m_options.CBoptTabl);
    CBplat->setChecked(m_options.CBplat);
    CBplatAuto->setChecked(m_options.CBplatAuto);
    CBpol->setChecked(m_options.CBpol);
    CBpolAuto->setChecked(m_options.CBpolAuto);
    CBnazn->setChecked(m_options.CBnazn);
    CBnaznAuto->setChecked(m_options.CBnaznAuto);
    Ends->setText(m_options.Ends);
    CBNDS->setChecked(m_options.CBNDS);
    RxSENDS->setValue(m_options.RxSENDS);
    CBlengthNDS->setChecked(m_options.CBlengthNDS);
    CBopt_iconv->setChecked(m_options.CBopt_iconv);
    EOptDiv->setText(m_options.EOptDiv);
    CBSprConvert->setChecked(m_options.CBSprConvert);
    CBsprOldDel->setChecked(m_options.CBsprOldDel);
    CCBoxIf1->setColorValue(m_options.CCBoxIf1);
    CCBoxIf2->setColorValue(m_options.CCBoxIf2);
    CCBoxIf3->setColorValue(m_options.CCBoxIf3);
    CCBoxPaid->setColorValue(m_options.CCBoxPaid);
}

// Restoring comes first, so that the main window is given the stored colours and not those the
// record began with.
void TZrn_optd::FormCreate()
{
    m_storage->restore();
    handColours();
}

// Unset links are skipped. The third colour is not handed on.
void TZrn_optd::handColours()
{
    if (links.colours)
        links.colours(CCBoxIf1->colorValue(), CCBoxIf2->colorValue());
    if (links.paidColour)
        links.paidColour(CCBoxPaid->colorValue());
}

void TZrn_optd::showEvent(QShowEvent *event)
{
    // The profile may have changed the record since the dialog was last open.
    fromRecord();
    // The range must be set before the restore, whose setter checks against it. A rate field of
    // width 5 with 2 decimals leaves two digits and gives -9 to 99; a rate beyond that is clamped
    // here, in the record as well.
    if (links.vatBounds) {
        const auto [low, high] = links.vatBounds();
        RxSENDS->setRange(low, high);
    }
    // For the registered widgets the stored values now replace those just taken from the record.
    m_storage->restore();
    const QString profile = links.profileName ? links.profileName() : QString();
    SaveTarget->setText(profile.isEmpty() ? QString()
                                          : QStringLiteral("Профиль: ") + profile);
    QDialog::showEvent(event);
}

// On refusal it leads the clerk to the field. The page is turned before the message so that the
// field is in view behind it, and the focus is set afterwards because the message box takes it.
bool TZrn_optd::separatorAccepted()
{
    if (kopeckSeparatorValid(EOptDiv->text()))
        return true;
    PageControl1->setCurrentWidget(TabSheet3);
    ui::dialogs().message(this, QStringLiteral("Предупреждение"),
                          QStringLiteral("Разделитель копеек должен быть одним знаком, не цифрой "
                                         "и не пробелом: «") + EOptDiv->text() + QStringLiteral("»"),
                          ui::Dialogs::Icon::Question);
    EOptDiv->setFocus();
    EOptDiv->selectAll();
    return false;
}

void TZrn_optd::BoptSaveClick()
{
    // done() checks again, but only after the profile is written; this check keeps a refused
    // separator out of the profile.
    if (!separatorAccepted())
        return;
    const QString profile = links.profileName ? links.profileName() : QString();
    // Any answer but Yes leaves the dialog open with nothing written. Without the profileExists
    // link no question is asked.
    if (links.profileExists && !links.profileExists(profile)) {
        const auto answer = ui::dialogs().question(
            this, QStringLiteral("Подтвердите"),
            QStringLiteral("Профиля «") + profile
                + QStringLiteral("» ещё нет в настройках. Создать его и записать настройки в него?"));
        if (answer != ui::Dialogs::Answer::Yes)
            return;
    }
    // A refused write is shown; the dialog still closes.
    ui::guard(this, [this] {
        if (links.saveProfile)
            links.saveProfile();
    });
    accept();
}

// Skips writing the profile only: the edits are already in the record, and done() still saves the
// storage.
void TZrn_optd::Button2Click()
{
    reject();
}

// Returns only when the import has ended. Errors are caught by the button's handler, so a direct
// caller must be ready for them.
void TZrn_optd::BstartImportClick()
{
    if (links.bankImport)
        links.bankImport();
}

// Every way out of the dialog (its buttons, Esc, the close box) comes here.
void TZrn_optd::done(int result)
{
    // Returning before QDialog::done keeps the dialog open, so Esc and the close box cannot leave
    // with a refused separator either.
    if (!separatorAccepted())
        return;
    // Hides the dialog and emits its result signals first, so a slot on accepted() or finished()
    // runs before the colours are handed on and the storage is saved.
    QDialog::done(result);
    FormClose();
}

void TZrn_optd::FormClose()
{
    // The colours only repaint the list: re-reading it would drop what the
    // clerk has not saved, and no option here changes what the list holds.
    handColours();
    // A refused write is shown; the dialog is closed already.
    ui::guard(parentWidget(), [this] { m_storage->save(); });
}

// Enter on the conversion box moves on to the separator field. Returning true consumes the key, so
// the dialog does not handle it as well.
bool TZrn_optd::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == CBopt_iconv && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            EOptDiv->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace zrn::settings
