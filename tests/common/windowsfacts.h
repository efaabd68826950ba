#pragma once

#include <QTest>

// Two things of a Linux file system that a Windows one lacks, and that some
// tests check past the behaviour they share:
// - links: QFile::link makes a shortcut (.lnk) there, a file like any other
//   that no program follows; symbolic links need a right clerks do not have;
// - mode bits: who may read a file is its ACL, inherited from its folder
//   (%USERPROFILE% is the clerk's alone); a file's mode there shows only its
//   read-only attribute.
// A test reaches the macro after checking what both systems share.
#ifdef Q_OS_WIN
#define ZRN_NEEDS_FILE_LINKS()                                                                     \
    QSKIP("Windows has no file-system links a clerk can make (QFile::link makes a shortcut)")
#define ZRN_NEEDS_MODE_BITS()                                                                      \
    QSKIP("Windows keeps no mode bits: a file's readers are its ACL, inherited from the folder")
#else
#define ZRN_NEEDS_FILE_LINKS()                                                                     \
    do {                                                                                           \
    } while (false)
#define ZRN_NEEDS_MODE_BITS()                                                                      \
    do {                                                                                           \
    } while (false)
#endif
