/*
 * Checks the search for words in raw UTF-8 bytes without regard to case. FoldForSearch lowers
 * Latin and Russian letters, and ContainsFolded looks for words folded beforehand in a text that
 * is not.
 */
#include <QTest>

#include "TestMain.h"
#include "shared/TextSearch.h"

using namespace Qt::StringLiterals;

// Finding words regardless of case in stored UTF-8.
class TestTextSearch final : public QObject
{
    Q_OBJECT

private slots:
    void foldsAsQtDoes();
    void finds_data();
    void finds();
};

static std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Every Latin and Russian letter folds as Qt's own lower-casing does; anything else stays.
void TestTextSearch::foldsAsQtDoes()
{
    const QString letters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                            u"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя"_s;
    for (const QChar letter : letters)
        QCOMPARE(QString::fromStdString(FoldForSearch(utf8(letter))), QString(letter).toLower());
    const QString others = u"0123456789 -_%'\"\\/.,;:!?№ ÄÖÜ €😀 ЀЂЃЄ ѐђѓ"_s;
    // Sizes are compared after decoding back to UTF-16, so a fold that broke or dropped a
    // multi-byte character would show as another length.
    QCOMPARE(QString::fromStdString(FoldForSearch(utf8(others))).size(), others.size());
    QCOMPARE(FoldForSearch(utf8(u"ЀЂЃЄ ÄÖ €😀"_s)), utf8(u"ЀЂЃЄ ÄÖ €😀"_s)); // not Russian: as it stands
}

void TestTextSearch::finds_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("words");
    QTest::addColumn<bool>("found");
    QTest::newRow("capitals in the text") << u"ОШИБКА ЧТЕНИЯ"_s.toUtf8() << u"ошибка"_s << true;
    QTest::newRow("capitals in the words") << u"ошибка чтения"_s.toUtf8() << u"Ошибка ЧТЕНИЯ"_s << true;
    QTest::newRow("Я at the end") << u"ЗАДАЧА ВЫПОЛНЕНА ПОЛНОСТЬЮ. КОПИЯ"_s.toUtf8() << u"копия"_s << true;
    QTest::newRow("not there") << u"Успешно"_s.toUtf8() << u"ошибка"_s << false;
    // Empty words are found in every text, so an empty search hides nothing.
    QTest::newRow("nothing looked for") << QByteArray("any") << QString() << true;
    QTest::newRow("longer than the text") << QByteArray("ab") << u"abc"_s << false;
    // Broken UTF-8 (a record cut in the middle of a letter) is searched, not refused.
    QTest::newRow("a cut letter at the end") << QByteArray("abc\xD0") << u"abc"_s << true;
    // D0 9F is the capital П, between a stray FF and a cut lead byte. It must still fold to п and
    // be found.
    QTest::newRow("stray bytes") << QByteArray("\xFF\xD0\x9F\xD0") << u"п"_s << true;
}

void TestTextSearch::finds()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, words);
    QFETCH(bool, found);
    // Only the words are folded here; the text goes in as stored. Its size is passed along, so the
    // search does not depend on a terminating zero.
    QCOMPARE(
        ContainsFolded(std::string_view(text.constData(), size_t(text.size())), FoldForSearch(utf8(words))),
        found);
}

MSTOWLY_TEST_MAIN(TestTextSearch)
#include "tst_textsearch.moc"
