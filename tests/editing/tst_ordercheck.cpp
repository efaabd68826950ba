// The checks of an order's bank details, taxpayer numbers and tax fields,
// over real published account and BIC pairs and the central bank's own
// worked examples of the control key, and the same altered.

#include "editing/ordercheck.h"

#include <QMap>
#include <QtTest>

using namespace zrn::editing;

// Runs the bank account key, the taxpayer number check, the check of a whole order and the choice
// of messages on leaving a box over tables of inputs and expected answers. Each _data slot fills
// the rows, and the slot of the same name without the suffix runs once for each of them, fetching
// the columns by name. The order rows start from one good tax payment and alter a few fields of
// it. The last pair feeds in a fixed list of problems, so it does not depend on the checks. No row
// leaves state for another.
class TestOrderCheck : public QObject
{
    Q_OBJECT

private slots:
    void controlKey_data();
    void controlKey();
    void inn_data();
    void inn();
    void order_data();
    void order();
    void heardOnLeaving_data();
    void heardOnLeaving();
};

void TestOrderCheck::controlKey_data()
{
    QTest::addColumn<QString>("bic");
    QTest::addColumn<QString>("account");
    // Chooses the three digits put ahead of the account: "0" with the BIC's 5th and 6th digits
    // when true, the BIC's last three when false. For 044525225 that is 025 or 225. The 23 digits
    // are weighted 7, 1, 3 in turn, and the last digits of the products must add up to a multiple
    // of 10: 025 with 30101810400000000225 gives 40.
    QTest::addColumn<bool>("settlementCentre");
    QTest::addColumn<bool>("matches");

    // Correspondent accounts of banks, held at the central bank's settlement
    // centres: "0" and the BIC's 5th and 6th digits.
    QTest::newRow("Сбербанк к/с") << "044525225"
                                  << "30101810400000000225" << true << true;
    QTest::newRow("ВТБ к/с") << "044525187"
                             << "30101810700000000187" << true << true;
    QTest::newRow("Альфа-Банк к/с") << "044525593"
                                    << "30101810200000000593" << true << true;
    QTest::newRow("Т-Банк к/с") << "044525974"
                                << "30101810145250000974" << true << true;
    QTest::newRow("Северо-Западный банк Сбербанка к/с") << "044030653"
                                                        << "30101810500000000653" << true << true;
    // The treasury's single account, the correspondent account of the
    // treasury's BIC in a tax payment.
    QTest::newRow("ЕКС, УФК по Тульской области") << "017003983"
                                                  << "40102810445370000059" << true << true;
    // The central bank's worked examples: a correspondent account, an
    // account of a settlement centre's client, an account of a bank's client
    // (the BIC's last three digits).
    QTest::newRow("пример ЦБ: к/с в РКЦ") << "049805000"
                                          << "30101810800000000746" << true << true;
    QTest::newRow("пример ЦБ: счёт клиента РКЦ") << "040305000"
                                                 << "40102810100000010001" << true << true;
    // The account's own digits give 39 and the 746 ahead of them 21, together 60.
    QTest::newRow("пример ЦБ: счёт клиента банка") << "049805746"
                                                   << "40602810700000000025" << false << true;

    // One digit changed, in the key and elsewhere.
    QTest::newRow("key digit changed") << "044525225"
                                       << "30101810500000000225" << true << false;
    // The last digit has weight 1, so 6 in place of 5 moves the sum from 40 to 41.
    QTest::newRow("last digit changed") << "044525225"
                                        << "30101810400000000226" << true << false;
    // This account fits 044525225 too, where 225 gives 11 + 39 = 50. With 226 the sum is 53.
    QTest::newRow("BIC digit changed") << "044525226"
                                       << "40602810700000000025" << false << false;
    // The changed digit has weight 7: 3 adds 1 (from 21) where 2 added 4 (from 14), so 60 becomes
    // 57.
    QTest::newRow("client example, a digit changed") << "049805746"
                                                     << "40602810700000000035" << false << false;
    // The two account kinds are not interchangeable.
    QTest::newRow("correspondent account by the bank's digits")
        << "044525225"
        << "30101810400000000225" << false << false;
    // The centre's digits are 005 here, and 5 + 39 = 44.
    QTest::newRow("client account by the centre's digits")
        << "049805746"
        << "40602810700000000025" << true << false;
    // Not numbers of the right length.
    QTest::newRow("account of 19 digits") << "044525225"
                                          << "3010181040000000022" << true << false;
    // Twenty characters long, so only a look at the characters themselves can turn it down.
    QTest::newRow("account with a letter") << "044525225"
                                           << "3010181040000000022A" << true << false;
    // The 5th and 6th digits are still there and still give 025, with which the account fits, so
    // the BIC's length has to be checked on its own.
    QTest::newRow("BIC of 8 digits") << "04452522"
                                     << "30101810400000000225" << true << false;
}

void TestOrderCheck::controlKey()
{
    QFETCH(QString, bic);
    QFETCH(QString, account);
    QFETCH(bool, settlementCentre);
    QFETCH(bool, matches);
    QCOMPARE(accountKeyMatches(bic, account, settlementCentre), matches);
}

void TestOrderCheck::inn_data()
{
    QTest::addColumn<QString>("inn");
    QTest::addColumn<bool>("valid");
    // The first nine digits, weighted 2, 4, 10, 3, 5, 9, 4, 6, 8, add up to 267. That leaves 3 on
    // division by 11, the tenth digit.
    QTest::newRow("Сбербанк") << "7707083893" << true;
    QTest::newRow("ВТБ") << "7702070139" << true;
    QTest::newRow("МИ ФНС по управлению долгами") << "7727406020" << true;
    // Twelve digits carry two check digits, and the second counts the first in. The first ten
    // digits add up to 148, which leaves 5; the first eleven add up to 141, which leaves 9.
    QTest::newRow("a person's, 12 digits") << "500100732259" << true;
    QTest::newRow("10, check digit off") << "7707083894" << false;
    // The altered fifth digit has weight 5, so the sum is 272 and leaves 8, while the number still
    // ends in 3.
    QTest::newRow("10, a middle digit off") << "7707183893" << false;
    // The last digit is untouched here, so this row fails only if the first of the two check
    // digits is looked at as well.
    QTest::newRow("12, 11th digit off") << "500100732269" << false;
    QTest::newRow("12, 12th digit off") << "500100732258" << false;
    // The third character is a letter O in the place of a zero.
    QTest::newRow("letters") << "77O7083893" << false;
    QTest::newRow("11 digits") << "77070838931" << false;
    // An empty number is not valid to this function, yet an empty box is no problem to checkOrder:
    // see the row "nothing filled" below.
    QTest::newRow("empty") << "" << false;
}

void TestOrderCheck::inn()
{
    QFETCH(QString, inn);
    QFETCH(bool, valid);
    QCOMPARE(innValid(inn), valid);
}

using Fields = QMap<QString, QString>;

void TestOrderCheck::order_data()
{
    QTest::addColumn<Fields>("fields");
    // The problems found, each as "field: text".
    QTest::addColumn<QStringList>("problems");

    // A payment to the treasury as the tax service publishes it: a treasury
    // account (03…) carries no control key.
    const Fields tax = { { "bica", "044525225" }, { "ksa", "30101810400000000225" },
        { "lsa", "40602810700000000025" }, { "inna", "7707083893" }, { "kppa", "773601001" },
        { "bicb", "017003983" }, { "ksb", "40102810445370000059" },
        { "lsb", "03100643000000018500" }, { "innb", "7727406020" }, { "kppb", "770801001" },
        { "status", "01" }, { "kbk", "18201061201010000510" }, { "oktmo", "45000000" },
        { "osn", "ТП" }, { "nperiod", "МС.03.2024" }, { "nnumdoc", "0" }, { "ndatedoc", "0" },
        { "uin", "0" } };
    // The payer's account goes by the bank's last three digits, 225 (sum 50), the payee bank's
    // correspondent account by 003 out of 017003983 (sum 80).
    QTest::newRow("tax payment, all good") << tax << QStringList();
    QTest::newRow("nothing filled") << Fields() << QStringList();

    // Gives a copy of the good payment with the named fields replaced, so a row shows just what
    // differs and the base stays whole for the next one. The values go through fromUtf8 because
    // they may hold Cyrillic text.
    auto with = [&tax](std::initializer_list<std::pair<const char *, const char *>> changes) {
        Fields f = tax;
        for (const auto &c : changes)
            f[QString::fromLatin1(c.first)] = QString::fromUtf8(c.second);
        return f;
    };
    // The client example's BIC is not Sberbank's: its key fails there.
    QTest::newRow("payer's account of another bank")
        << with({ { "bica", "044525225" }, { "lsa", "40602810700000000035" } })
        << QStringList { "lsa: Счёт плательщика не сходится с БИК банка по контрольному ключу" };
    // The account fits only by the centre's digits: 005 gives 40, while the BIC's last three, 000,
    // would give 35. The correspondent account is empty and is not asked for.
    QTest::newRow("payer's account at a settlement centre")
        << with({ { "bica", "040305000" }, { "ksa", "" }, { "lsa", "40102810100000010001" } })
        << QStringList();
    // The last digit, 8 for 9, takes the sum from 80 to 79. The message falls on the account, not
    // on the BIC.
    QTest::newRow("payee's correspondent account off")
        << with({ { "ksb", "40102810445370000058" } })
        << QStringList { "ksb: К/с банка получателя не сходится с БИК по контрольному ключу" };
    // With a malformed BIC no key can be worked out, so the correspondent account, left as it was,
    // gets no message. The short account is told its length and not a key mismatch as well.
    QTest::newRow("short account, BIC of letters")
        << with({ { "bica", "04452522X" }, { "lsa", "4060281070000000002" } })
        << QStringList { "bica: БИК банка плательщика: нужно 9 цифр",
               "lsa: Счёт плательщика: нужно 20 цифр" };
    // Length comes before the check digit: eleven digits get the message on length alone.
    QTest::newRow("ИНН off and of 11 digits")
        << with({ { "inna", "7707083894" }, { "innb", "77274060201" } })
        << QStringList { "inna: ИНН плательщика: не сходится контрольное число",
               "innb: ИНН получателя: нужно 10 или 12 цифр" };
    QTest::newRow("ИНН 0, КПП 0 of a person")
        << with({ { "inna", "0" }, { "kppa", "0" } }) << QStringList();
    // Only the payer's КПП is reported. The payee's 7708AB001 has its letters in the 5th and 6th
    // places, where they are allowed.
    QTest::newRow("КПП of 8 digits, КПП with letters in the reason")
        << with({ { "kppa", "77360100" }, { "kppb", "7708AB001" } })
        << QStringList { "kppa: КПП плательщика: нужно 9 знаков, цифры (5-й и 6-й могут быть "
                         "латинскими буквами)" };
    QTest::newRow("КБК of 19 digits") << with({ { "kbk", "1820106120101000051" } })
                                      << QStringList { "kbk: КБК (104): нужно 20 цифр" };
    QTest::newRow("УИН of 20 and of 25")
        << with({ { "uin", "18209965234567890123" } }) << QStringList();
    QTest::newRow("УИН of 25") << with({ { "uin", "0123456789012345678901234" } }) << QStringList();
    QTest::newRow("УИН of 21") << with({ { "uin", "182099652345678901234" } })
                               << QStringList { "uin: Код (УИН): нужно 20 или 25 знаков или «0»" };
    QTest::newRow("tax fields without a status")
        << with({ { "status", "" } })
        << QStringList { "status: Статус (101): заполнены налоговые поля, нужен статус из 2 цифр" };
    // A status of the wrong length is reported even with no tax field filled, and in other words
    // than a missing one.
    QTest::newRow("status of one digit alone")
        << Fields { { "status", "1" } } << QStringList { "status: Статус (101): нужно 2 цифры" };
    QTest::newRow("only ОКТМО filled asks for a status")
        << Fields { { "oktmo", "45000000" } }
        << QStringList { "status: Статус (101): заполнены налоговые поля, нужен статус из 2 цифр" };
}

void TestOrderCheck::order()
{
    QFETCH(Fields, fields);
    QFETCH(QStringList, problems);
    // A field the row leaves out reads as an empty string inside a filled optional, so checkOrder
    // never gets an empty optional here.
    const QList<OrderProblem> found = checkOrder(
        [&fields](const QString &f) { return std::optional<QString>(fields.value(f)); });
    QStringList said;
    for (const OrderProblem &p : found)
        said << p.field + QStringLiteral(": ") + p.text;
    // The lists are compared in order, so the rows also fix the sequence in which checkOrder
    // reports its problems.
    QCOMPARE(said, problems);
}

// Leaving a box names its own problems, those of the accounts a bank just
// filled from its BIC, and a missing status after a tax field; not what
// other boxes still hold wrong.
void TestOrderCheck::heardOnLeaving_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("alsoChecked");
    QTest::addColumn<QStringList>("heard");
    QTest::newRow("its own") << "lsa" << QStringList() << QStringList { "Счёт плательщика" };
    QTest::newRow("another box's wait") << "inna" << QStringList() << QStringList();
    // Both of the payee's accounts are looked at, but only ksb has a problem in the fixed list, so
    // one text is heard.
    QTest::newRow("accounts of the bank filled")
        << "bicb" << QStringList { "ksb", "lsb" } << QStringList { "К/с получателя" };
    // The status problem is heard though the caller did not name that box: the field left is
    // enough to bring it in.
    QTest::newRow("a tax field wants the status")
        << "oktmo" << QStringList() << QStringList { "Статус" };
    QTest::newRow("the status box itself") << "status" << QStringList() << QStringList { "Статус" };
    QTest::newRow("the payment code wants no status") << "uin" << QStringList() << QStringList();
    QTest::newRow("the КПП wants no status") << "kppa" << QStringList() << QStringList();
}

void TestOrderCheck::heardOnLeaving()
{
    QFETCH(QString, field);
    QFETCH(QStringList, alsoChecked);
    QFETCH(QStringList, heard);
    // The same three problems stand for every row; only the box left and the extra boxes change.
    const QList<OrderProblem> problems
        = { { "lsa", "Счёт плательщика" }, { "ksb", "К/с получателя" }, { "status", "Статус" } };
    QCOMPARE(problemsOnLeaving(problems, field, alsoChecked), heard);
    QCOMPARE(
        problemTexts(problems), QStringList({ "Счёт плательщика", "К/с получателя", "Статус" }));
}

// Only plain functions are called, so no application object is made. A test that needs widgets or
// an event loop would want QTEST_MAIN.
QTEST_APPLESS_MAIN(TestOrderCheck)
#include "tst_ordercheck.moc"
