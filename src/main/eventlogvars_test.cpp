// The event-log variables: what they name reaches the record and playback parameters; a name
// too long for a parameter is not cut into another file's name.
#include "main/eventlogvars.h"

#include "os/param/param.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::u16string Param(uint32_t id) {
    return ParamGetString(id);
}

TEST(MainEventLogVars, NamesReachTheParametersAndTooLongOnesAreRefused) {
    // The name is five characters longer than PARAM_STRING_CHARS, so it stays too long whatever
    // size that constant has.
    const std::string longName = "/tmp/" + std::string(PARAM_STRING_CHARS, 'x');
    const struct {
        const char* record;
        const char* playback;
        std::u16string wantRecord, wantPlayback;
    } cases[] = {
        {nullptr, nullptr, u"", u""},
        {"/tmp/a.rtve", nullptr, u"/tmp/a.rtve", u""},
        {"", "/tmp/b-\xc3\xa9.rtve", u"", u"/tmp/b-\u00e9.rtve"},
        {longName.c_str(), "/tmp/c.rtve", u"", u"/tmp/c.rtve"},
    };
    for (const auto& c : cases) {
        // Both parameters start empty in each case, so an empty result means this call stored
        // nothing, not that an earlier case left nothing behind.
        ParamSetString(PARAM_STRING_RECORD, u"");
        ParamSetString(PARAM_STRING_PLAYBACK, u"");
        for (auto [name, value] :
             {std::pair{MAIN_RECORD_ENV, c.record}, std::pair{MAIN_PLAYBACK_ENV, c.playback}}) {
            // A null row removes the variable, while "" sets it to an empty value; both must leave
            // the parameter empty.
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        MainEventLogVarsApply();
        EXPECT_EQ(Param(PARAM_STRING_RECORD), c.wantRecord);
        EXPECT_EQ(Param(PARAM_STRING_PLAYBACK), c.wantPlayback);
    }
    // The environment and the parameters belong to the whole process, so they are emptied again
    // for the tests that follow.
    unsetenv(MAIN_RECORD_ENV);
    unsetenv(MAIN_PLAYBACK_ENV);
    ParamSetString(PARAM_STRING_RECORD, u"");
    ParamSetString(PARAM_STRING_PLAYBACK, u"");
}

} // namespace
