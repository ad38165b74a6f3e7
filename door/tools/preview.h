// The sysop's preview: the notes of a notes file drawn in the styles on the local console,
// each with its style's number, through the plug-in's own presentation and the real host.
#pragma once

#include <string>

// Reads the parameters STYLE DELAY SENSITIVITY NOTES (parameters[0..3]), STYLE and DELAY as
// a run reads them, and looks in the notes file for a note to show: of any line the door can
// show, or of line `line` when it is not 0. False with error set (one line) when the style
// read is not 0..style_count or the notes file holds nothing to show. parameters must outlive
// the preview.
bool preview_load(char** parameters, long line, std::string& error);
// Shows each note in every style 1..style_count when STYLE is 0, otherwise in STYLE, with the
// style's number on row 25; q, Escape or Ctrl-C stops it within the frame on screen. Codes
// are expanded as in a run; the sensitivity and the exclusion list are not applied. Ends the
// run through host_end_run.
[[noreturn]] void preview_show();
