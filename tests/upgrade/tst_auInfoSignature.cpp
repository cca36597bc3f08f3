// Signed info files and checked downloads: the signature over every byte up
// to its entry, which must come last; the hash tied to each url entry; the
// key in force; hashing files larger than one read block.

#include "http/auUtils.h"
#include "upgrade/auInfoSignature.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString SigningData = QStringLiteral(SHOPSCOPE_TEST_DATA "/upgrade/signing/");

QByteArray Fixture(const QString& name)
{
    QFile file(SigningData + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture %s missing", qPrintable(name));
    return file.readAll();
}

std::string FixtureText(const QString& name)
{
    return Fixture(name).trimmed().toStdString();
}

TauInfoFileText Info(const QByteArray& bytes)
{
    return TauInfoFileText(bytes.toStdString());
}

// The test key, for variants that must carry a valid signature.
QByteArray SignedWithTestKey(const QByteArray& text)
{
    const auto key = TEd25519PrivateKey::FromPem(FixtureText(QStringLiteral("test-key.pem")));
    if (!key)
        qFatal("test key unreadable");
    const auto signature = key->Sign(text.toStdString());
    return text + "#signature-ed25519=" + QByteArray::fromStdString(SignatureText(*signature)) + "\r\n";
}

QByteArray Sha256Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Puts a key in force for one test and the compiled-in one back after it.
struct TKeyInForce {
    explicit TKeyInForce(std::string key) { OverrideUpgradePublicKey(std::move(key)); }
    ~TKeyInForce() { OverrideUpgradePublicKey(std::nullopt); }
};

using TStrings = QList<QByteArray>;

QByteArray Bytes(const std::string& text)
{
    return QByteArray::fromStdString(text);
}

TStrings Strings(const std::vector<std::string>& list)
{
    TStrings result;
    for (const std::string& item : list)
        result.append(QByteArray::fromStdString(item));
    return result;
}

} // namespace

Q_DECLARE_METATYPE(TSignatureStatus)
Q_DECLARE_METATYPE(TSignatureEntryState)

class TestInfoSignature : public QObject {
    Q_OBJECT
private slots:
    void publicKeyText_data();
    void publicKeyText();
    void signatureEntry_data();
    void signatureEntry();
    void fileListKeys_data();
    void fileListKeys();
    void expectedSha256_data();
    void expectedSha256();
    void verify_data();
    void verify();
    void everyByteCovered();
    void olderVersionOffersNothing();
    void readAsBefore();
    void keyInForce();
    void downloadedFiles();
    void fileSha256_data();
    void fileSha256();
    void signRoundTrip();
};

void TestInfoSignature::publicKeyText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");

    const QByteArray base64 = Fixture(QStringLiteral("test-key.pub")).trimmed();
    const QByteArray hex = QByteArray::fromBase64(base64).toHex();
    QTest::newRow("base64") << base64 << true;
    QTest::newRow("hex") << hex << true;
    QTest::newRow("upper-case hex") << hex.toUpper() << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("base64 without padding") << base64.chopped(1) << false;
    QTest::newRow("with a line end") << base64 + "\n" << false;
    QTest::newRow("leading space") << " " + base64 << false;
    QTest::newRow("hex one digit short") << hex.chopped(1) << false;
    QTest::newRow("hex with a non-digit") << hex.chopped(1) + "g" << false;
    // 'P' and 'O' decode alike in the last place: only one spelling is read.
    QByteArray unusedBits = QByteArray::fromHex("00").repeated(32).toBase64();
    unusedBits[42] = 'B';
    QTest::newRow("base64 with unused bits set") << unusedBits << false;
    QTest::newRow("33 bytes") << QByteArray(33, 'x').toBase64() << false;
}

void TestInfoSignature::publicKeyText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    const auto key = ParsePublicKey(text.toStdString());
    QCOMPARE(key.has_value(), valid);
    if (valid)
        QCOMPARE(QByteArray::fromStdString(PublicKeyText(*key)), Fixture(QStringLiteral("test-key.pub")).trimmed());
}

void TestInfoSignature::signatureEntry_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<TSignatureEntryState>("state");
    QTest::addColumn<int>("at");
    QTest::addColumn<QByteArray>("value");

    const auto row = [](const char* tag, const QByteArray& text, TSignatureEntryState state, int at,
                        const QByteArray& value) { QTest::newRow(tag) << text << state << at << value; };
    row("none", "#version=3\r\n", seNone, 0, {});
    row("last, CR LF", "#version=3\r\n#signature-ed25519=abc\r\n", seLast, 12, "abc");
    row("last, no line end", "#version=3\n#signature-ed25519=abc", seLast, 11, "abc");
    row("last, blank lines after", "#version=3\n#signature-ed25519=abc\n\r\n\n", seLast, 11, "abc");
    row("whole file", "#signature-ed25519=abc", seLast, 0, "abc");
    row("only in lower case", "#v=3\n#Signature-ED25519=abc\n", seNone, 0, {});
    row("empty value", "#v=3\n#signature-ed25519=\n", seLast, 5, "");
    row("an entry after it", "#v=3\n#signature-ed25519=abc\n#url1=x\n", seMisplaced, 5, {});
    row("a space after it", "#v=3\n#signature-ed25519=abc\n ", seMisplaced, 5, {});
    row("a tab inside its value", "#v=3\n#signature-ed25519=ab\tc\n", seMisplaced, 5, {});
    row("not at a line start", "#v=3 #signature-ed25519=abc\n", seMisplaced, 5, {});
    row("twice", "#signature-ed25519=abc\n#signature-ed25519=abc\n", seMisplaced, 23, {});
}

void TestInfoSignature::signatureEntry()
{
    QFETCH(QByteArray, text);
    QFETCH(TSignatureEntryState, state);
    QFETCH(int, at);
    QFETCH(QByteArray, value);
    const std::string bytes = text.toStdString();
    const TSignatureEntry entry = FindSignatureEntry(bytes);
    QCOMPARE(entry.State, state);
    QCOMPARE(int(entry.At), at);
    QCOMPARE(QByteArray(entry.Value.data(), qsizetype(entry.Value.size())), value);
}

void TestInfoSignature::fileListKeys_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<TStrings>("keys");

    QTest::newRow("url1 to url3") << QByteArray("#url1=a\n#url2=b\n#url3=c\n") << TStrings{"url1", "url2", "url3"};
    QTest::newRow("url, then url2") << QByteArray("#url=a\n#url2=b\n") << TStrings{"url", "url2"};
    QTest::newRow("url0, url1, url2: url1 is not listed")
        << QByteArray("#url0=a\n#url1=b\n#url2=c\n") << TStrings{"url0", "url2"};
    QTest::newRow("url and url0, then url3") << QByteArray("#url3=c\n#url0=b\n#url=a\n")
                                             << TStrings{"url", "url0", "url3"};
    QTest::newRow("empty url skipped") << QByteArray("#url=\n#url1=a\n") << TStrings{"url1"};
    QTest::newRow("a gap ends the list") << QByteArray("#url1=a\n#url3=c\n") << TStrings{"url1"};
    QTest::newRow("hash entries are no urls") << QByteArray("#sha256-url1=00\n") << TStrings{};
}

void TestInfoSignature::fileListKeys()
{
    QFETCH(QByteArray, text);
    QFETCH(TStrings, keys);
    const TauInfoFileText info = Info(text);
    QCOMPARE(Strings(FileListKeys(info)), keys);
    QCOMPARE(FileListKeys(info).size(), info.FileList().size());
}

void TestInfoSignature::expectedSha256_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray hash = Sha256Hex("a");
    QTest::newRow("tied to its url entry") << "#url1=x\n#url2=y\n#sha256-url2=" + hash + "\n" << QByteArray("url2")
                                           << hash;
    QTest::newRow("not to another") << "#sha256-url2=" + hash + "\n" << QByteArray("url1") << QByteArray();
    QTest::newRow("url is not url1") << "#sha256-url1=" + hash + "\n" << QByteArray("url") << QByteArray();
    QTest::newRow("upper-case digits") << "#SHA256-URL1=" + hash.toUpper() + "\n" << QByteArray("url1") << hash;
    QTest::newRow("first entry wins") << "#sha256-url1=" + hash + "\n#sha256-url1=" + Sha256Hex("b") + "\n"
                                      << QByteArray("url1") << hash;
    QTest::newRow("one digit short") << "#sha256-url1=" + hash.chopped(1) + "\n" << QByteArray("url1") << QByteArray();
    QTest::newRow("a space after") << "#sha256-url1=" + hash + " \n" << QByteArray("url1") << QByteArray();
    QTest::newRow("SHA-1 length") << "#sha256-url1=" + hash.left(40) + "\n" << QByteArray("url1") << QByteArray();
}

void TestInfoSignature::expectedSha256()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);
    const auto hash = ExpectedSha256(Info(text), key.toStdString());
    QCOMPARE(hash.has_value(), !expected.isEmpty());
    if (hash)
        QCOMPARE(QByteArray::fromStdString(Sha256Text(*hash)), expected);
}

void TestInfoSignature::verify_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<TSignatureStatus>("status");

    const QByteArray good = Fixture(QStringLiteral("good.inf"));
    const QByteArray testKey = Fixture(QStringLiteral("test-key.pub")).trimmed();
    const QByteArray otherKey = Fixture(QStringLiteral("other-key.pub")).trimmed();
    const qsizetype signatureAt = good.indexOf("#signature-ed25519=");
    const QByteArray unsignedPart = good.left(signatureAt);

    QTest::newRow("good") << good << testKey << ssValid;
    QTest::newRow("good, key in hex") << good << QByteArray::fromBase64(testKey).toHex() << ssValid;
    QTest::newRow("good, LF after the signature dropped") << good.chopped(1) << testKey << ssValid;
    QTest::newRow("good, no line end after the signature") << good.chopped(2) << testKey << ssValid;

    // One byte changed at each kind of place.
    const auto flipped = [&](const char* tag, const QByteArray& near, int offset, char to, TSignatureStatus status) {
        QByteArray text = good;
        const qsizetype at = good.indexOf(near) + offset;
        QVERIFY(at >= offset && text[at] != to);
        text[at] = to;
        QTest::newRow(tag) << text << testKey << status;
    };
    flipped("version 3.1 made 3.2", "#version=3.1", 11, '2', ssBadSignature);
    flipped("the url's host", "#url1=http://127.0.0.1", 15, '2', ssBadSignature);
    flipped("a hash digit", "#sha256-url2=", 13, good[good.indexOf("#sha256-url2=") + 13] == 'f' ? 'e' : 'f',
            ssBadSignature);
    flipped("a signature character", "#signature-ed25519=", 30,
            good[signatureAt + 30] == 'A' ? 'B' : 'A', ssBadSignature);
    flipped("CR before the signature made a space", "\r\n#signature-ed25519=", 0, ' ', ssBadSignature);
    flipped("LF before the signature made a space", "\r\n#signature-ed25519=", 1, ' ', ssMisplaced);
    flipped("the message", "searched faster", 0, 'S', ssBadSignature);

    QTest::newRow("signed by another key") << Fixture(QStringLiteral("other-key.inf")) << testKey << ssBadSignature;
    QTest::newRow("the other key's own file") << Fixture(QStringLiteral("other-key.inf")) << otherKey << ssValid;
    QTest::newRow("good file, other key in force") << good << otherKey << ssBadSignature;
    QTest::newRow("no signature") << unsignedPart << testKey << ssNotSigned;
    QTest::newRow("the file as published before signing existed")
        << Fixture(QStringLiteral("../publisher.inf")) << testKey << ssNotSigned;
    QTest::newRow("an entry after the signature") << good + "#url3=http://127.0.0.1/evil\r\n" << testKey << ssMisplaced;
    QTest::newRow("an entry after, on the signature's line")
        << good.chopped(2) + " #url3=http://127.0.0.1/evil" << testKey << ssMalformed;
    QTest::newRow("signature moved before the urls")
        << good.mid(signatureAt) + unsignedPart << testKey << ssMisplaced;
    QTest::newRow("two signatures") << good + good.mid(signatureAt) << testKey << ssMisplaced;
    QTest::newRow("signature cut short") << good.chopped(4) << testKey << ssMalformed;
    QTest::newRow("signature in hex") << unsignedPart + "#signature-ed25519=" + QByteArray(64, 'a') << testKey
                                      << ssMalformed;
    QTest::newRow("no key text") << good << QByteArray() << ssBadKey;
    QTest::newRow("key text not a key") << good << QByteArray("shopscope") << ssBadKey;

    // Validly signed, but what it lists cannot be checked.
    QByteArray noHash = unsignedPart;
    noHash.replace(noHash.indexOf("#sha256-url2="), 79, "");
    QTest::newRow("a listed file without hash") << SignedWithTestKey(noHash) << testKey << ssMissingHash;
    QByteArray shortHash = unsignedPart;
    shortHash.remove(shortHash.indexOf("#sha256-url2=") + 13, 1);
    QTest::newRow("a hash one digit short") << SignedWithTestKey(shortHash) << testKey << ssMissingHash;
    QTest::newRow("web page to open needs no hash")
        << SignedWithTestKey("#version=3.1\r\n#method=2\r\n#url=http://127.0.0.1/news.html\r\n") << testKey
        << ssValid;
    QTest::newRow("no files at all") << SignedWithTestKey("#version=3.1\r\n") << testKey << ssValid;
    QTest::newRow("LF line ends") << SignedWithTestKey(QByteArray(unsignedPart).replace("\r\n", "\n")) << testKey
                                  << ssValid;
}

void TestInfoSignature::verify()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, key);
    QFETCH(TSignatureStatus, status);
    QCOMPARE(VerifyInfoFile(Info(text), key.toStdString()), status);
    QVERIFY(*SignatureStatusText(status));
}

void TestInfoSignature::everyByteCovered()
{
    // Every single bit of the file, the line ends and the signature itself
    // included, changes the outcome.
    const QByteArray good = Fixture(QStringLiteral("good.inf"));
    const std::string key = FixtureText(QStringLiteral("test-key.pub"));
    QCOMPARE(VerifyInfoFile(Info(good), key), ssValid);
    for (qsizetype at = 0; at < good.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray text = good;
            text[at] = char(text[at] ^ (1 << bit));
            QVERIFY2(VerifyInfoFile(Info(text), key) != ssValid, qPrintable(QStringLiteral("byte %1 bit %2").arg(at).arg(bit)));
        }
    }
}

void TestInfoSignature::olderVersionOffersNothing()
{
    // An attacker may replay an older signed file: it verifies, and then
    // offers nothing, since the version it names is covered.
    const TauInfoFileText older = Info(Fixture(QStringLiteral("older.inf")));
    QCOMPARE(VerifyInfoFile(older, FixtureText(QStringLiteral("test-key.pub"))), ssValid);
    const std::string programVersion = "1.1.610";
    QCOMPARE(Bytes(older.InfoValue("version")), QByteArray("1.1.600"));
    QVERIFY(CompareVersions(older.InfoValue("version"), programVersion) < 0);
    const TauInfoFileText good = Info(Fixture(QStringLiteral("good.inf")));
    QVERIFY(CompareVersions(good.InfoValue("version"), programVersion) > 0);
}

void TestInfoSignature::readAsBefore()
{
    // The new entries are of the kind the reader always skipped: a signed
    // file reads exactly as the same file without them.
    const QByteArray good = Fixture(QStringLiteral("good.inf"));
    QByteArray plain = good.left(good.indexOf("#sha256-url1="));
    const TauInfoFileText signedInfo = Info(good);
    const TauInfoFileText plainInfo = Info(plain);
    QCOMPARE(Strings(signedInfo.FileList()),
             (TStrings{"http://127.0.0.1/shopscope/shopscope", "http://127.0.0.1/shopscope/readme.txt"}));
    QCOMPARE(Strings(signedInfo.FileList()), Strings(plainInfo.FileList()));
    for (const char* key : {"version", "date", "method"})
        QCOMPARE(Bytes(signedInfo.InfoValue(key)), Bytes(plainInfo.InfoValue(key)));
    QCOMPARE(Bytes(signedInfo.InfoValue("message", true)), Bytes(plainInfo.InfoValue("message", true)));
    QCOMPARE(signedInfo.Method(), plainInfo.Method());
}

void TestInfoSignature::keyInForce()
{
    const TauInfoFileText good = Info(Fixture(QStringLiteral("good.inf")));
    const TauInfoFileText tampered = Info(Fixture(QStringLiteral("good.inf")).replace("#version=3.1", "#version=9.1"));
    const TauInfoFileText plain = Info(Fixture(QStringLiteral("../publisher.inf")));

    // The libraries carry no key: the program's entry sets the deployment's.
    QCOMPARE(Bytes(UpgradePublicKey()), QByteArray());
    SetUpgradePublicKey(FixtureText(QStringLiteral("test-key.pub")));
    QCOMPARE(CheckInfoFile(good).Status, ssValid);
    QVERIFY(!CheckInfoFile(tampered).Accepted());
    SetUpgradePublicKey(std::string());
    // With none, everything reads as before.
    const TKeyInForce noKey{std::string()};
    for (const TauInfoFileText* info : {&good, &tampered, &plain}) {
        const TInfoFileCheck check = CheckInfoFile(*info);
        QCOMPARE(check.Status, ssNotRequired);
        QVERIFY(check.Accepted());
        QVERIFY(check.FileHashes.empty());
    }

    OverrideUpgradePublicKey(FixtureText(QStringLiteral("test-key.pub")));
    const TInfoFileCheck check = CheckInfoFile(good);
    QCOMPARE(check.Status, ssValid);
    QVERIFY(check.Accepted());
    QCOMPARE(check.FileHashes.size(), std::size_t(2));
    QCOMPARE(QByteArray::fromStdString(Sha256Text(check.FileHashes[1])),
             Sha256Hex(Fixture(QStringLiteral("files/readme.txt"))));
    for (const TauInfoFileText* info : {&tampered, &plain}) {
        const TInfoFileCheck refused = CheckInfoFile(*info);
        QVERIFY(!refused.Accepted());
        QVERIFY(refused.FileHashes.empty());
    }
    OverrideUpgradePublicKey(std::string("not a key"));
    QCOMPARE(CheckInfoFile(good).Status, ssBadKey);
}

void TestInfoSignature::downloadedFiles()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(folder.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    };
    const QByteArray program = Fixture(QStringLiteral("files/shopscope"));
    const QByteArray readme = Fixture(QStringLiteral("files/readme.txt"));
    write("shopscope.uTMP", program);
    write("readme.txt.uTMP", readme);
    write("changed.uTMP", QByteArray(program).replace("3.1", "6.6"));
    write("cut.uTMP", program.chopped(1));
    write("empty.uTMP", QByteArray());
    const std::string programFile = folder.filePath(QStringLiteral("shopscope.uTMP")).toStdString();
    const std::string readmeFile = folder.filePath(QStringLiteral("readme.txt.uTMP")).toStdString();

    const TauInfoFileText good = Info(Fixture(QStringLiteral("good.inf")));
    {
        const TKeyInForce key(FixtureText(QStringLiteral("test-key.pub")));
        const TInfoFileCheck check = CheckInfoFile(good);
        QVERIFY(DownloadedFileMatches(check, 0, programFile));
        QVERIFY(DownloadedFileMatches(check, 1, readmeFile));
        // Each hash belongs to its own place in the list.
        QVERIFY(!DownloadedFileMatches(check, 1, programFile));
        QVERIFY(!DownloadedFileMatches(check, 0, readmeFile));
        for (const char* name : {"changed.uTMP", "cut.uTMP", "empty.uTMP", "missing.uTMP"})
            QVERIFY2(!DownloadedFileMatches(check, 0, folder.filePath(QLatin1String(name)).toStdString()), name);
        QVERIFY(!DownloadedFileMatches(check, 0, folder.path().toStdString()));
        QVERIFY(!DownloadedFileMatches(check, 2, programFile));
        // A refused info file checks out no file at all.
        const TInfoFileCheck refused = CheckInfoFile(Info(Fixture(QStringLiteral("other-key.inf"))));
        QVERIFY(!DownloadedFileMatches(refused, 0, programFile));
    }
    // Without a key nothing is checked, as before.
    const TKeyInForce noKey{std::string()};
    const TInfoFileCheck unchecked = CheckInfoFile(good);
    QVERIFY(DownloadedFileMatches(unchecked, 0, folder.filePath(QStringLiteral("changed.uTMP")).toStdString()));
    QVERIFY(DownloadedFileMatches(unchecked, 7, programFile));
}

void TestInfoSignature::fileSha256_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray("a");
    QByteArray data(qsizetype(3 * HashReadBlock + 17), Qt::Uninitialized);
    QRandomGenerator generator(11);
    for (char& c : data)
        c = char(generator.bounded(256));
    QTest::newRow("one read block exactly") << data.left(qsizetype(HashReadBlock));
    QTest::newRow("one block and a byte") << data.left(qsizetype(HashReadBlock) + 1);
    QTest::newRow("three blocks and some") << data;
}

void TestInfoSignature::fileSha256()
{
    QFETCH(QByteArray, content);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("data")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    file.close();
    const auto hash = FileSha256(file.fileName().toStdString());
    QVERIFY(hash);
    QCOMPARE(QByteArray::fromStdString(Sha256Text(*hash)), Sha256Hex(content));
    QVERIFY(*ParseSha256(Sha256Text(*hash)) == *hash);
    QVERIFY(!FileSha256(folder.filePath(QStringLiteral("missing")).toStdString()));
}

void TestInfoSignature::signRoundTrip()
{
    // A fresh key signs; its PEM reads back as the same key; the signature
    // holds for exactly the bytes signed.
    const auto key = TEd25519PrivateKey::Generate();
    QVERIFY(key);
    const std::string pem = key->Pem();
    QVERIFY(QByteArray::fromStdString(pem).startsWith("-----BEGIN PRIVATE KEY-----"));
    const auto again = TEd25519PrivateKey::FromPem(pem);
    QVERIFY(again);
    QVERIFY(again->PublicKey() == key->PublicKey());
    const auto signature = key->Sign("#version=3\n");
    QVERIFY(signature);
    QVERIFY(VerifyEd25519(key->PublicKey(), "#version=3\n", *signature));
    QVERIFY(!VerifyEd25519(key->PublicKey(), "#version=3\r\n", *signature));
    QVERIFY(!VerifyEd25519(key->PublicKey(), "", *signature));
    QVERIFY(VerifyEd25519(key->PublicKey(), "", *key->Sign("")));
    QVERIFY(!TEd25519PrivateKey::FromPem(""));
    QVERIFY(!TEd25519PrivateKey::FromPem(FixtureText(QStringLiteral("test-key.pub"))));
    QVERIFY(!TEd25519PrivateKey::FromPem(pem.substr(0, pem.size() / 2)));
}

QTEST_GUILESS_MAIN(TestInfoSignature)
#include "tst_auInfoSignature.moc"
