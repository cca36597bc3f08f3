// The publisher's tool as its users run it: key pair, hashes, signature and
// verification through the real executable, its exit codes, its help, and
// outputs that are whole or not there at all.

#include "http/auUtils.h"
#include "upgrade/auInfoSignature.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString SigningData = QStringLiteral(SHOPSCOPE_TEST_DATA "/upgrade/signing/");

struct TRun {
    int Exit = -1;
    QByteArray Out;
    QByteArray Err;
};

TRun Publish(const QStringList& arguments, const QString& folder = QString())
{
    QProcess process;
    process.setWorkingDirectory(folder.isEmpty() ? QDir::currentPath() : folder);
    process.start(QStringLiteral(PUBLISH_PATH), arguments);
    TRun run;
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.Exit = process.exitCode();
    run.Out = process.readAllStandardOutput();
    run.Err = process.readAllStandardError();
    return run;
}

QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QString Describe(const TRun& run)
{
    return QStringLiteral("exit %1, out: %2, err: %3")
        .arg(run.Exit)
        .arg(QString::fromUtf8(run.Out), QString::fromUtf8(run.Err));
}

// An upgrade as a maker lays it out: the info file and a folder of the files.
const QByteArray InfoSource = "; Shopscope 3.1\r\n"
                              "#version=3.1\r\n"
                              "#message={Faster.}\r\n"
                              "#url1=http://127.0.0.1/up/shopscope\r\n"
                              "#url2=http://127.0.0.1/up/readme.txt\r\n";

} // namespace

class TestShopscopePublish : public QObject {
    Q_OBJECT
private slots:
    void init();
    void help_data();
    void help();
    void usageErrors_data();
    void usageErrors();
    void roundTrip();
    void filesByKey();
    void escapedFileNames();
    void tamperedAfterSigning_data();
    void tamperedAfterSigning();
    void signedAlready();
    void committedFixtures();
    void unreadableInputs_data();
    void unreadableInputs();
    void unwritableOutputs_data();
    void unwritableOutputs();

private:
    // Makes key.pem, key.pub, Upgrader.inf and dist/ in the test's folder.
    void MakeUpgrade();
    QString Path(const char* name) const { return FFolder->filePath(QLatin1String(name)); }

    std::unique_ptr<QTemporaryDir> FFolder;
};

void TestShopscopePublish::init()
{
    FFolder = std::make_unique<QTemporaryDir>();
    QVERIFY(FFolder->isValid());
}

void TestShopscopePublish::MakeUpgrade()
{
    QVERIFY(QDir(FFolder->path()).mkdir(QStringLiteral("dist")));
    Write(Path("dist/shopscope"), "#!/bin/sh\necho 3.1\n");
    Write(Path("dist/readme.txt"), "Faster.\n");
    Write(Path("Upgrader.inf"), InfoSource);
    const TRun keygen = Publish({"keygen", Path("key.pem"), "--public-out", Path("key.pub")});
    QVERIFY2(keygen.Exit == 0, qPrintable(Describe(keygen)));
}

void TestShopscopePublish::help_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("-h") << QStringList{"-h"};
    QTest::newRow("help") << QStringList{"help"};
    QTest::newRow("after a command") << QStringList{"sign", "x.inf", "--help"};
}

void TestShopscopePublish::help()
{
    QFETCH(QStringList, arguments);
    const TRun run = Publish(arguments);
    QCOMPARE(run.Exit, 0);
    QVERIFY(run.Err.isEmpty());
    for (const char* part : {"keygen", "hash", "sign", "verify", "--resign", "--dir", "--file", "--output",
                             "SHOPSCOPE_UPGRADE_PUBLIC_KEY", "Exit status", "0  success", "1  verification failed",
                             "2  usage error", "3  I/O error"})
        QVERIFY2(run.Out.contains(part), part);
}

void TestShopscopePublish::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");

    const QString inf = SigningData + QStringLiteral("good.inf");
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("unknown command") << QStringList{"publish", inf};
    QTest::newRow("no file") << QStringList{"sign", "--key", "k.pem"};
    QTest::newRow("two files") << QStringList{"verify", inf, inf, "--public-key-file", "k.pub"};
    QTest::newRow("unknown option") << QStringList{"sign", inf, "--key", "k.pem", "--force"};
    QTest::newRow("option of another command") << QStringList{"sign", inf, "--key", "k.pem", "--dir", "d"};
    QTest::newRow("option without its value") << QStringList{"sign", inf, "--key"};
    QTest::newRow("flag with a value") << QStringList{"sign", inf, "--key", "k.pem", "--resign=yes"};
    QTest::newRow("option twice") << QStringList{"sign", inf, "--key", "a.pem", "--key=b.pem"};
    QTest::newRow("sign without key") << QStringList{"sign", inf};
    QTest::newRow("hash without files") << QStringList{"hash", inf};
    QTest::newRow("--file without key") << QStringList{"hash", inf, "--file", "dist/shopscope"};
    QTest::newRow("--file of an unlisted key")
        << QStringList{"verify", inf, "--public-key-file", SigningData + "test-key.pub", "--file", "url3=x"};
    QTest::newRow("verify without key") << QStringList{"verify", inf};
    QTest::newRow("verify with both keys")
        << QStringList{"verify", inf, "--public-key", "x", "--public-key-file", SigningData + "test-key.pub"};
    QTest::newRow("verify with a bad key") << QStringList{"verify", inf, "--public-key", "c2hvcHNjb3Bl"};
    QTest::newRow("keygen over an existing file") << QStringList{"keygen", SigningData + "test-key.pem"};
    QTest::newRow("sign with a public key file")
        << QStringList{"sign", inf, "--key", SigningData + "test-key.pub", "--resign", "-o", "/nonexistent/x"};
}

void TestShopscopePublish::usageErrors()
{
    QFETCH(QStringList, arguments);
    const TRun run = Publish(arguments, FFolder->path());
    QVERIFY2(run.Exit == 2, qPrintable(Describe(run)));
    QVERIFY(run.Err.startsWith("shopscope-publish: "));
    QVERIFY(run.Out.isEmpty());
    QVERIFY(QDir(FFolder->path()).isEmpty());
}

void TestShopscopePublish::roundTrip()
{
    MakeUpgrade();
    // The private key is its owner's alone, and never printed.
    const QFileDevice::Permissions userBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    QCOMPARE(QFile::permissions(Path("key.pem")) & ~userBits, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray pem = Read(Path("key.pem"));
    QVERIFY(pem.startsWith("-----BEGIN PRIVATE KEY-----"));
    const QByteArray publicKey = Read(Path("key.pub")).trimmed();
    const auto key = TEd25519PrivateKey::FromPem(pem.toStdString());
    QVERIFY(key);
    QCOMPARE(QByteArray::fromStdString(PublicKeyText(key->PublicKey())), publicKey);

    const TRun hash = Publish({"hash", Path("Upgrader.inf"), "--dir", Path("dist")});
    QVERIFY2(hash.Exit == 0, qPrintable(Describe(hash)));
    const QByteArray hashed = Read(Path("Upgrader.inf"));
    const QByteArray programHash = QCryptographicHash::hash(Read(Path("dist/shopscope")), QCryptographicHash::Sha256).toHex();
    const QByteArray readmeHash = QCryptographicHash::hash(Read(Path("dist/readme.txt")), QCryptographicHash::Sha256).toHex();
    // Added at the end, in the file's own line ends, the rest untouched.
    QCOMPARE(hashed, QByteArray(InfoSource + "#sha256-url1=" + programHash + "\r\n#sha256-url2=" + readmeHash + "\r\n"));

    // Hashing again replaces the entries instead of adding more.
    Write(Path("dist/readme.txt"), "Faster still.\n");
    QCOMPARE(Publish({"hash", Path("Upgrader.inf"), "--dir", Path("dist")}).Exit, 0);
    const QByteArray rehashed = Read(Path("Upgrader.inf"));
    QCOMPARE(rehashed.count("#sha256-url2="), 1);
    QVERIFY(!rehashed.contains(readmeHash));

    const TRun sign = Publish({"sign", Path("Upgrader.inf"), "--key", Path("key.pem")});
    QVERIFY2(sign.Exit == 0, qPrintable(Describe(sign)));
    QVERIFY(sign.Out.contains(publicKey));
    const QByteArray signedFile = Read(Path("Upgrader.inf"));
    QVERIFY(signedFile.startsWith(QByteArray(rehashed + "#signature-ed25519=")));
    QVERIFY(signedFile.endsWith("==\r\n"));

    const TRun verify = Publish({"verify", Path("Upgrader.inf"), "--public-key-file", Path("key.pub"), "--dir", Path("dist")});
    QVERIFY2(verify.Exit == 0, qPrintable(Describe(verify)));
    QVERIFY(verify.Err.isEmpty());
    const TRun verifyText = Publish({"verify", Path("Upgrader.inf"), "--public-key", QString::fromLatin1(publicKey)});
    QVERIFY2(verifyText.Exit == 0, qPrintable(Describe(verifyText)));

    // The program's own reading agrees.
    QCOMPARE(VerifyInfoFile(TauInfoFileText(signedFile.toStdString()), publicKey.toStdString()), ssValid);
    for (const TRun& run : {hash, sign, verify, verifyText}) {
        QVERIFY(!run.Out.contains("PRIVATE"));
        QVERIFY(!run.Err.contains("PRIVATE"));
    }
}

void TestShopscopePublish::filesByKey()
{
    MakeUpgrade();
    QVERIFY(QFile::rename(Path("dist/readme.txt"), Path("README")));
    // --file names the files the folder does not hold under the url's name.
    const TRun missing = Publish({"hash", Path("Upgrader.inf"), "--dir", Path("dist")});
    QVERIFY2(missing.Exit == 3, qPrintable(Describe(missing)));
    QCOMPARE(Read(Path("Upgrader.inf")), InfoSource);
    const TRun hash =
        Publish({"hash", Path("Upgrader.inf"), "--dir", Path("dist"), "--file", "url2=" + Path("README")});
    QVERIFY2(hash.Exit == 0, qPrintable(Describe(hash)));
    const TRun only = Publish({"hash", Path("Upgrader.inf"), "--file", "url2=" + Path("README")});
    QVERIFY2(only.Exit == 2, qPrintable(Describe(only)));
    QCOMPARE(Publish({"sign", Path("Upgrader.inf"), "--key", Path("key.pem")}).Exit, 0);
    const TRun verify = Publish({"verify", Path("Upgrader.inf"), "--public-key-file", Path("key.pub"), "--file",
                                 "url2=" + Path("README")});
    QVERIFY2(verify.Exit == 0, qPrintable(Describe(verify)));
    const TRun wrong = Publish({"verify", Path("Upgrader.inf"), "--public-key-file", Path("key.pub"), "--file",
                                "url1=" + Path("README")});
    QVERIFY2(wrong.Exit == 1, qPrintable(Describe(wrong)));
}

// Listed addresses with escapes: the tool hashes the local file under the
// name the program will store the download as, so a file the maker signed
// verifies where the program checks it. An escape that would leave the
// folder stays part of the name.
void TestShopscopePublish::escapedFileNames()
{
    MakeUpgrade();
    const QStringList names{"My Tool", "软件.txt", "a%2Fb", "%2E%2E"};
    QByteArray info = "#version=3.1\r\n"
                      "#url1=http://127.0.0.1/up/My%20Tool\r\n"
                      "#url2=http://127.0.0.1/up/%E8%BD%AF%E4%BB%B6.txt\r\n"
                      "#url3=http://127.0.0.1/up/a%2Fb\r\n"
                      "#url4=http://127.0.0.1/up/%2E%2E\r\n";
    for (const QString& name : names)
        Write(Path("dist/") + name, name.toUtf8());
    Write(Path("Upgrader.inf"), info);

    const TRun hash = Publish({"hash", Path("Upgrader.inf"), "--dir", Path("dist")});
    QVERIFY2(hash.Exit == 0, qPrintable(Describe(hash)));
    const TRun sign = Publish({"sign", Path("Upgrader.inf"), "--key", Path("key.pem")});
    QVERIFY2(sign.Exit == 0, qPrintable(Describe(sign)));
    const TRun verify =
        Publish({"verify", Path("Upgrader.inf"), "--public-key-file", Path("key.pub"), "--dir", Path("dist")});
    QVERIFY2(verify.Exit == 0, qPrintable(Describe(verify)));

    // The program's check, on the files where it would have stored them.
    OverrideUpgradePublicKey(Read(Path("key.pub")).trimmed().toStdString());
    const TauInfoFileText signedInfo(Read(Path("Upgrader.inf")).toStdString());
    const TInfoFileCheck check = CheckInfoFile(signedInfo);
    OverrideUpgradePublicKey(std::nullopt);
    QCOMPARE(check.Status, ssValid);
    const std::vector<std::string> addresses = signedInfo.FileList();
    QCOMPARE(addresses.size(), std::size_t(names.size()));
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::string stored = URLFileName(addresses[i]);
        QCOMPARE(QString::fromStdString(stored), names[qsizetype(i)]);
        QVERIFY(DownloadedFileMatches(check, i, Path("dist/").toStdString() + stored));
    }
}

void TestShopscopePublish::tamperedAfterSigning_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("changedFile");

    QTest::newRow("version") << QByteArray("#version=3.1") << QByteArray("#version=3.2") << QString();
    QTest::newRow("url") << QByteArray("/up/shopscope") << QByteArray("/up/evilscope") << QString();
    QTest::newRow("line end before the signature") << QByteArray("\r\n#signature") << QByteArray("\n\n#signature")
                                                  << QString();
    QTest::newRow("entry after the signature") << QByteArray("==\r\n") << QByteArray("==\r\n#url3=x\r\n") << QString();
    QTest::newRow("a local file") << QByteArray() << QByteArray() << QStringLiteral("dist/shopscope");
}

void TestShopscopePublish::tamperedAfterSigning()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, changedFile);
    MakeUpgrade();
    QCOMPARE(Publish({"hash", Path("Upgrader.inf"), "--dir", Path("dist")}).Exit, 0);
    QCOMPARE(Publish({"sign", Path("Upgrader.inf"), "--key", Path("key.pem")}).Exit, 0);
    if (!from.isEmpty()) {
        QByteArray text = Read(Path("Upgrader.inf"));
        QVERIFY(text.contains(from));
        Write(Path("Upgrader.inf"), text.replace(from, to));
    }
    if (!changedFile.isEmpty())
        Write(FFolder->filePath(changedFile), "#!/bin/sh\necho evil\n");
    const TRun run = Publish({"verify", Path("Upgrader.inf"), "--public-key-file", Path("key.pub"), "--dir", Path("dist")});
    QVERIFY2(run.Exit == 1, qPrintable(Describe(run)));
    QVERIFY(!run.Err.isEmpty());
}

void TestShopscopePublish::signedAlready()
{
    MakeUpgrade();
    QCOMPARE(Publish({"hash", Path("Upgrader.inf"), "--dir", Path("dist")}).Exit, 0);
    QCOMPARE(Publish({"sign", Path("Upgrader.inf"), "--key", Path("key.pem")}).Exit, 0);
    const QByteArray once = Read(Path("Upgrader.inf"));

    const TRun again = Publish({"sign", Path("Upgrader.inf"), "--key", Path("key.pem")});
    QVERIFY2(again.Exit == 2, qPrintable(Describe(again)));
    QVERIFY(again.Err.contains("--resign"));
    QCOMPARE(Read(Path("Upgrader.inf")), once);

    // Re-signing replaces the signature; Ed25519 signs alike each time.
    QCOMPARE(Publish({"sign", Path("Upgrader.inf"), "--key", Path("key.pem"), "--resign"}).Exit, 0);
    QCOMPARE(Read(Path("Upgrader.inf")), once);

    // A new version: the old signature goes with the new hashes, and the
    // tool says so; the file must be signed again.
    QByteArray next = once;
    Write(Path("Upgrader.inf"), next.replace("#version=3.1", "#version=3.2"));
    const TRun hash = Publish({"hash", Path("Upgrader.inf"), "--dir", Path("dist")});
    QCOMPARE(hash.Exit, 0);
    QVERIFY(hash.Err.contains("sign the file again"));
    const QByteArray rehashed = Read(Path("Upgrader.inf"));
    QVERIFY(!rehashed.contains("#signature-ed25519="));
    QCOMPARE(Publish({"verify", Path("Upgrader.inf"), "--public-key-file", Path("key.pub")}).Exit, 1);
    QCOMPARE(Publish({"sign", Path("Upgrader.inf"), "--key", Path("key.pem")}).Exit, 0);
    QCOMPARE(Publish({"verify", Path("Upgrader.inf"), "--public-key-file", Path("key.pub")}).Exit, 0);

    // Signing needs the hashes first, except for a web page to open.
    Write(Path("plain.inf"), InfoSource);
    const TRun unhashed = Publish({"sign", Path("plain.inf"), "--key", Path("key.pem")});
    QVERIFY2(unhashed.Exit == 2, qPrintable(Describe(unhashed)));
    QVERIFY(unhashed.Err.contains("hash"));
    Write(Path("page.inf"), "#version=3.1\n#method=2\n#url=http://127.0.0.1/news.html");
    QCOMPARE(Publish({"sign", Path("page.inf"), "--key", Path("key.pem")}).Exit, 0);
    QCOMPARE(Read(Path("page.inf")).count('\n'), 4);
    QCOMPARE(Publish({"verify", Path("page.inf"), "--public-key-file", Path("key.pub")}).Exit, 0);
}

void TestShopscopePublish::committedFixtures()
{
    // The fixtures the signature tests read are what the tool makes.
    const TRun good = Publish({"verify", SigningData + "good.inf", "--public-key-file", SigningData + "test-key.pub",
                               "--dir", SigningData + "files"});
    QVERIFY2(good.Exit == 0, qPrintable(Describe(good)));
    const TRun other = Publish({"verify", SigningData + "other-key.inf", "--public-key-file", SigningData + "test-key.pub"});
    QVERIFY2(other.Exit == 1, qPrintable(Describe(other)));
}

void TestShopscopePublish::unreadableInputs_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no info file") << QStringList{"sign", "@/missing.inf", "--key", "@/key.pem"};
    QTest::newRow("no private key") << QStringList{"sign", "@/Upgrader.inf", "--key", "@/missing.pem"};
    QTest::newRow("no public key file") << QStringList{"verify", "@/Upgrader.inf", "--public-key-file", "@/missing.pub"};
    QTest::newRow("a listed file missing") << QStringList{"hash", "@/Upgrader.inf", "--dir", "@/missing"};
    QTest::newRow("a folder for a file") << QStringList{"hash", "@/Upgrader.inf", "--file", "url1=@/dist", "--dir", "@/dist"};
}

void TestShopscopePublish::unreadableInputs()
{
    QFETCH(QStringList, arguments);
    MakeUpgrade();
    QCOMPARE(Publish({"hash", Path("Upgrader.inf"), "--dir", Path("dist")}).Exit, 0);
    const QByteArray info = Read(Path("Upgrader.inf"));
    arguments.replaceInStrings(QStringLiteral("@"), FFolder->path());
    const TRun run = Publish(arguments);
    QVERIFY2(run.Exit == 3, qPrintable(Describe(run)));
    QCOMPARE(Read(Path("Upgrader.inf")), info);
}

void TestShopscopePublish::unwritableOutputs_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");

    // Paths that no user, root included, can create.
    QTest::newRow("hash into a missing folder")
        << QStringList{"hash", "@/Upgrader.inf", "--dir", "@/dist", "-o", "@/missing/out.inf"} << "@/missing/out.inf";
    QTest::newRow("sign below a file") << QStringList{"sign", "@/Upgrader.inf", "--key", "@/key.pem", "--resign",
                                                      "--output", "@/key.pub/out.inf"}
                                       << "@/key.pub/out.inf";
    QTest::newRow("keygen below a file") << QStringList{"keygen", "@/key.pub/new.pem"} << "@/key.pub/new.pem";
    QTest::newRow("keygen, public key below a file")
        << QStringList{"keygen", "@/new.pem", "--public-out", "@/key.pub/new.pub"} << "@/new.pem";
    QTest::newRow("over a folder") << QStringList{"hash", "@/Upgrader.inf", "--dir", "@/dist", "-o", "@/dist"}
                                   << "@/dist/Upgrader.inf";
}

void TestShopscopePublish::unwritableOutputs()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    MakeUpgrade();
    QCOMPARE(Publish({"hash", Path("Upgrader.inf"), "--dir", Path("dist")}).Exit, 0);
    QCOMPARE(Publish({"sign", Path("Upgrader.inf"), "--key", Path("key.pem")}).Exit, 0);
    const QByteArray info = Read(Path("Upgrader.inf"));
    const QStringList before = QDir(FFolder->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QStringList distBefore = QDir(Path("dist")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    arguments.replaceInStrings(QStringLiteral("@"), FFolder->path());
    const TRun run = Publish(arguments);
    QVERIFY2(run.Exit == 3, qPrintable(Describe(run)));
    QVERIFY(run.Err.startsWith("shopscope-publish: "));
    QVERIFY(!QFile::exists(output.replace(QStringLiteral("@"), FFolder->path())));
    // Nothing half-written anywhere, and the inputs as they were.
    QCOMPARE(QDir(FFolder->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    QCOMPARE(QDir(Path("dist")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), distBefore);
    QCOMPARE(Read(Path("Upgrader.inf")), info);
}

QTEST_GUILESS_MAIN(TestShopscopePublish)
#include "tst_ShopscopePublish.moc"
