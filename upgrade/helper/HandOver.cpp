/*
 * Builds the helper's command and hand-over parameter for the launching side, and parses the
 * helper's arguments back into a THandOver. ReadHandOver finds the parameter with ParameterIndex,
 * joins the arguments before it into the program path, and splits the method digit off the joined
 * parameter.
 */
#include "upgrade/helper/HandOver.h"

#include <stdexcept>

namespace handover {

namespace {

std::string Joined(std::vector<std::string>::const_iterator First, std::vector<std::string>::const_iterator Last)
{
    std::string text;
    for (auto it = First; it != Last; ++it) {
        if (it != First)
            text += ' ';
        text += *it;
    }
    return text;
}

// The first argument cannot be the parameter: a path may well begin with "+".
std::size_t ParameterIndex(const std::vector<std::string>& Arguments)
{
    // Counts down from the last argument and stops before index 0, so the path is never taken as
    // the parameter; returns the size when no argument qualifies, and 0 for no arguments.
    for (std::size_t i = Arguments.size(); i-- > 1;) {
        if (!Arguments[i].empty() && Arguments[i].front() == '+')
            return i;
    }
    return Arguments.size();
}

} // namespace

std::string HandOverParameter(const std::string& RestartParams, int Method)
{
    if (Method != MethodSelfUpgrade && Method != MethodExternalSetup)
        throw std::invalid_argument("the upgrade helper carries out no upgrade method " + std::to_string(Method));
    return "+" + RestartParams + static_cast<char>('0' + Method);
}

std::vector<std::string> HelperCommand(const std::string& HelperPath, const std::string& ProgramPath,
                                       const std::string& Parameter)
{
    return {HelperPath, ProgramPath, Parameter};
}

THandOver ReadHandOver(const std::vector<std::string>& Arguments)
{
    THandOver result;
    const std::size_t index = ParameterIndex(Arguments);
    // Example: {"/opt/My", "App", "+/after", "upgrade1"} gives index 2 and the path "/opt/My App".
    result.ProgramPath = Joined(Arguments.begin(), Arguments.begin() + static_cast<std::ptrdiff_t>(index));
    if (index == Arguments.size())
        return result;
    std::string parameter = Joined(Arguments.begin() + static_cast<std::ptrdiff_t>(index), Arguments.end());
    parameter.erase(0, 1);
    // Continuing the example, "/after upgrade1" yields SetupMode true and RestartText "/after
    // upgrade"; without a trailing digit, SetupMode stays false and the whole text is kept.
    if (!parameter.empty() && (parameter.back() == '0' || parameter.back() == '1')) {
        result.SetupMode = parameter.back() == '0' + MethodExternalSetup;
        parameter.pop_back();
    }
    result.RestartText = parameter;
    return result;
}

} // namespace handover
