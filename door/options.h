// The door's own command line: host options before the four parameters of the run.
#pragma once

#include <string>

struct door_options {
    std::string dropfile;     // --dropfile, empty for local mode
    std::string home;         // --home, ends in '/'
    std::string user;         // --user, empty: the login name
    int charset;              // -1 default, 0 cp437, 1 utf8
    int idle_seconds;         // --idle
    bool telnet;              // --telnet
    bool help;                // --help
    bool version;             // --version
    int first_parameter;      // index in argv of the first parameter handed to the run
};

// Parses argv. On a bad option returns false with error set to one line naming it.
bool options_parse(int argc, char** argv, door_options& options, std::string& error);
