#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>

// The report engine that prints a payment order: it fills an RTF template,
// made once in a word processor, with the fields of the current record and
// with named variables, writes the result as a new RTF file and has the
// desktop open it.
//
// A template names a field as [[NAME]] and a variable as [[=Name]]; names are
// Latin letters, digits and "_", case-blind, blanks allowed inside the
// brackets. A placeholder whose field or variable has no value prints
// nothing. Word processors split what the user typed with formatting groups
// and control words ({\b ND}OC, \insrsid…), so placeholders are found in the
// visible text of one paragraph or cell, whatever RTF lies between its
// characters.
namespace zrn::rtf {

// The text of a field of the current record as it is to be printed (dates and
// numbers already formatted), or nothing when the record has no such field.
// The engine asks with the name upper-cased.
using FieldSource = std::function<std::optional<QString>(const QString &fieldName)>;

// The value of a variable by name, or nothing.
using VariableSource = std::function<std::optional<QString>(const QString &name)>;

// Opens a written file in the program the desktop associates with it. Tests
// put a recorder in its place.
class Opener
{
public:
    // A viewer that was started and then failed (none for the file's type,
    // or it could not open the file): the file and the reason.
    using Failure = std::function<void(const QString &filePath, const QString &reason)>;

    virtual ~Opener() = default;
    // Throws zrn::Error with the reason when the file cannot be opened at
    // once; a failure found later goes to the failure handler.
    virtual void open(const QString &filePath) = 0;
    void setFailureHandler(Failure handler) { m_failure = std::move(handler); }

protected:
    const Failure &failureHandler() const { return m_failure; }

private:
    Failure m_failure;
};

// Through the desktop's opener (xdg-open where there is one, whose answer is
// awaited without blocking, so that a missing or failing viewer is told),
// else QDesktopServices; never through a shell.
class DesktopOpener final : public Opener
{
public:
    void open(const QString &filePath) override;
};

// A text as RTF body text that cannot add a control word or a group: "\",
// "{" and "}" escaped, a line break (LF, CR LF or CR) as \line, a tab as \tab,
// other control characters dropped, every non-ASCII character as \uN with its
// code page 1251 byte (or "?") as the fallback for readers without Unicode.
QByteArray escapeText(QStringView text);

// Merges a template with fields and variables. Declares code page 1251 in the
// header (\ansi\ansicpg1251), added or replacing another; a header word that
// is not \rtfN (\rtfx) gets \rtf1 before it. Takes memory for the output
// and little more. Throws zrn::IoError when the bytes do not begin with
// {\rtf; templateName only names it in that text.
QByteArray mergeTemplate(QByteArrayView rtf, const FieldSource &fields,
    const VariableSource &variables, const QString &templateName = QString());

// Writes a print's output as a new file, whole or not at all: a file or a
// link of that name already there is refused, never replaced or written
// through. Throws zrn::IoError naming the file and the cause (a missing
// folder, the system's reason for a full disk).
void writeNewOutput(const QString &path, QByteArrayView bytes);

class RtfReport
{
public:
    // Without an opener the desktop's one is used.
    explicit RtfReport(std::unique_ptr<Opener> opener = nullptr);
    ~RtfReport();

    void setOpener(std::unique_ptr<Opener> opener);
    // What opens the outputs; other prints open theirs through it too.
    Opener &opener() const { return *m_opener; }

    void setTemplateFile(const QString &path) { m_templateFile = path; }
    const QString &templateFile() const { return m_templateFile; }
    void setOutputFile(const QString &path) { m_outputFile = path; }
    const QString &outputFile() const { return m_outputFile; }

    // The variables as "name=value" texts; the name is what comes before the
    // first "=". A text without "=" names no variable. When a name is given
    // twice the first one counts.
    void clearVariables() { m_variables.clear(); }
    void addVariable(const QString &nameValue) { m_variables.append(nameValue); }
    const QStringList &variables() const { return m_variables; }
    std::optional<QString> variable(const QString &name) const;

    // Reads the template, merges it with the record and the variables and
    // writes the output as a new file: a file or a link of that name already
    // there is refused, never replaced or written through. Throws
    // zrn::IoError naming the file and the cause when the template is missing,
    // unreadable or not RTF, or the output cannot be written (with the
    // system's reason, "No space left on device"); then no output is left.
    void execute(const FieldSource &record) const;
    // execute(), then opens the output; nothing is opened when it fails.
    void executeAndOpen(const FieldSource &record) const;

private:
    QString m_templateFile;
    QString m_outputFile;
    QStringList m_variables;
    std::unique_ptr<Opener> m_opener;
};

} // namespace zrn::rtf
