#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QStatusBar;
class QTableWidget;
class QToolBar;
class QToolButton;

namespace zrn::settings {
struct OptionsRecord;
}
namespace zrn::ftpclient {
class Client;
struct Listing;
} // namespace zrn::ftpclient

namespace zrn::ftp {

class TFCFIndicate;
class TFFtpOption;

// The FTP window: connects with the settings of the options record, lists
// the server's folder beside a local one and copies one file at a time from
// the server into the local folder, by a button, by a double click (which
// then hands the file to the order import) or by dragging an entry onto the
// local list. Made once at start, shown modally whenever asked for.
//
// The client works synchronously and lets window events run meanwhile; the
// window refuses its own commands until an operation has returned, and
// closing it or cancelling a copy aborts the transfer in progress.
class TFFtpWindow : public QDialog
{
    Q_OBJECT

public:
    TFFtpWindow(settings::OptionsRecord &options, ftpclient::Client &client,
        TFCFIndicate *copyWindow, TFFtpOption *settingsWindow, QWidget *parent = nullptr);
    ~TFFtpWindow() override;

    // The import of a downloaded order file, given the file's absolute path,
    // which its file dialog offers. Set by the start sequence to the main
    // window's import.
    using ImportHandOff = std::function<void(const QString &file)>;
    void setImportHandOff(ImportHandOff handOff) { m_importHandOff = std::move(handOff); }

    // Shows the window modally over its parent; the connection and the
    // listing follow once it is on screen.
    void showModal();

    // Hand the settings to the client and connect unless connected. False,
    // with the reason shown, when there is no connection to go on with.
    bool checkConnect();
    // Lists the remote folder and re-reads the local one. False when the
    // remote folder or the listing failed (the error has been shown).
    bool refreshBox();
    // Asks "Copy <source> to <target>?" and copies; true when the file was
    // downloaded.
    bool ConfirmChange(const QString &command, const QString &source, const QString &target);

    // Handlers.
    void FormShow();
    void SpeedButton1Click(); // "Сменить дир."
    void SpeedButton2Click(); // "Просмотреть Дир."
    void SBFtpDownloadClick(); // "Скачать файл."
    void SpeedButton5Click(); // "Выход"
    void FileListBox1Click();
    void FileListBox1DblClick();
    void FileListBox2DragDrop(const QString &remoteName);
    void DirectoryListBox1DblClick();
    void EditFNFtpChange();
    void EditFNFtpKeyEnter();
    void N1Click(); // "маска"

    // The client's events.
    void NMFTP1PacketRecvd(qint64 received, qint64 total);
    void NMFTP1Success(int command);
    // The listing display, on the success of a listing.
    void showListing(const ftpclient::Listing &listing);
    void NMFTP1ListItem(const QString &line);

    // The folder the folder list shows and the local list follows.
    QString folderListFolder() const { return m_folderList; }
    // The working folder found when the window was last shown.
    QString savedWorkingFolder() const { return m_savedFolder; }
    // True while an operation of the client runs.
    bool busy() const { return m_busy; }

    QToolBar *ToolBar1;
    QToolButton *SpeedButton1, *SpeedButton2, *SBFtpDownload, *SpeedButton5;
    QLabel *Label3, *Label1, *Label2, *Label4;
    QLineEdit *EditFNFtp, *EditFNLocal, *Edit1;
    QListWidget *FileListBox1;
    QProgressBar *ProgressBar1;
    QListWidget *FileListBox2;
    QPlainTextEdit *Memo1;
    QStatusBar *StatusBar1;
    QListWidget *DirectoryListBox1;
    QTableWidget *StringGrid1;
    QMenu *PopupMenu1, *PopupMenu2;
    QAction *N1;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void done(int result) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    enum class Outcome { Declined, Done, Cancelled, NoConnection };

    void buildControls();
    // Runs a handler inside the window's one guard; refused while another
    // operation of the client runs.
    void command(void (TFFtpWindow::*handler)());
    void command(const std::function<void()> &body);
    // The client writes a temporary file beside the target and renames it
    // over the target once complete; a failure throws, a cancel leaves no file.
    Outcome download(const QString &remote, const QString &local, qint64 size = -1);
    // The folder downloads go to (made when it is the working folder's own
    // download folder and missing).
    QString localFolder() const;
    // The size the last listing gave the name, -1 when none.
    qint64 listedSize(const QString &name) const;
    void clearListing();
    void logLines(const QStringList &lines);
    Outcome copy(const QString &command, const QString &source, const QString &target);
    QString bareLocalNameOf(const QString &name) const;
    // Whether an existing target may be replaced (asked).
    bool mayReplace(const QString &local);
    void setBusy(bool busy);
    // Abandons the transfer in progress and closes the session once the
    // client's call has returned.
    void cancelTransfer();
    void finishPendingClose();
    void pointLocalList(const QString &folder);
    void readLocalList();
    void pointFolderList(const QString &folder);
    void applyMask();
    void log(const QString &line);
    void restoreWorkingFolder();

    settings::OptionsRecord &m_options;
    ftpclient::Client &m_client;
    TFCFIndicate *m_copyWindow;
    TFFtpOption *m_settingsWindow;
    ImportHandOff m_importHandOff;
    QString m_savedFolder;
    QString m_localListFolder;
    QString m_folderList;
    QString m_mask = QStringLiteral("*");
    // The last listing's names and sizes, in the server's order.
    QStringList m_names, m_sizes;
    bool m_busy = false;
    // Progress goes to the copy window while a copy shows it; the stored
    // check box is never flipped for that.
    bool m_copyWindowShown = false;
    bool m_cancelled = false;
    bool m_closeRequested = false;
};

} // namespace zrn::ftp
