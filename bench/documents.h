/*
 * Fills an order table with generated records, and times a plain `cat` of a file as the yardstick
 * for reading one. The generator first encodes 256 whole records, then makes an order by copying
 * one of them at random and overwriting five fields, so most of the encoding is done only once.
 * Both stages draw from one generator with a fixed seed, which makes the order of the draws part
 * of the result. Finished orders collect in a block and go to the table in batches under a single
 * write lock.
 */
#pragma once

// A document table of full-width orders as a clerk's table holds them: every
// one of the 41 fields filled with values of realistic length (names,
// purposes, accounts), numbers spread at random, n_rec 1..n in a shuffled
// file order so that no sort finds the rows in order already.

#include "platform/dbf/table.h"
#include "store/tables.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <numeric>
#include <vector>

namespace zrn::bench {

// Takes one draw per character, so leading zeros can occur, and a changed length shifts the values
// drawn after it.
inline QString digits(QRandomGenerator &rng, int n)
{
    QString d(n, QLatin1Char('0'));
    for (QChar &c : d)
        c = QLatin1Char(char('0' + rng.bounded(10)));
    return d;
}

// Writes `count` orders into a new table at `path`.
inline void makeDocumentTable(const QString &path, int count)
{
    using dbf::Field;
    dbf::Table::create(path, store::documentFields());
    dbf::Table t;
    t.open(path);
    auto field = [&](const char *name) { return t.field(t.fieldIndex(QString::fromLatin1(name))); };
    QRandomGenerator rng(20240229);

    const QStringList banks = { "ПАО СБЕРБАНК", "СЕВЕРО-ЗАПАДНЫЙ БАНК ПАО СБЕРБАНК",
        "АО \"АЛЬФА-БАНК\"", "Банк ВТБ (ПАО)", "АО \"Райффайзенбанк\"", "ПАО \"ПРОМСВЯЗЬБАНК\"" };
    const QStringList names = { "ООО \"Ромашка и партнеры\"", "ЗАО \"Вектор-Сервис\"",
        "Индивидуальный предприниматель Сидоров Петр Иванович", "АО \"Северная торговая компания\"",
        "ооо \"альфа-строй\"", "МУП \"Водоканал\" г. Тверь", "Ёлкин Артём Сергеевич" };
    const QStringList cities = { "г. Москва", "г. Санкт-Петербург", "г. Нижний Новгород", "г. Тверь" };
    const QStringList purposes = {
        "Оплата по счету №%1 от 12.05.2024 за поставку строительных материалов согласно договору "
        "поставки №17/2024, в том числе НДС 20%",
        "Арендная плата за июнь 2024 года по договору аренды нежилого помещения №%1, НДС не "
        "облагается",
        "Возврат излишне перечисленных денежных средств по платежному поручению №%1",
    };

    // A few hundred whole records to start from; each order then gets its
    // own number, document number, amount, date and payer.
    std::vector<QByteArray> templates;
    for (int k = 0; k < 256; ++k) {
        QByteArray r = t.blankRecord();
        // The upper bound of bounded() is excluded, so these hold 1 to 29, and OCH below 1 to 5.
        for (const char *f : { "REIS_MONTH", "REIS_DAY", "REIS", "RGRUPPA", "DC" })
            dbf::encode(field(f), r, double(rng.bounded(1, 30)));
        dbf::encode(field("OCH"), r, QString::number(rng.bounded(1, 6)));
        dbf::encode(field("VOP"), r, QStringLiteral("01"));
        dbf::encode(field("VPLAT"), r, QStringLiteral("Электронно"));
        dbf::encode(field("VOBR"), r, QStringLiteral("01"));
        dbf::encode(field("NAVIZO"), r, QStringLiteral("000"));
        dbf::encode(field("DATE_CLIEN"), r, QStringLiteral("13.06.24"));
        dbf::encode(field("PRG"), r, QStringLiteral("1"));
        // A BIC comes to 2 + 7 = 9 digits, and the accounts below to 6 + 14 = 20.
        dbf::encode(field("BICA"), r, "04" + digits(rng, 7));
        dbf::encode(field("KSA"), r, "301018" + digits(rng, 14));
        dbf::encode(field("LSA"), r, "407028" + digits(rng, 14));
        dbf::encode(field("BICB"), r, "04" + digits(rng, 7));
        dbf::encode(field("KSB"), r, "301018" + digits(rng, 14));
        dbf::encode(field("LSB"), r, "407028" + digits(rng, 14));
        dbf::encode(field("INNA"), r, digits(rng, 12));
        dbf::encode(field("INNB"), r, digits(rng, 10));
        dbf::encode(field("TIME_IN"), r, QStringLiteral("14:23:"));
        dbf::encode(field("TIME_OBR"), r, QStringLiteral("14:25:"));
        dbf::encode(field("N"), r, digits(rng, 10));
        dbf::encode(field("N_ELECTRON"), r, digits(rng, 6));
        dbf::encode(field("N_KRYG"), r, double(rng.bounded(1000)));
        dbf::encode(field("LOCAL300"), r, k % 2 == 0);
        dbf::encode(field("NAZN"), r, purposes.at(k % purposes.size()).arg(k * 37));
        dbf::encode(field("NAME_BA"), r, banks.at(k % banks.size()));
        // k / 6 moves on only after k has gone through the six banks, so the two banks vary
        // independently: k = 8 gives index 2 for NAME_BA and 1 for NAME_BB.
        dbf::encode(field("NAME_BB"), r, banks.at((k / 6) % banks.size()));
        dbf::encode(field("NAME_CB"), r, names.at((k / 7) % names.size()));
        dbf::encode(field("PRINT_SHAB"), r, QStringLiteral("template\\zrn_zr1.rtf"));
        dbf::encode(field("CITYA"), r, cities.at(k % cities.size()));
        dbf::encode(field("CITYB"), r, cities.at((k / 4) % cities.size()));
        dbf::encode(field("NDS"), r, 20.0);
        dbf::encode(field("DATE_PL"), r, QDate(2024, 6, 15));
        dbf::encode(field("DATE_INP"), r, QDate(2024, 6, 14));
        templates.push_back(r);
    }

    // Holds 1 to count once each, so that N_REC stays unique after the shuffle; count must not be
    // negative, as the cast would turn it into a huge size.
    std::vector<int> keys(static_cast<size_t>(count));
    std::iota(keys.begin(), keys.end(), 1);
    std::shuffle(keys.begin(), keys.end(), rng);
    const Field ndoc = field("NDOC"), nRec = field("N_REC"), sumd = field("SUMD"),
                dateDoc = field("DATE_DOC"), nameCa = field("NAME_CA");
    // Declared after t, so the lock is released before the table is destroyed.
    const dbf::Table::WriteLock lock(t);
    QList<QByteArray> block;
    auto flush = [&] {
        // The views only point into the arrays in block, so block may be cleared only after
        // appendRecords has returned.
        QList<QByteArrayView> views(block.cbegin(), block.cend());
        t.appendRecords(views);
        block.clear();
    };
    for (int i = 0; i < count; ++i) {
        // The copy shares its bytes with the template until the first write to it, which detaches
        // r and leaves the template as it was.
        QByteArray r = templates[size_t(rng.bounded(int(templates.size())))];
        dbf::encode(ndoc, r, QString::number(rng.bounded(1, 100000)));
        dbf::encode(nRec, r, double(keys[size_t(i)]));
        // Whole hundredths from 1 to 99999999 are drawn first, giving sums from 0.01 to 999999.99.
        dbf::encode(sumd, r, rng.bounded(1, 100000000) / 100.0);
        dbf::encode(dateDoc, r, QDate(2020, 1, 1).addDays(rng.bounded(2000)));
        dbf::encode(nameCa, r,
            names.at(int(rng.bounded(names.size()))) + QLatin1Char(' ') + QString::number(i));
        block.append(r);
        if (block.size() == 10000)
            flush();
    }
    // Writes the remainder: 25000 orders go out as 10000, 10000 and these last 5000.
    flush();
}

// `cat FILE > /dev/null`: the file's bytes from the page cache to nowhere,
// a new process each time: the floor of everything that reads the whole
// table. The best of `runs`, in milliseconds.
inline double plainReadMs(const QString &path, int runs = 3)
{
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        QProcess cat;
        cat.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        cat.start(QStringLiteral("cat"), { path });
        // Zero means failure here (no `cat`, ten minutes exceeded, a non-zero exit code), so a
        // caller must test for it before dividing by the result.
        if (!cat.waitForFinished(600000) || cat.exitCode() != 0)
            return 0;
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace zrn::bench
