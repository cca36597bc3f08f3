#include "app/Application.h"
#include "app/Ui_MainForm.h"
#include "app/pub_status.h"
#include "browser/BrowserProfile.h"
#include "platform/DetachedProcess.h"
#include "platform/ExecutableFile.h"
#include "platform/TerminationSignals.h"
#include "upgrade/auInfoSignature.h"
#include "upgrade/auUpgradeJournal.h"
#include "upgrade/auUpgraderBoxes.h"
#include "upgrade/auUpgraderLang.h"
#include "upgrade/helper/HandOver.h"

#include <QTimer>
#include <QWebEngineProfile>

#include <memory>
#include <string>
#include <utility>

namespace {

// The message that tells why the upgrade the helper was handed did not take
// (it starts the old program with the reason); 0 for any other start.
int NotInstalledMessage(int argc, char* argv[])
{
    if (argc != 2)
        return 0;
    const std::string argument = argv[1];
    const std::string prefix = handover::NotInstalledParameter;
    if (argument.rfind(prefix, 0) != 0)
        return 0;
    return argument.substr(prefix.size()) == handover::NotInstalledStillRunning ? 37 : 38;
}

} // namespace

int main(int argc, char* argv[])
{
    // First of all, before any library of ours is set up: an upgrade the
    // helper could not finish is finished or undone, and a new version that
    // has not confirmed within its tries gives way to the old one. The less
    // runs before this, the less of a broken new version can keep the user
    // from getting back.
    TUpgradeRecovery recovery = RecoverAtStart();
    if (recovery.RunOldVersion) {
        const std::string program = platform::RunningExecutablePath();
        platform::ReplaceProcess({program});
        // Could not: this version goes on, and tells instead.
        recovery = RecoverAtStart();
    }
    // With the maker's key, only info files the maker signed are taken.
    SetUpgradePublicKey(SHOPSCOPE_UPGRADE_PUBLIC_KEY);
    PrepareBrowserEngine();
    TApplication app(argc, argv);
    QuitOnTerminationSignals();
    // The profile writes its cookies out when it is destroyed, which must
    // happen while the engine still runs: after the window's pages, before
    // the application object. A child of the application would go after.
    std::unique_ptr<QWebEngineProfile> profile(CreateSharedBrowserProfile(nullptr));

    int rc = 0;
    {
        TMainForm MainForm(profile.get());
        Fpub_status = new TFpub_status();  // hidden until the first search
        // Told before the window shows (the upgrade component has chosen the
        // message language by now). Shown later, the box could end up under
        // the window: with GPU drawing, the window's first pages give it a
        // new native window, stacked above everything shown before it.
        if (recovery.TellRolledBack)
            ShowErrorMsg(34);
        if (recovery.RecoveryFailed)
            ShowErrorMsg(39);
        if (const int message = recovery.TellNotInstalled ? 38 : NotInstalledMessage(argc, argv))
            ShowErrorText(LangFmt(message, ApplicationTitle()));
        MainForm.show();
        // An upgraded program counts as started once its window has been up
        // with its loop running for a while, or when the user closes it
        // sooner; the helper takes an end without confirmation for a failure.
        bool confirmed = false;
        auto confirm = [&confirmed] {
            if (!std::exchange(confirmed, true))
                ConfirmStarted();
        };
        QTimer::singleShot(5000, &MainForm, confirm);
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &MainForm, confirm);
        rc = app.exec();
        CloseStatus();
    }
    profile.reset();
    return rc;
}
