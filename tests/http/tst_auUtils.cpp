#include "EnvironmentScope.h"
#include "RecordingLauncher.h"

#include "platform/Stream.h"
#include "http/auUtils.h"
#include "platform/ApplicationWindow.h"
#include "platform/FileTypeRegistry.h"
#include "platform/NetworkInterfaces.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTimeZone>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>

namespace {

std::string Text(const QString& s)
{
    return s.toStdString();
}

// A TDateTime built the plain way, to compare the unit's results with.
TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0)
{
    const qint64 days = QDate(year, month, day).toJulianDay() - QDate(1899, 12, 30).toJulianDay();
    return static_cast<double>(days) + (((hour * 60 + minute) * 60 + second) * 1000 + msec) / 86400000.0;
}

QString Describe(TDateTime value)
{
    const qint64 msecs = std::llround((value - 25569.0) * 86400000.0);
    return QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc()).toString(Qt::ISODateWithMs) +
           QStringLiteral(" (%1)").arg(value, 0, 'f', 9);
}

// Half a millisecond: the arithmetic on days may be off in the last bits.
constexpr double Tolerance = 0.5 / 86400000.0;

#define COMPARE_DATETIME(actual, expected)                                                                  \
    QVERIFY2(std::abs((actual) - (expected)) < Tolerance,                                                   \
             qPrintable(QStringLiteral("got %1, expected %2").arg(Describe(actual), Describe(expected))))

// An in-memory file-type registry. Entries are "key" (a key without value),
// "key=value" or "key!" (a value that is not text); ancestors are made as
// needed, subkeys keep the order in which they first appear.
class TFakeRegistry : public TFileTypeRegistry {
public:
    explicit TFakeRegistry(const QStringList& entries)
    {
        for (const QString& entry : entries) {
            const qsizetype equals = entry.indexOf(u'=');
            if (entry.endsWith(u'!')) {
                Add(Text(entry.chopped(1))).NotText = true;
            } else if (equals < 0) {
                Add(Text(entry));
            } else {
                Add(Text(entry.left(equals))).Value = Text(entry.mid(equals + 1));
            }
        }
    }

    bool KeyExists(const std::string& Key) const override { return FKeys.count(Key) > 0; }

    TRegistryRead ReadDefault(const std::string& Key, std::string& Value) const override
    {
        Value.clear();
        const auto it = FKeys.find(Key);
        if (it == FKeys.end())
            return rrMissing;
        if (it->second.NotText)
            return rrNotText;
        if (!it->second.Value)
            return rrMissing;
        Value = *it->second.Value;
        return rrText;
    }

    std::vector<std::string> SubkeyNames(const std::string& Key) const override
    {
        const auto it = FKeys.find(Key);
        return it == FKeys.end() ? std::vector<std::string>() : it->second.Children;
    }

private:
    struct TNode {
        std::optional<std::string> Value;
        bool NotText = false;
        std::vector<std::string> Children;
    };

    TNode& Add(const std::string& key)
    {
        if (const auto it = FKeys.find(key); it != FKeys.end())
            return it->second;
        if (const auto cut = key.rfind('\\'); cut != std::string::npos) {
            Add(key.substr(0, cut));
            FKeys[key.substr(0, cut)].Children.push_back(key.substr(cut + 1));
        }
        return FKeys[key];
    }

    std::map<std::string, TNode> FKeys;
};

QStringList ToList(const std::vector<std::string>& items)
{
    QStringList list;
    for (const std::string& item : items)
        list << QString::fromStdString(item);
    return list;
}

// The times a file carries before SetFileTimes changes them.
const QDateTime OldModified(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
const QDateTime OldAccessed(QDate(2002, 2, 2), QTime(0, 0), QTimeZone::utc());

class TFailingStream : public TStream {
public:
    std::size_t Read(void*, std::size_t) override { return 0; }
    void Write(const void*, std::size_t) override { throw std::runtime_error("disk full"); }
    void Append(const void*, std::size_t) override { throw std::runtime_error("disk full"); }
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return 0; }
    std::int64_t Size() const override { return 0; }
};

} // namespace

// Stands in for the main window: a QObject with a "close" slot, as QWidget has.
class TWindowStub : public QObject {
    Q_OBJECT
public:
    explicit TWindowStub(QStringList& log) : FLog(log) {}
public slots:
    bool close()
    {
        FLog << QStringLiteral("close");
        return true;
    }

private:
    QStringList& FLog;
};

class TestAuUtils : public QObject {
    Q_OBJECT

private slots:
    void percentOf_data();
    void percentOf();
    void compareVersions_data();
    void compareVersions();
    void splitAt_data();
    void splitAt();
    void splitCommandLine_data();
    void splitCommandLine();

    void associatedProgram_data();
    void associatedProgram();
    void openInBrowser_data();
    void openInBrowser();
    void openInBrowserProgramPathWithBlanks();

    void crackURL_data();
    void crackURL();
    void crackURLFailureLeavesOutputs_data();
    void crackURLFailureLeavesOutputs();
    void crackURLPartLimits_data();
    void crackURLPartLimits();
    void urlNames_data();
    void urlNames();
    void urlFileNameEscapes_data();
    void urlFileNameEscapes();

    void zoneOffsetToTime_data();
    void zoneOffsetToTime();
    void httpDateToLocal_data();
    void httpDateToLocal();
    void httpDateWithoutInstantIsZero_data();
    void httpDateWithoutInstantIsZero();
    void utcToLocalAcrossDaylightChange_data();
    void utcToLocalAcrossDaylightChange();

    void hasNetworkAddress_data();
    void hasNetworkAddress();
    void interfaceAddresses();

    void setFileTimes_data();
    void setFileTimes();
    void setFileTimesMissingFile();
    void fileSize();
    void tempFolder_data();
    void tempFolder();
    void saveResourceToStream_data();
    void saveResourceToStream();
    void closeApplication();
    void closeApplicationAfterWindowIsGone();

private:
    // Runs CloseApplication from inside the application's event loop; the
    // loop's exit code.
    int CloseApplicationInLoop();
};

void TestAuUtils::percentOf_data()
{
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("done");
    QTest::addColumn<int>("expected");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("zero total") << 0.0 << 50.0 << 0;
    QTest::newRow("0.5 rounds to even 0") << 200.0 << 1.0 << 0;
    QTest::newRow("1.5 rounds to even 2") << 200.0 << 3.0 << 2;
    QTest::newRow("2.5 rounds to even 2") << 200.0 << 5.0 << 2;
    QTest::newRow("complete") << 100.0 << 100.0 << 100;
    QTest::newRow("beyond 4 GiB") << 5e9 << 2.5e9 << 50;
    QTest::newRow("low eight bits of 300") << 100.0 << 300.0 << 44;
    QTest::newRow("low eight bits of -1") << 100.0 << -1.0 << 255;
    QTest::newRow("not a number") << nan << 1.0 << 0;
    QTest::newRow("infinite done") << 1.0 << inf << 0;
    QTest::newRow("beyond 64 bits") << 1.0 << 1e30 << 0;
}

void TestAuUtils::percentOf()
{
    QFETCH(double, total);
    QFETCH(double, done);
    QFETCH(int, expected);
    QCOMPARE(int(PercentOf(total, done)), expected);
}

void TestAuUtils::compareVersions_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("expected");
    QTest::newRow("numbers, not digits") << QByteArray("1.10") << QByteArray("1.9") << 1;
    QTest::newRow("missing parts are 0") << QByteArray("1.2") << QByteArray("1.2.0.0") << 0;
    QTest::newRow("fifth part ignored") << QByteArray("1.2.3.4.5") << QByteArray("1.2.3.4.6") << 0;
    QTest::newRow("fourth part counts") << QByteArray("1.0.0.2") << QByteArray("1.0.0.10") << -1;
    QTest::newRow("same") << QByteArray("1.1.610") << QByteArray("1.1.610") << 0;
    QTest::newRow("empty against 1.0") << QByteArray("") << QByteArray("1.0") << -1;
    QTest::newRow("text part: whole texts by bytes") << QByteArray("2.0beta") << QByteArray("2.0") << 1;
    // Numerically 1.0.5 would be the greater; the bytes "a" > "." decide.
    QTest::newRow("text part overrides later numbers") << QByteArray("1.0a") << QByteArray("1.0.5") << 1;
    // By bytes 10 < 9; the first part differs before any text is met.
    QTest::newRow("difference before text decides") << QByteArray("10.x") << QByteArray("9.x") << 1;
    // Numerically -1 > -2, but a part reading -1 counts as no number.
    QTest::newRow("-1 is no number") << QByteArray("1.-1") << QByteArray("1.-2") << -1;
    QTest::newRow("bytes compare unsigned") << QByteArray("1.\xc3\xa9") << QByteArray("1.z") << 1;
}

void TestAuUtils::compareVersions()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, expected);
    QCOMPARE(int(CompareVersions(a.toStdString(), b.toStdString())), expected);
    QCOMPARE(int(CompareVersions(b.toStdString(), a.toStdString())), -expected);
}

void TestAuUtils::splitAt_data()
{
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("notFoundToAfter");
    QTest::addColumn<unsigned>("options");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("separator dropped") << " -" << "a -b -c" << false << 0u << "a" << "b -c";
    QTest::newRow("separator to before") << " -" << "a -b" << false << unsigned{spSeparatorToBefore} << "a -" << "b";
    QTest::newRow("separator to after") << " -" << "a -b" << false << unsigned{spSeparatorToAfter} << "a" << " -b";
    QTest::newRow("not found") << "," << "abc" << false << 0u << "abc" << "";
    QTest::newRow("not found to after") << "," << "abc" << true << 0u << "" << "abc";
}

void TestAuUtils::splitAt()
{
    QFETCH(QString, separator);
    QFETCH(QString, text);
    QFETCH(bool, notFoundToAfter);
    QFETCH(unsigned, options);
    QFETCH(QString, before);
    QFETCH(QString, after);
    std::string actualBefore = "stale", actualAfter = "stale";
    SplitAt(Text(separator), Text(text), actualBefore, actualAfter, notFoundToAfter, options);
    QCOMPARE(QString::fromStdString(actualBefore), before);
    QCOMPARE(QString::fromStdString(actualAfter), after);
}

void TestAuUtils::splitCommandLine_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("parameters");
    QTest::newRow("quoted program, -nohome")
        << R"("C:\Program Files\Web\browser.exe" -nohome)" << R"(C:\Program Files\Web\browser.exe)" << "-nohome";
    QTest::newRow("quoted program, quoted %1")
        << R"("C:\Program Files\Web\browser.exe" "%1")" << R"(C:\Program Files\Web\browser.exe)" << "%1";
    QTest::newRow("quoted argument after the program") << R"(C:\Web\browser.exe "%1")" << R"(C:\Web\browser.exe)"
                                                       << "%1";
    QTest::newRow("split at %") << R"(C:\WEB\BROWSER.EXE %1)" << R"(C:\WEB\BROWSER.EXE)" << "%1";
    QTest::newRow("switch") << R"(C:\Web\browser.exe /new %1)" << R"(C:\Web\browser.exe)" << "/new %1";
    QTest::newRow("rundll32") << "rundll32.exe url.dll,FileProtocolHandler %1" << "rundll32.exe"
                              << "url.dll,FileProtocolHandler %1";
    QTest::newRow("rundll32 with its folder") << R"(C:\WINDOWS\system32\rundll32.exe url.dll,FileProtocolHandler %1)"
                                              << R"(C:\WINDOWS\system32\rundll32.exe)"
                                              << "url.dll,FileProtocolHandler %1";
    QTest::newRow("no separator") << R"(C:\Web\browser.exe)" << R"(C:\Web\browser.exe)" << "";
    // Splitting at " -" would leave "C:\My" without the extension ".exe".
    QTest::newRow("split losing the extension refused") << R"(C:\My -Tools\app.exe)" << R"(C:\My -Tools\app.exe)"
                                                        << "";
    QTest::newRow("single quote dropped") << R"(C:\Web\bro"wser.exe %1)" << R"(C:\Web\browser.exe)" << "%1";
    QTest::newRow("desktop field code") << "/usr/bin/firefox-esr %u" << "/usr/bin/firefox-esr" << "%u";
    QTest::newRow("desktop option") << "chromium --new-window %U" << "chromium" << "--new-window %U";
    QTest::newRow("trimmed") << "\t C:\\Web\\browser.exe \r\n" << R"(C:\Web\browser.exe)" << "";
    QTest::newRow("blank") << "  " << "" << "";
}

void TestAuUtils::splitCommandLine()
{
    QFETCH(QString, commandLine);
    QFETCH(QString, program);
    QFETCH(QString, parameters);
    std::string command = Text(commandLine);
    std::string actualParameters = "stale";
    SplitCommandLine(command, actualParameters);
    QCOMPARE(QString::fromStdString(command), program);
    QCOMPARE(QString::fromStdString(actualParameters), parameters);
}

void TestAuUtils::associatedProgram_data()
{
    QTest::addColumn<QStringList>("registry");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("program");
    const QString openCommand = QStringLiteral(R"(htmlfile\shell\open\command="C:\Program Files\Web\b.exe" -nohome "%1")");
    QTest::newRow("open command") << QStringList{".html=htmlfile", openCommand} << ".html"
                                  << R"(C:\Program Files\Web\b.exe)";
    QTest::newRow("empty extension") << QStringList{"=htmlfile", ".html=htmlfile", openCommand} << "" << "";
    QTest::newRow("extension of a dot") << QStringList{".=htmlfile", openCommand} << "." << "";
    QTest::newRow("no extension key") << QStringList{openCommand} << ".html" << "";
    QTest::newRow("extension names no type") << QStringList{".html=", openCommand} << ".html" << "";
    QTest::newRow("type key missing") << QStringList{".html=htmlfile"} << ".html" << "";
    QTest::newRow("verb holding open") << QStringList{".html=htmlfile",
                                                      R"(htmlfile\shell\print\command=C:\print.exe %1)",
                                                      R"(htmlfile\shell\OpenInNewWindow\command=C:\Web\new.exe %1)",
                                                      R"(htmlfile\shell\edit\command=C:\edit.exe %1)"}
                                       << ".html" << R"(C:\Web\new.exe)";
    QTest::newRow("open verb without command tries no other")
        << QStringList{".html=htmlfile", R"(htmlfile\shell\print\command=C:\print.exe)", R"(htmlfile\shell\opennew)"}
        << ".html" << "";
    QTest::newRow("first verb with a command") << QStringList{".html=htmlfile", R"(htmlfile\shell\print)",
                                                              R"(htmlfile\shell\edit\command=C:\edit.exe %1)"}
                                               << ".html" << R"(C:\edit.exe)";
    QTest::newRow("empty command passes on") << QStringList{".html=htmlfile", R"(htmlfile\shell\print\command=)",
                                                            R"(htmlfile\shell\edit\command=C:\edit.exe %1)"}
                                             << ".html" << R"(C:\edit.exe)";
    QTest::newRow("shell without verbs") << QStringList{".html=htmlfile", R"(htmlfile\shell)"} << ".html" << "";
    QTest::newRow("extension value not text") << QStringList{".html!", openCommand} << ".html" << "";
    QTest::newRow("open command not text")
        << QStringList{".html=htmlfile", R"(htmlfile\shell\open\command!)"} << ".html" << "";
    QTest::newRow("value not text ends the verb search")
        << QStringList{".html=htmlfile", R"(htmlfile\shell\print\command!)",
                       R"(htmlfile\shell\edit\command=C:\edit.exe %1)"}
        << ".html" << "";
}

void TestAuUtils::associatedProgram()
{
    QFETCH(QStringList, registry);
    QFETCH(QString, extension);
    QFETCH(QString, program);
    std::string actual = "stale";
    GetAssociatedProgram(TFakeRegistry(registry), Text(extension), actual);
    QCOMPARE(QString::fromStdString(actual), program);
}

void TestAuUtils::openInBrowser_data()
{
    QTest::addColumn<QStringList>("registry");
    QTest::addColumn<bool>("useHtmlProgram");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("started");
    const QStringList registered{".html=htmlfile", R"(htmlfile\shell\open\command=/usr/bin/env %u)"};
    QTest::newRow("http:// put in front") << QStringList() << false << "www.shopscope.cn/new.html"
                                          << QStringList{"xdg-open", "http://www.shopscope.cn/new.html"};
    QTest::newRow("scheme kept") << QStringList() << false << "https://www.shopscope.cn/a b"
                                 << QStringList{"xdg-open", "https://www.shopscope.cn/a b"};
    QTest::newRow("registered program not asked for") << registered << false << "http://h/"
                                                      << QStringList{"xdg-open", "http://h/"};
    QTest::newRow("registered program") << registered << true << "h/p?x=1"
                                        << QStringList{"/usr/bin/env", "http://h/p?x=1"};
    QTest::newRow("nothing registered") << QStringList() << true << "http://h/" << QStringList{"xdg-open", "http://h/"};
    // Not one file as a whole: split the way a desktop Exec line is.
    QTest::newRow("command with settings")
        << QStringList{".html=htmlfile", R"(htmlfile\shell\open\command=env BROWSER_HINT=1 browser-bin %u)"} << true
        << "http://h/" << QStringList{"env", "BROWSER_HINT=1", "browser-bin", "http://h/"};
}

void TestAuUtils::openInBrowser()
{
    QFETCH(QStringList, registry);
    QFETCH(bool, useHtmlProgram);
    QFETCH(QString, url);
    QFETCH(QStringList, started);
    TRecordingLauncher launcher;
    OpenInBrowser(Text(url), useHtmlProgram, TFakeRegistry(registry), launcher);
    QCOMPARE(launcher.Started.size(), std::size_t{1});
    QCOMPARE(ToList(launcher.Started.front()), started);
}

void TestAuUtils::openInBrowserProgramPathWithBlanks()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Web Browser")));
    const QString program = dir.filePath(QStringLiteral("Web Browser/browser"));
    QFile file(program);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    TRecordingLauncher launcher;
    const TFakeRegistry registry({".html=htmlfile", "htmlfile\\shell\\open\\command=\"" + program + "\" %u"});
    OpenInBrowser("http://h/", true, registry, launcher);
    QCOMPARE(launcher.Started.size(), std::size_t{1});
    QCOMPARE(ToList(launcher.Started.front()), (QStringList{program, "http://h/"}));
}

void TestAuUtils::crackURL_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("scheme");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<int>("port");
    QTest::newRow("no scheme") << QByteArray("host/a.txt") << QByteArray("http") << QByteArray("host")
                               << QByteArray("/a.txt") << QByteArray() << QByteArray() << QByteArray() << 80;
    // "+" stays: only %xx escapes are decoded, in every part.
    QTest::newRow("all parts decoded")
        << QByteArray("http://us%65r:p%40ss@example.com:8080/a%20b/c.exe?q=%41+1#fr%41g") << QByteArray("http")
        << QByteArray("example.com") << QByteArray("/a b/c.exe") << QByteArray("user") << QByteArray("p@ss")
        << QByteArray("?q=A+1#frAg") << 8080;
    QTest::newRow("https default port") << QByteArray("https://example.com/x") << QByteArray("https")
                                        << QByteArray("example.com") << QByteArray("/x") << QByteArray()
                                        << QByteArray() << QByteArray() << 443;
    QTest::newRow("empty query kept") << QByteArray("http://h/p?") << QByteArray("http") << QByteArray("h")
                                      << QByteArray("/p") << QByteArray() << QByteArray() << QByteArray("?") << 80;
    QTest::newRow("fragment only") << QByteArray("http://h/p#top") << QByteArray("http") << QByteArray("h")
                                   << QByteArray("/p") << QByteArray() << QByteArray() << QByteArray("#top") << 80;
    QTest::newRow("unknown scheme, no port") << QByteArray("shopscope://h/p") << QByteArray("shopscope")
                                             << QByteArray("h") << QByteArray("/p") << QByteArray() << QByteArray()
                                             << QByteArray() << 0;
    QTest::newRow("local file") << QByteArray("file:///etc/hosts") << QByteArray("file") << QByteArray()
                                << QByteArray("/etc/hosts") << QByteArray() << QByteArray() << QByteArray() << 0;
    QTest::newRow("host only") << QByteArray("http://h") << QByteArray("http") << QByteArray("h") << QByteArray("/")
                               << QByteArray() << QByteArray() << QByteArray() << 80;
    QTest::newRow("path as written") << QByteArray("http://h/a/../b c.exe") << QByteArray("http") << QByteArray("h")
                                     << QByteArray("/a/../b c.exe") << QByteArray() << QByteArray() << QByteArray()
                                     << 80;
    QTest::newRow("utf-8 path") << QByteArray("http://h/\xe4\xb8\xad.exe") << QByteArray("http") << QByteArray("h")
                                << QByteArray("/\xe4\xb8\xad.exe") << QByteArray() << QByteArray() << QByteArray()
                                << 80;
}

void TestAuUtils::crackURL()
{
    QFETCH(QByteArray, url);
    std::string scheme, host, path, user, password, extra;
    std::uint16_t port = 12345;
    QVERIFY(CrackURL(url.toStdString(), scheme, host, path, user, password, extra, port));
    QTEST(QByteArray::fromStdString(scheme), "scheme");
    QTEST(QByteArray::fromStdString(host), "host");
    QTEST(QByteArray::fromStdString(path), "path");
    QTEST(QByteArray::fromStdString(user), "user");
    QTEST(QByteArray::fromStdString(password), "password");
    QTEST(QByteArray::fromStdString(extra), "extra");
    QTEST(int(port), "port");
}

void TestAuUtils::crackURLFailureLeavesOutputs_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("port out of range") << QByteArray("http://h:70000/");
    QTest::newRow("port not a number") << QByteArray("http://h:x/");
    QTest::newRow("blank in host") << QByteArray("http://h h/");
    QTest::newRow("control character") << QByteArray("http://h/a\x01z");
    QTest::newRow("zero byte") << QByteArray("http://h/a\0z", 12);
    QTest::newRow("host over 256") << "http://" + QByteArray(257, 'h') + "/";
}

void TestAuUtils::crackURLFailureLeavesOutputs()
{
    QFETCH(QByteArray, url);
    std::string scheme = "s", host = "h", path = "p", user = "u", password = "w", extra = "x";
    std::uint16_t port = 7;
    QVERIFY(!CrackURL(url.toStdString(), scheme, host, path, user, password, extra, port));
    QCOMPARE(scheme + host + path + user + password + extra, std::string("shpuwx"));
    QCOMPARE(port, std::uint16_t{7});
}

void TestAuUtils::crackURLPartLimits_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<bool>("accepted");
    const QByteArray host = "http://" + QByteArray(256, 'h');
    QTest::newRow("scheme 32") << QByteArray(32, 's') + "://h/" << true;
    QTest::newRow("scheme 33") << QByteArray(33, 's') + "://h/" << false;
    QTest::newRow("host 256") << host + "/" << true;
    QTest::newRow("user 128") << "http://" + QByteArray(128, 'u') + "@h/" << true;
    QTest::newRow("user 129") << "http://" + QByteArray(129, 'u') + "@h/" << false;
    QTest::newRow("password 128") << "http://u:" + QByteArray(128, 'p') + "@h/" << true;
    QTest::newRow("password 129") << "http://u:" + QByteArray(129, 'p') + "@h/" << false;
    QTest::newRow("path 2048") << "http://h/" + QByteArray(2047, 'p') << true;
    QTest::newRow("path 2049") << "http://h/" + QByteArray(2048, 'p') << false;
    // The limit is on the text handed back, after decoding.
    QTest::newRow("escaped path 2048 decoded") << "http://h/" + QByteArray("%41").repeated(2047) << true;
    QTest::newRow("extra 2048") << "http://h/?" + QByteArray(2047, 'q') << true;
    QTest::newRow("extra 2049") << "http://h/?" + QByteArray(2000, 'q') + "#" + QByteArray(47, 'f') << false;
}

void TestAuUtils::crackURLPartLimits()
{
    QFETCH(QByteArray, url);
    QFETCH(bool, accepted);
    std::string scheme, host, path, user, password, extra;
    std::uint16_t port = 0;
    QCOMPARE(CrackURL(url.toStdString(), scheme, host, path, user, password, extra, port), accepted);
}

void TestAuUtils::urlNames_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("file in a folder") << "http://www.shopscope.cn/dir/setup.exe" << "www.shopscope.cn" << "setup.exe";
    QTest::newRow("query stays attached") << "http://h/get.php?f=a.exe" << "h" << "get.php?f=a.exe";
    QTest::newRow("slash in the query counts") << "http://h/get?f=x/a.exe" << "h" << "a.exe";
    QTest::newRow("ends with a slash") << "http://u:p@Host:81/dir/" << "Host" << "";
    QTest::newRow("port after the host") << "http://h:8080" << "h" << "8080";
    QTest::newRow("backslashes") << R"(C:\dir\f.txt)" << "" << "f.txt";
    QTest::newRow("no host") << "http://h:99999/a.txt" << "" << "a.txt";
}

void TestAuUtils::urlNames()
{
    QFETCH(QString, url);
    QFETCH(QString, hostName);
    QFETCH(QString, fileName);
    QCOMPARE(QString::fromStdString(URLHostName(Text(url))), hostName);
    QCOMPARE(QString::fromStdString(URLFileName(Text(url))), fileName);
}

// The stored name of a listed file: escapes decoded as the server means the
// name, but never into a name that leaves the program's folder, cuts the path
// short or is no file at all.
void TestAuUtils::urlFileNameEscapes_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("blank") << "http://h/dl/My%20Tool.exe" << "My Tool.exe";
    QTest::newRow("Chinese in UTF-8") << "http://h/%E8%BD%AF%E4%BB%B6%E5%8D%87%E7%BA%A7.exe" << "软件升级.exe";
    QTest::newRow("lower-case hex") << "http://h/a%2db%c3%a9.exe" << "a-bé.exe";
    QTest::newRow("percent sign, decoded once") << "http://h/100%25%252F.exe" << "100%%2F.exe";
    QTest::newRow("slash stays escaped") << "http://h/..%2F..%2Fbin%2Fsh" << "..%2F..%2Fbin%2Fsh";
    QTest::newRow("lower-case slash") << "http://h/a%2fb%20c" << "a%2fb c";
    QTest::newRow("backslash and colon") << "http://h/a%5Cb%3Ac" << "a%5Cb%3Ac";
    QTest::newRow("NUL") << "http://h/setup.exe%00.txt" << "setup.exe%00.txt";
    QTest::newRow("line end") << "http://h/a%0Ab%20c" << "a%0Ab c";
    QTest::newRow("dot dot") << "http://h/%2E%2E" << "%2E%2E";
    QTest::newRow("dot") << "http://h/%2e" << "%2e";
    QTest::newRow("dot dot half escaped") << "http://h/.%2E" << ".%2E";
    QTest::newRow("dots within a name") << "http://h/%2E%2Eold.exe" << "..old.exe";
    QTest::newRow("GBK bytes") << "http://h/%C8%ED%BC%FE.exe" << "%C8%ED%BC%FE.exe";
    QTest::newRow("no escape") << "http://h/100%.exe%4%zz" << "100%.exe%4%zz";
    QTest::newRow("query and fragment") << "http://h/get.php?f=My%20Tool.exe#p%201" << "get.php?f=My Tool.exe#p 1";
    QTest::newRow("escaped slash in the query") << "http://h/get?f=x%2Fa.exe" << "get?f=x%2Fa.exe";
    QTest::newRow("trailing slash") << "http://h/My%20Folder/" << "";
}

void TestAuUtils::urlFileNameEscapes()
{
    QFETCH(QString, url);
    QFETCH(QString, fileName);
    QCOMPARE(QString::fromStdString(URLFileName(Text(url))), fileName);
}

void TestAuUtils::zoneOffsetToTime_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<double>("hours");
    QTest::newRow("+0530") << "+0530" << 5.5;
    QTest::newRow("-0800") << "-0800" << -8.0;
    QTest::newRow("first five characters") << "  +0100 (CET)" << 1.0;
    QTest::newRow("colon") << "+08:00" << 0.0;
    QTest::newRow("zone name") << "GMT" << 0.0;
    QTest::newRow("too short") << "+01" << 0.0;
    QTest::newRow("hour 24") << "+2400" << 0.0;
    QTest::newRow("minute 60") << "+0860" << 0.0;
}

void TestAuUtils::zoneOffsetToTime()
{
    QFETCH(QString, value);
    QFETCH(double, hours);
    COMPARE_DATETIME(ZoneOffsetToTime(Text(value)), hours / 24);
}

void TestAuUtils::httpDateToLocal_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("value");
    QTest::addColumn<double>("local");
    const QByteArray utc = "UTC", shanghai = "Asia/Shanghai", newYork = "America/New_York", berlin = "Europe/Berlin";
    QTest::newRow("RFC 1123, UTC") << utc << "Sun, 06 Nov 1994 08:49:37 GMT" << At(1994, 11, 6, 8, 49, 37);
    QTest::newRow("RFC 1123, Shanghai") << shanghai << "Sun, 06 Nov 1994 08:49:37 GMT"
                                        << At(1994, 11, 6, 16, 49, 37);
    QTest::newRow("RFC 850, New York") << newYork << "Sunday, 06-Nov-94 08:49:37 GMT" << At(1994, 11, 6, 3, 49, 37);
    QTest::newRow("asctime, Berlin") << berlin << "Sun Nov  6 08:49:37 1994" << At(1994, 11, 6, 9, 49, 37);
    QTest::newRow("asctime without weekday") << utc << "Nov  6 08:49:37 1994" << At(1994, 11, 6, 8, 49, 37);
    QTest::newRow("offset +0800") << utc << "Sun, 06 Nov 1994 08:49:37 +0800" << At(1994, 11, 6, 0, 49, 37);
    QTest::newRow("offset -0330, Shanghai") << shanghai << "06 Nov 1994 08:49:37 -0330"
                                            << At(1994, 11, 6, 20, 19, 37);
    QTest::newRow("lower case, no weekday") << utc << "06 nov 1994 08:49:37 gmt" << At(1994, 11, 6, 8, 49, 37);
    QTest::newRow("surrounding blanks") << utc << "  Sun, 06 Nov 1994 08:49:37 GMT\r\n" << At(1994, 11, 6, 8, 49, 37);
    QTest::newRow("date only, Shanghai") << shanghai << "06 Nov 1994" << At(1994, 11, 6, 8, 0, 0);
    QTest::newRow("two-digit 05") << utc << "Wed, 05-Oct-05 10:00:00 GMT" << At(2005, 10, 5, 10);
    QTest::newRow("two-digit 85") << utc << "Sat, 05-Oct-85 10:00:00 GMT" << At(1985, 10, 5, 10);
    // The offset in force at that instant, whatever the season is today.
    QTest::newRow("New York winter") << newYork << "Tue, 15 Jan 2019 12:00:00 GMT" << At(2019, 1, 15, 7);
    QTest::newRow("New York summer") << newYork << "Mon, 01 Jul 2019 12:00:00 GMT" << At(2019, 7, 1, 8);
    QTest::newRow("Berlin summer") << berlin << "Mon, 01 Jul 2019 12:00:00 GMT" << At(2019, 7, 1, 14);
}

void TestAuUtils::httpDateToLocal()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, value);
    QFETCH(double, local);
    const TEnvironmentScope tz("TZ", zone);
    COMPARE_DATETIME(HTTPDateToLocal(Text(value)), local);
}

void TestAuUtils::httpDateWithoutInstantIsZero_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks") << " \t ";
    QTest::newRow("no month") << "06 Foo 1994 08:49:37 GMT";
    QTest::newRow("no such day") << "Thu, 31 Feb 1994 08:00:00 GMT";
    QTest::newRow("no such hour") << "06 Nov 1994 24:00:00 GMT";
    QTest::newRow("year beyond 9999") << "06 Nov 10000 08:00:00 GMT";
    QTest::newRow("not a date") << "soon";
}

void TestAuUtils::httpDateWithoutInstantIsZero()
{
    QFETCH(QString, value);
    // East of UTC, so that a zone conversion of the failure would show.
    const TEnvironmentScope tz("TZ", "Asia/Shanghai");
    QCOMPARE(HTTPDateToLocal(Text(value)), 0.0);
}

void TestAuUtils::utcToLocalAcrossDaylightChange_data()
{
    QTest::addColumn<double>("utc");
    QTest::addColumn<double>("local");
    QTest::newRow("last winter second") << At(2021, 3, 28, 0, 59, 59) << At(2021, 3, 28, 1, 59, 59);
    QTest::newRow("first summer second") << At(2021, 3, 28, 1) << At(2021, 3, 28, 3);
    QTest::newRow("last summer second") << At(2021, 10, 31, 0, 59, 59) << At(2021, 10, 31, 2, 59, 59);
    QTest::newRow("first winter second") << At(2021, 10, 31, 1) << At(2021, 10, 31, 2);
}

void TestAuUtils::utcToLocalAcrossDaylightChange()
{
    QFETCH(double, utc);
    QFETCH(double, local);
    const TEnvironmentScope tz("TZ", "Europe/Berlin");
    COMPARE_DATETIME(UTCToLocal(utc), local);
    COMPARE_DATETIME(utc - LocalZoneBias(utc), local);
}

void TestAuUtils::hasNetworkAddress_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<bool>("online");
    QTest::newRow("none") << QStringList() << false;
    QTest::newRow("loopback only") << QStringList{"127.0.0.1"} << false;
    QTest::newRow("network address last") << QStringList{"127.0.0.1", "192.168.1.5"} << true;
    QTest::newRow("loopback last") << QStringList{"192.168.1.5", "127.0.0.1"} << false;
    QTest::newRow("other loopback address") << QStringList{"127.0.1.1"} << true;
}

void TestAuUtils::hasNetworkAddress()
{
    QFETCH(QStringList, addresses);
    QFETCH(bool, online);
    std::vector<std::string> list;
    for (const QString& a : addresses)
        list.push_back(Text(a));
    QCOMPARE(HasNetworkAddress(list), online);
}

void TestAuUtils::interfaceAddresses()
{
    const std::vector<std::string> addresses = platform::IPv4Addresses();
    const QRegularExpression dotted(QStringLiteral(R"(^\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}$)"));
    for (const std::string& address : addresses)
        QVERIFY2(dotted.match(QString::fromStdString(address)).hasMatch(), address.c_str());
    QCOMPARE(IsOnline(), HasNetworkAddress(addresses));
}

void TestAuUtils::setFileTimes_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<double>("created");
    QTest::addColumn<double>("modified");
    QTest::addColumn<double>("accessed");
    QTest::addColumn<QDateTime>("expectedModified");
    QTest::addColumn<QDateTime>("expectedAccessed");
    auto utc = [](int y, int mo, int d, int h, int mi, int s) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
    };
    QTest::newRow("modified, to the even second") << QByteArray("Asia/Shanghai") << -1.0
                                                  << At(2020, 5, 17, 10, 20, 31, 700) << -1.0
                                                  << utc(2020, 5, 17, 2, 20, 30) << OldAccessed;
    QTest::newRow("accessed, daylight time") << QByteArray("America/New_York") << -1.0 << -1.0 << At(2020, 7, 1, 12)
                                             << OldModified << utc(2020, 7, 1, 16, 0, 0);
    QTest::newRow("both, winter") << QByteArray("Europe/Berlin") << At(2021, 1, 15, 8) << At(2021, 1, 15, 8)
                                  << At(2021, 1, 15, 9) << utc(2021, 1, 15, 7, 0, 0) << utc(2021, 1, 15, 8, 0, 0);
    QTest::newRow("created only") << QByteArray("UTC") << At(2021, 1, 15) << -1.0 << -1.0 << OldModified
                                  << OldAccessed;
    QTest::newRow("before 1980 left") << QByteArray("UTC") << -1.0 << At(1979, 12, 31, 23, 59, 58) << -1.0
                                      << OldModified << OldAccessed;
    QTest::newRow("first FAT second") << QByteArray("UTC") << -1.0 << At(1980, 1, 1) << -1.0
                                      << utc(1980, 1, 1, 0, 0, 0) << OldAccessed;
    QTest::newRow("after 2107 left") << QByteArray("UTC") << -1.0 << At(2108, 1, 1) << -1.0 << OldModified
                                     << OldAccessed;
}

void TestAuUtils::setFileTimes()
{
    QFETCH(QByteArray, zone);
    QFETCH(double, created);
    QFETCH(double, modified);
    QFETCH(double, accessed);
    QFETCH(QDateTime, expectedModified);
    QFETCH(QDateTime, expectedAccessed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Shopscope.exe.uTMP"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.setFileTime(OldModified, QFileDevice::FileModificationTime));
    QVERIFY(file.setFileTime(OldAccessed, QFileDevice::FileAccessTime));
    file.close();

    const TEnvironmentScope tz("TZ", zone);
    QVERIFY(SetFileTimes(Text(path), created, modified, accessed));
    const QFileInfo info(path);
    QCOMPARE(info.fileTime(QFileDevice::FileModificationTime).toUTC(), expectedModified);
    QCOMPARE(info.fileTime(QFileDevice::FileAccessTime).toUTC(), expectedAccessed);
}

void TestAuUtils::setFileTimesMissingFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string missing = Text(dir.filePath(QStringLiteral("missing")));
    QVERIFY(!SetFileTimes(missing, -1, At(2020, 1, 1), -1));
    QVERIFY(!SetFileTimes(missing, -1, -1, -1));
    QVERIFY(!SetFileTimes(Text(dir.path()), -1, At(2020, 1, 1), -1));
}

void TestAuUtils::fileSize()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(GetFileSize64(Text(dir.filePath(QStringLiteral("missing")))), std::int64_t{-1});
    QCOMPARE(GetFileSize64(Text(dir.path())), std::int64_t{-1});
    QFile small(dir.filePath(QStringLiteral("small")));
    QVERIFY(small.open(QIODevice::WriteOnly));
    small.write("12345");
    small.close();
    QCOMPARE(GetFileSize64(Text(small.fileName())), std::int64_t{5});
    // Sparse, so it takes no disk space; beyond 32 bits.
    QFile large(dir.filePath(QStringLiteral("large")));
    QVERIFY(large.open(QIODevice::WriteOnly));
    QVERIFY(large.resize(std::int64_t{5} << 30));
    large.close();
    QCOMPARE(GetFileSize64(Text(large.fileName())), std::int64_t{5} << 30);
}

void TestAuUtils::tempFolder_data()
{
    QTest::addColumn<std::optional<QByteArray>>("tmpdir");
    QTest::addColumn<bool>("programPathKnown");
    QTest::addColumn<QString>("expected");
    static QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString programFolder = QCoreApplication::applicationDirPath() + u'/';
    const QByteArray missing = dir.path().toUtf8() + "/missing";
    QTest::newRow("TMPDIR") << std::optional(dir.path().toUtf8()) << true << dir.path() + u'/';
    QTest::newRow("TMPDIR with slash") << std::optional(QByteArray(dir.path().toUtf8() + "/")) << true
                                       << dir.path() + u'/';
    QTest::newRow("TMPDIR missing") << std::optional(missing) << true << programFolder;
    QTest::newRow("TMPDIR a file") << std::optional(QFile::encodeName(QCoreApplication::applicationFilePath()))
                                   << true << programFolder;
    QTest::newRow("TMPDIR empty") << std::optional(QByteArray("")) << true << "/tmp/";
    QTest::newRow("no TMPDIR") << std::optional<QByteArray>() << true << "/tmp/";
    // The program's path unreadable: still a folder name ending in "/".
    QTest::newRow("TMPDIR missing, program path unknown") << std::optional(missing) << false
                                                          << QString::fromUtf8(missing) + u'/';
    QTest::newRow("no TMPDIR, program path unknown") << std::optional<QByteArray>() << false << "/tmp/";
}

void TestAuUtils::tempFolder()
{
    QFETCH(std::optional<QByteArray>, tmpdir);
    QFETCH(bool, programPathKnown);
    QFETCH(QString, expected);
    const TEnvironmentScope scope("TMPDIR", tmpdir);
    std::string folder = "stale";
    if (programPathKnown)
        GetTempFolder(folder);
    else
        GetTempFolder("", folder);
    QCOMPARE(QString::fromStdString(folder), expected);
}

void TestAuUtils::saveResourceToStream_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("stream");
    QTest::addColumn<bool>("saved");
    QTest::newRow("found") << "helper.txt" << "AUTEST" << "memory" << true;
    QTest::newRow("other type") << "helper.txt" << "AUUPG" << "memory" << false;
    QTest::newRow("missing name") << "nothing.txt" << "AUTEST" << "memory" << false;
    QTest::newRow("empty resource") << "empty.txt" << "AUTEST" << "memory" << false;
    QTest::newRow("no stream") << "helper.txt" << "AUTEST" << "none" << false;
    QTest::newRow("write fails") << "helper.txt" << "AUTEST" << "failing" << false;
}

void TestAuUtils::saveResourceToStream()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(QString, stream);
    QFETCH(bool, saved);
    TMemoryStream memory;
    TFailingStream failing;
    TStream* target = stream == u"memory" ? static_cast<TStream*>(&memory)
                      : stream == u"failing" ? static_cast<TStream*>(&failing)
                                             : nullptr;
    QCOMPARE(SaveResourceToStream(Text(name), Text(type), target), saved);
    QCOMPARE(QByteArray(memory.Bytes().data(), qsizetype(memory.Bytes().size())),
             saved ? QByteArray("Shopscope test resource\n") : QByteArray());
}

void TestAuUtils::closeApplication()
{
    QStringList log;
    TWindowStub window(log);
    platform::SetMainWindow(&window);
    const auto quitting = connect(qApp, &QCoreApplication::aboutToQuit, this, [&log] { log << QStringLiteral("quit"); });
    const int result = CloseApplicationInLoop();
    disconnect(quitting);
    platform::SetMainWindow(nullptr);
    QCOMPARE(result, 0);
    QCOMPARE(log, (QStringList{"close", "quit"}));
}

void TestAuUtils::closeApplicationAfterWindowIsGone()
{
    QStringList log;
    auto* window = new TWindowStub(log);
    platform::SetMainWindow(window);
    delete window;
    QCOMPARE(platform::MainWindow(), nullptr);
    QCOMPARE(CloseApplicationInLoop(), 0);
    QVERIFY(log.isEmpty());
}

int TestAuUtils::CloseApplicationInLoop()
{
    QTimer::singleShot(0, this, [] { CloseApplication(); });
    QTimer guard;  // ends the loop with 1 should CloseApplication not end it
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, this, [] { QCoreApplication::exit(1); });
    guard.start(5000);
    return QCoreApplication::exec();
}

QTEST_GUILESS_MAIN(TestAuUtils)
#include "tst_auUtils.moc"
