#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QHeaderView;
class QWidget;

namespace zrn::ui {

// The state of one window between runs, in one section of an INI file: the
// window's placement and chosen properties of its controls, each under the key
// "<control>_<property>", in the order they were added. Restore and save are
// the window's to call at its moments.
class FormStorage
{
public:
    // `file` answers the INI file's path when it is needed, so that the file
    // is found from the folder the program started in, whatever the current
    // folder is by then.
    FormStorage(QWidget *window, QString section, int version, std::function<QString()> file);

    // A flag is stored "True" or "False" and read back in any letter case.
    void addFlag(const QString &key, std::function<bool()> get, std::function<void(bool)> set);
    // A whole number (a colour is a signed 32-bit one) in decimal digits.
    void addInteger(const QString &key, std::function<qint64()> get,
                    std::function<void(qint64)> set);
    // A number in general format with "." as the decimal point.
    void addNumber(const QString &key, std::function<double()> get, std::function<void(double)> set);
    // A text as it stands; one more pair of quotes when it is quoted itself.
    void addText(const QString &key, std::function<QString()> get,
                 std::function<void(const QString &)> set);
    // A list of texts, in a section of its own, "<section>.<key>": "Count"
    // and "Item0" upward. An empty list is saved as an empty section and
    // restores nothing.
    void addTextList(const QString &key, std::function<QStringList()> get,
                     std::function<void(const QStringList &)> set);
    // A grid's column layout in the section "<section>\<name>": one key
    // "<grid>.<field>" a column, "place,width". `fieldOf` names the field of
    // a column of the model.
    void addGridLayout(const QString &name, const QString &grid, QHeaderView *header,
                       std::function<QString(int column)> fieldOf);
    // Also keep the name of the control that has the focus ("ActiveControl").
    void setKeepsActiveControl(bool on) { m_keepsActiveControl = on; }

    const QString &section() const { return m_section; }
    int version() const { return m_version; }

    // Restores the section: nothing when its stored version is below this
    // storage's (a missing file or section has version 0). A value that
    // cannot be read leaves its property as it is. True when the section was
    // restored; either way the storage may save from then on.
    bool restore();
    // Saves the section in one rewrite of the file; nothing before the first
    // restore of the run. Throws zrn::IoError when the file cannot be
    // written.
    void save();
    // Restored and not saved since: the end of the run saves it.
    bool needsSave() const { return m_restored && !m_savedSinceRestore; }

private:
    struct Property
    {
        QString key;
        std::function<QString()> write;           // the value as stored
        std::function<void(const QString &)> read; // sets it from a stored value
        bool isList = false;
        std::function<QStringList()> getList;
        std::function<void(const QStringList &)> setList;
    };
    struct Grid
    {
        QString name;
        QString grid;
        QHeaderView *header;
        std::function<QString(int)> fieldOf;
    };

    QString placementText(QString *normPos) const;
    void restorePlacement(const QString &normPos, const QString &showCmd);

    QWidget *m_window;
    QString m_section;
    int m_version;
    std::function<QString()> m_file;
    QList<Property> m_properties;
    QList<Grid> m_grids;
    bool m_keepsActiveControl = false;
    // Whether the window was shown: one never shown nor placed has no place
    // of its own to keep.
    std::shared_ptr<bool> m_shown;
    bool m_restored = false;
    bool m_savedSinceRestore = false;
};

// The one INI text for a stored flag, and its reading (nothing when it is
// neither "True" nor "False" in any case).
QString flagText(bool on);
std::optional<bool> readFlag(const QString &text);

} // namespace zrn::ui
