#pragma once

#include <QString>

namespace zrn::importing {

// What the payment-order import shows while it works; the main window's
// progress window TFimport is one.
class OrderImportProgress
{
public:
    virtual ~OrderImportProgress() = default;
    // Shown with an empty gauge and status line.
    virtual void start() = 0;
    virtual void setStatus(const QString &text) = 0;
    virtual void setMaximum(int maximum) = 0;
    virtual void setPosition(int position) = 0;
    // Hidden again: after the summary, and on every failure.
    virtual void finish() = 0;
};

// The window's controls over the document list: they let go of it while an
// import's orders go in and read it once afterwards.
class ListControls
{
public:
    virtual ~ListControls() = default;
    virtual void release() = 0;
    virtual void rebind() = 0;
};

} // namespace zrn::importing
