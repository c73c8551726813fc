/*
 * Checks that `CopyFileNew` delivers a whole file under a free name and refuses a name already
 * taken. Both tests also look for leftovers with the .part- prefix, after success and after
 * failure alike. They share one temporary folder, so each case uses file names of its own.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "TestMain.h"
#include "agent/FileCopy.h"

using namespace Qt::StringLiterals;

// Copies into archive folders: complete or not at all, and never over a file that is there.
class TestFileCopy final : public QObject
{
    Q_OBJECT

private slots:
    void copyTakesAFreeName();
    void copyNeverReplaces_data();
    void copyNeverReplaces();

private:
    QTemporaryDir m_dir;
};

namespace {

void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
}

// Returns an empty array for a file that cannot be opened, so compare it only with contents known
// not to be empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
    // The copy's permissions are fixed: its owner may read and write, the group may read, others
    // get nothing.
    QCOMPARE(info.st_mode & 0777, mode_t(0640));
    QVERIFY(QDir(m_dir.path()).entryList({u".part-*"_s}, QDir::Files | QDir::Hidden).isEmpty());
}

void TestFileCopy::copyNeverReplaces_data()
{
    QTest::addColumn<QString>("existing");
    QTest::newRow("a file") << u"file"_s;
    // An ordinary existence check follows the link and reports nothing there, yet the name is
    // taken and must be refused as well.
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
    // The caller gets the system's own wording for a name in use.
    QCOMPARE(error, u"File exists"_s);
    if (existing == u"file"_s)
        QCOMPARE(readFile(target), QByteArray("another server's archive"));
    else
        QVERIFY(QFileInfo(target).isSymLink());
    QVERIFY(QDir(m_dir.path()).entryList({u".part-*"_s}, QDir::Files | QDir::Hidden).isEmpty());
}

MSTOWLY_TEST_MAIN(TestFileCopy)
#include "tst_filecopy.moc"
