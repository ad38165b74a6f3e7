// The console's charset and the login name as the door reads them from the environment, with
// no locale data and no name service behind them.
#include "door/base/identity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Sets or clears the three locale variables and the two name variables for one case, and
// puts back what the test process had.
struct identity_env {
    static constexpr const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG", "LOGNAME", "USER"};
    std::string saved[5];
    bool had[5] = {};
    identity_env()
    {
        for (int i = 0; i < 5; ++i) {
            const char* value = std::getenv(names[i]);
            had[i] = value != nullptr;
            saved[i] = had[i] ? value : "";
            unsetenv(names[i]);
        }
    }
    ~identity_env()
    {
        for (int i = 0; i < 5; ++i) {
            if (had[i])
                setenv(names[i], saved[i].c_str(), 1);
            else
                unsetenv(names[i]);
        }
    }
    static void set(const char* name, const char* value)
    {
        if (value != nullptr)
            setenv(name, value, 1);
    }
};

TEST(Identity, ConsoleCharsetFollowsTheFirstLocaleVariableSet)
{
    struct charset_case {
        const char* lc_all;
        const char* lc_ctype;
        const char* lang;
        bool utf8;
    } cases[] = {
        {nullptr, nullptr, nullptr, false},
        {nullptr, nullptr, "en_US.UTF-8", true},
        {nullptr, nullptr, "de_DE.utf8", true},
        {nullptr, nullptr, "C.UTF-8", true},
        {nullptr, nullptr, "C.utf8", true},
        {nullptr, nullptr, "sr_RS.Utf-8@latin", true},
        {nullptr, nullptr, "C", false},
        {nullptr, nullptr, "POSIX", false},
        {nullptr, nullptr, "en_US", false},
        {nullptr, nullptr, "en_US.ISO-8859-1", false},
        {nullptr, nullptr, "en_US.UTF-16", false},
        {nullptr, nullptr, "sr_RS@latin.UTF-8", false},  // a dot in the modifier is no codeset
        {nullptr, "C", "en_US.UTF-8", false},
        {nullptr, "en_US.UTF-8", "C", true},
        {"C", "en_US.UTF-8", "en_US.UTF-8", false},
        {"C.UTF-8", "C", "C", true},
        {"", "", "en_US.UTF-8", true},  // an empty variable counts as unset
        {"", "C", "en_US.UTF-8", false},
    };
    for (const charset_case& c : cases) {
        SCOPED_TRACE(std::string("LC_ALL=") + (c.lc_all ? c.lc_all : "(unset)") + " LC_CTYPE=" +
                     (c.lc_ctype ? c.lc_ctype : "(unset)") + " LANG=" +
                     (c.lang ? c.lang : "(unset)"));
        identity_env env;
        identity_env::set("LC_ALL", c.lc_all);
        identity_env::set("LC_CTYPE", c.lc_ctype);
        identity_env::set("LANG", c.lang);
        EXPECT_EQ(identity_console_utf8(), c.utf8);
    }
}

TEST(Identity, LoginNameIsLognameThenUser)
{
    struct name_case {
        const char* logname;
        const char* user;
        const char* name;
    } cases[] = {
        {"sysop", "other", "sysop"},
        {nullptr, "other", "other"},
        {"", "other", "other"},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(std::string("LOGNAME=") + (c.logname ? c.logname : "(unset)"));
        identity_env env;
        identity_env::set("LOGNAME", c.logname);
        identity_env::set("USER", c.user);
        EXPECT_STREQ(identity_login_name(), c.name);
    }
}

}  // namespace
