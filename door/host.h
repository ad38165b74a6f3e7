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

// --notes-charset=utf8: the files the plug-in reads are UTF-8, read as code page 437.
extern bool door_notes_utf8;
