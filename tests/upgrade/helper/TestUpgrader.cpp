// The upgrade helper's steps built with the tests' hooks: the same library
// as the program's helper, whose limits and faults this main sets from its
// own environment, so the shipped helper has none of them.
//   SHOPSCOPE_TEST_WAIT_MS, SHOPSCOPE_TEST_CONFIRM_MS, SHOPSCOPE_TEST_GRACE_MS
//       the helper's limits, in milliseconds
//   SHOPSCOPE_TEST_KILL_AT=<step>
//       the helper kills itself with SIGKILL when it reaches the step
//   SHOPSCOPE_TEST_FULL_AT=<step>
//       from that step on, every file the helper writes is refused as on a
//       full disk: the soft file-size limit drops to 0 (SIGXFSZ ignored, so
//       a write answers EFBIG). Programs the helper starts inherit the soft
//       limit and raise it again themselves.

#include "platform/DetachedProcess.h"
#include "upgrade/helper/HandOver.h"
#include "upgrade/helper/HelperLog.h"
#include "upgrade/helper/UpgradeHelper.h"

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

std::string Setting(const char* Name)
{
    const char* value = std::getenv(Name);
    return value ? value : "";
}

void ReadMilliseconds(const char* Name, std::chrono::milliseconds& Limit)
{
    const std::string text = Setting(Name);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (!text.empty() && error == std::errc() && end == text.data() + text.size())
        Limit = std::chrono::milliseconds(value);
}

} // namespace

int main(int argc, char** argv)
{
    platform::IgnoreBrokenPipes();
    if (argc < 2)
        return 2;
    THelperSettings settings;
    ReadMilliseconds("SHOPSCOPE_TEST_WAIT_MS", settings.WaitLimit);
    ReadMilliseconds("SHOPSCOPE_TEST_CONFIRM_MS", settings.ConfirmLimit);
    ReadMilliseconds("SHOPSCOPE_TEST_GRACE_MS", settings.StopGrace);
    const std::string killAt = Setting("SHOPSCOPE_TEST_KILL_AT");
    const std::string fullAt = Setting("SHOPSCOPE_TEST_FULL_AT");
    settings.OnStep = [killAt, fullAt](const std::string& Step) {
        if (Step == killAt)
            std::raise(SIGKILL);
        if (Step == fullAt) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit {};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 0;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    };
    const THelperLog log;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    TUpgradeHelper helper(handover::ReadHandOver(arguments), settings, log);
    return helper.Run();
}
