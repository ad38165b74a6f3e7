// The screens a run can end on, shared by the run and the note picker: the banner, the Enter
// prompt, the usage and missing-file screens built from them, and the closing form feed.
#pragma once

void show_banner();
void wait_for_enter();
// The usage screen for a wrong number of parameters; ends the run.
[[noreturn]] void run_show_usage();
// The screen for a notes file that is missing or cannot be read; ends the run.
[[noreturn]] void run_missing_file(const char* path);
// Clears the screen and ends the run: the way every run that reached its chance ends.
[[noreturn]] void run_finish();
