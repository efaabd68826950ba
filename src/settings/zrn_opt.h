#pragma once

#include <QComboBox>
#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;

namespace zrn::ui {
class FormStorage;
}

namespace zrn::settings {

struct OptionsRecord;

// A drop-down of named colours, each with a sample; its value is a colour
// value of the settings.
class ColorComboBox : public QComboBox
{
public:
    explicit ColorComboBox(QWidget *parent);

    quint32 colorValue() const { return currentData().toUInt(); }
    void setColorValue(quint32 value);

    // The box's own background, kept with the dialog's state.
    quint32 boxColor() const { return m_boxColor; }
    void setBoxColor(quint32 value);

private:
    void addColor(const QString &name, quint32 value);

    quint32 m_boxColor;
};

// The options dialog: the general options of the options record on four
// tabs, the row colours of the document list, and the start of the bank
// directory import.
class TZrn_optd : public QDialog
{
    Q_OBJECT

public:
    // What the dialog reaches outside itself; the start sequence sets them.
    struct Links
    {
        // The window-state file, found from the folder the program started in.
        std::function<QString()> stateFile;
        // The main window's copies of the two row colours, and its repaint.
        std::function<void(quint32 och3, quint32 och5)> colours;
        // Its colour of the orders paid, and its repaint.
        std::function<void(quint32 paid)> paidColour;
        // The FTP settings window: the profile its box names, whether the
        // profiles file has it, and its SaveQuery.
        std::function<QString()> profileName;
        std::function<bool(const QString &)> profileExists;
        std::function<void()> saveProfile;
        // The bank directory import, reporting on the group GBImport.
        std::function<void()> bankImport;
        // The whole numbers the document table's VAT rate field can hold.
        std::function<std::pair<int, int>()> vatBounds;
    };

    TZrn_optd(OptionsRecord &options, QWidget *parent = nullptr);
    ~TZrn_optd() override;

    Links links;

    // Restores the section "Table" and hands the colours to the main window;
    // the start sequence calls it once the links are set.
    void FormCreate();
    void BoptSaveClick();
    void Button2Click();
    void BstartImportClick();
    void FormClose();

    ui::FormStorage &FormStorage1() { return *m_storage; }

    QTabWidget *PageControl1;
    QWidget *TabSheet1, *TabSheet3, *TSoptSpr, *TSoptTable;
    QGroupBox *GBopttabl, *GBSpravSave, *GroupBox1, *GBopt_iconvert, *GroupBox2, *GBbankConvert,
        *GBImport;
    QCheckBox *CBoptTabl, *CBplat, *CBplatAuto, *CBpol, *CBpolAuto, *CBnazn, *CBnaznAuto,
        *CheckBox4, *CBNDS, *CBlengthNDS, *CBopt_iconv, *CBSprConvert, *CBsprOldDel;
    QLineEdit *Ends, *EOptDiv;
    QSpinBox *RxSENDS;
    QPushButton *BstartImport, *BoptSave, *Button2;
    QProgressBar *GbankImport;
    QLabel *LindImport, *SaveTarget;
    ColorComboBox *CCBoxIf1, *CCBoxIf2, *CCBoxIf3, *CCBoxPaid;


protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void fromRecord();
    bool separatorAccepted();
    void handColours();

    OptionsRecord &m_options;
    std::unique_ptr<ui::FormStorage> m_storage;
};

} // namespace zrn::settings
