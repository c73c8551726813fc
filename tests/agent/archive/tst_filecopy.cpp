#include <atomic>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "agent/archive/FileCopy.h"
#include "TestMain.h"

using namespace Qt::StringLiterals;

// Copies into archive folders: complete or not at all, and never over a file that is there.
class TestFileCopy final : public QObject
{
    Q_OBJECT

private slots:
    void copyTakesAFreeName();
    void copyNeverReplaces_data();
    void copyNeverReplaces();
    void aCopyThatReadsBackWrongFails();
    void aStagedCopyWaitsUnderItsPartialName();
    void aStopEndsACopyBetweenItsPieces();

private:
    QTemporaryDir m_dir;
};

namespace {

// While set, every positioned read of this process returns its first byte changed: a disk that
// gives back other data than was written.
std::atomic<bool> corruptReads = false;

} // namespace

extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset)
{
    using Read = ssize_t (*)(int, void*, size_t, off_t);
    static const auto real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "pread"));
    const ssize_t got = real(fd, buffer, size, offset);
    if (corruptReads && got > 0)
        static_cast<char*>(buffer)[0] ^= 0x01;
    return got;
}

namespace {

void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A copy staged and published at once.
bool CopyFileNew(const QString& source, const QString& target, const QString& partialPrefix, QString* error,
                 bool verify = true)
{
    StagedCopy staged;
    return StageCopy(source, target, partialPrefix, &staged, error, verify) && staged.publish(error);
}

} // namespace

void TestFileCopy::copyTakesAFreeName()
{
    const QString source = m_dir.filePath(u"source.zip"_s);
    const QString target = m_dir.filePath(u"free.zip"_s);
    writeFile(source, QByteArray(3 << 20, 'z'));
    QString error;
    QVERIFY2(CopyFileNew(source, target, u".part-"_s, &error), qPrintable(error));
    QCOMPARE(readFile(target), readFile(source));
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0640));
    QVERIFY(QDir(m_dir.path()).entryList({u".part-*"_s}, QDir::Files | QDir::Hidden).isEmpty());
}

void TestFileCopy::aCopyThatReadsBackWrongFails()
{
    const QString source = m_dir.filePath(u"checked.zip"_s);
    const QString target = m_dir.filePath(u"checked-copy.zip"_s);
    writeFile(source, QByteArray(2 << 20, 'c'));
    QString error;
    corruptReads = true;
    const bool copied = CopyFileNew(source, target, u".part-"_s, &error);
    corruptReads = false;
    QVERIFY(!copied);
    QCOMPARE(error, QString::fromUtf8(CopyMismatchText));
    QVERIFY(!QFile::exists(target));
    QVERIFY(QDir(m_dir.path()).entryList({u".part-*"_s}, QDir::Files | QDir::Hidden).isEmpty());

    // Not read back when the check is off: the copy is made.
    corruptReads = true;
    const bool unchecked = CopyFileNew(source, target, u".part-"_s, &error, false);
    corruptReads = false;
    QVERIFY(unchecked);
    QCOMPARE(readFile(target), readFile(source));
}

void TestFileCopy::copyNeverReplaces_data()
{
    QTest::addColumn<QString>("existing");
    QTest::newRow("a file") << u"file"_s;
    QTest::newRow("a dangling link") << u"link"_s;
}

void TestFileCopy::copyNeverReplaces()
{
    QFETCH(QString, existing);
    const QString source = m_dir.filePath(u"source-"_s + existing + u".zip"_s);
    const QString target = m_dir.filePath(u"taken-"_s + existing + u".zip"_s);
    writeFile(source, "new archive");
    if (existing == u"file"_s)
        writeFile(target, "another server's archive");
    else
        QVERIFY(QFile::link(m_dir.filePath(u"nowhere"_s), target));
    QString error;
    QVERIFY(!CopyFileNew(source, target, u".part-"_s, &error));
    QCOMPARE(error, u"File exists"_s);
    if (existing == u"file"_s)
        QCOMPARE(readFile(target), QByteArray("another server's archive"));
    else
        QVERIFY(QFileInfo(target).isSymLink());
    QVERIFY(QDir(m_dir.path()).entryList({u".part-*"_s}, QDir::Files | QDir::Hidden).isEmpty());
}

void TestFileCopy::aStagedCopyWaitsUnderItsPartialName()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(u"source.zip"_s);
    writeFile(source, "archive");
    const QString target = dir.filePath(u"copy.zip"_s);
    QString error;
    {
        StagedCopy dropped;
        QVERIFY2(StageCopy(source, target, u".part-"_s, &dropped, &error), qPrintable(error));
        QVERIFY(!QFile::exists(target));
        QCOMPARE(QDir(dir.path()).entryList({u".part-*"_s}, QDir::Files | QDir::Hidden).size(), 1);
    }
    // Never published: nothing is left.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"source.zip"_s});

    StagedCopy kept;
    QVERIFY(StageCopy(source, target, u".part-"_s, &kept, &error));
    StagedCopy moved = std::move(kept);
    QVERIFY2(moved.publish(&error), qPrintable(error));
    QCOMPARE(readFile(target), QByteArray("archive"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{u"copy.zip"_s, u"source.zip"_s}));
}

void TestFileCopy::aStopEndsACopyBetweenItsPieces()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(u"large.zip"_s);
    writeFile(source, QByteArray(5 << 20, 'l'));
    int pieces = 0;
    StagedCopy staged;
    QString error;
    // Asked before every piece: the stop comes after two of five.
    QVERIFY(!StageCopy(source, dir.filePath(u"copy.zip"_s), u".part-"_s, &staged, &error, true,
                       [&] { return ++pieces > 2; }));
    QCOMPARE(error, u"копирование прервано"_s);
    QCOMPARE(pieces, 3);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"large.zip"_s});
}

MSTOWLY_TEST_MAIN(TestFileCopy)
#include "tst_filecopy.moc"
