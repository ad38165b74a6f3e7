// How a run ends, as the launcher sees it: the host operations unwind to main with this
// exception, and main sends the last of the screen.
#pragma once

// Thrown by host_end_run, and by the host operations when the caller is gone; caught only
// around run_plugin.
struct door_run_end {};

// Sends what the plug-in drew since the last frame and hands the terminal back in its usual
// colours, then waits for it to leave. After a signal, only clears the screen, never waiting.
// False if the connection is lost or a signal ended the run.
bool door_send_last_screen();

// From now on a pause ends early when one of keys is typed or the input ends, and every pause
// after that returns at once, so an animation ends within the frame on screen: the sysop's
// preview stops on its keys however long DELAY is, and stops when no key can come any more.
void door_stop_on_keys(const char* keys);
// Whether one of the keys door_stop_on_keys named has been typed, in a pause or since, or the
// input they come from has ended.
bool door_stop_asked();

// What the door's options change in the host operations, filled once by main before the run,
// as screen_options is for the writer. The plug-in's calls are fixed, so an option that changes
// what is drawn acts in the one gate every drawing call passes (host.cpp), never in a call.
struct door_settings {
    bool notes_utf8;  // --notes-charset=utf8: the notes file is UTF-8, read as CP437
};

void door_start(const door_settings& settings);

// After a run given the notes file at path (nullptr when the run had none, a tool's run, or a
// wrong number of parameters): if the run never opened it, opens and closes it once, as the run
// would, and logs the missing-file screen's line if that fails, saying no note was due.
void door_look_at_notes(const char* path);
